// The break chopper's speed. Analysis of a 10-second break beside libaubio's own
// onset detector with its defaults (what aubioonset runs) on the same audio,
// interleaved; chopping and cataloguing 32 hits (SoX and our renderer per hit, the
// rows through the post rules) into a fresh catalogue.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <aubio/aubio.h>
#include <sys/resource.h>

#include "breaks/breakchopper.h"
#include "browse/postrules.h"
#include "catalogue/catalogue.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "chop/audio.h"
#include "runlog/runlog.h"
#include "tests/chop/breakcorpus.h"

namespace {

const corpus::Break& tenSecondBreak()
{
    static const corpus::Break br = [] {
        corpus::Recipe recipe;
        recipe.bpm = 96;
        recipe.bars = 4;  // 10 seconds
        recipe.swing = 0.15;
        return corpus::synthesiseBreak(corpus::synthesisedDrums(), recipe);
    }();
    return br;
}

void BM_AnalyseBreak10s(benchmark::State& state)
{
    const chop::Audio& audio = tenSecondBreak().audio;
    for (auto _ : state) {
        const chop::BreakAnalysis analysis = chop::analyseBreak(audio, {});
        benchmark::DoNotOptimize(analysis.hits.data());
        state.counters["hits"] = double(analysis.hits.size());
    }
}

// The peer: libaubio's onset detector as aubioonset runs it (hfc, 512/256), alone.
void BM_AubioOnsetDefaults10s(benchmark::State& state)
{
    const std::vector<float>& mono = tenSecondBreak().audio.samples;
    for (auto _ : state) {
        aubio_onset_t* onset = new_aubio_onset(const_cast<char_t*>("hfc"), 512, 256, 44100);
        fvec_t* in = new_fvec(256);
        fvec_t* out = new_fvec(1);
        int found = 0;
        for (std::size_t at = 0; at + 256 <= mono.size(); at += 256) {
            for (uint_t i = 0; i < 256; ++i)
                fvec_set_sample(in, mono[at + i], i);
            aubio_onset_do(onset, in, out);
            found += fvec_get_sample(out, 0) > 0;
        }
        del_fvec(out);
        del_fvec(in);
        del_aubio_onset(onset);
        state.counters["hits"] = found;
    }
}

// A program folder with a new catalogue, SoX linked into sox/, our renderer in wave/.
struct ProgramFolder {
    QTemporaryDir root;
    QString program = root.path() + "/MPC/";
    ProgramFolder()
    {
        QDir().mkpath(program + "data");
        QDir().mkpath(program + "sox");
        QDir().mkpath(program + "wave");
        QDir().mkpath(root.path() + "/work/wave/images");
        QDir().mkpath(root.path() + "/target");
        QFile::link(QStringLiteral("/usr/bin/sox"), program + "sox/sox");
        QFile::link(QStringLiteral(MPC_WAVEFORM_PROGRAM), program + "wave/waveform");
        QDir::setCurrent(root.path() + "/work");
        setProgramFolder(program);
        startup::createMissingTables(program + "data");
    }
};

// CPU seconds of the finished child processes (SoX, the renderer) so far.
double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ChopAndCatalogue32Hits(benchmark::State& state)
{
    ProgramFolder folder;
    const QString breakFile = folder.root.path() + "/break.wav";
    chop::writeWav16(QFile::encodeName(breakFile).toStdString(), tenSecondBreak().audio);
    Catalogue catalogue;
    catalogue.setDataDirectory(folder.program + "data");
    catalogue.openAll();
    PostRules rules(catalogue);
    rules.bind();
    catalogue.DiskDbf.append();
    catalogue.DiskDbf.setAsString("DiskTitle", "Blue Moods");
    catalogue.DiskDbf.post();
    catalogue.SongDbf.append();
    catalogue.SongDbf.setAsString("SongTitle", "Night Walk");
    catalogue.SongDbf.setAsInteger("DiskID", 0);
    catalogue.SongDbf.post();
    catalogue.SampleDbf.append();
    catalogue.SampleDbf.setAsString("SampleTitle", "Break");
    catalogue.SampleDbf.setAsInteger("SampleTypeID", 1);
    catalogue.SampleDbf.setAsInteger("InstrumentTypeID", 8);
    catalogue.SampleDbf.setAsInteger("SongID", 0);
    catalogue.SampleDbf.setAsString("File", breakFile);
    catalogue.SampleDbf.post();
    StringListRunLog log;
    BreakChopper chopper(catalogue, log, folder.program);
    const double childrenBefore = childCpuSeconds();
    for (auto _ : state) {
        ChopRequest request;
        request.source = catalogueBreak(catalogue, 0);
        chop::ChopSettings settings;
        settings.slices = 32;
        request.analysis = analyseBreakFile(breakFile, settings);
        request.targetDir = folder.root.path() + "/target";
        const ChopResult result = chopper.chopBreak(request);
        if (result.ids.size() != 32)
            state.SkipWithError("not 32 hits catalogued");
    }
    // The tools' CPU beside the process's own (the CPU column): what one chop costs the machine.
    state.counters["tools_cpu_ms"] = 1000 * (childCpuSeconds() - childrenBefore) / double(state.iterations());
    catalogue.closeAll();
    setProgramFolder(QString());
}

}  // namespace

// Interleaved: each repetition runs ours, then the peer.
BENCHMARK(BM_AnalyseBreak10s)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Repetitions(3);
BENCHMARK(BM_AubioOnsetDefaults10s)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Repetitions(3);
BENCHMARK(BM_ChopAndCatalogue32Hits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
