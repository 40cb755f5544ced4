// Scores the break chopper on a corpus of synthetic breaks built from the Hydrogen
// drum kits (70-160 BPM, swing, drift, ghost notes, hiss, crackle): onsets by the
// F-measure at +-25 ms beside aubioonset's on the same files, and the tempo within
// 4 %. usage: chop_corpus [KITS_FOLDER] (default /usr/share/hydrogen/data/drumkits);
// CHOP_CORPUS_DETAIL=1 lists the missed and the extra onsets of each break below 0.95.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "chop/audio.h"
#include "chop/breakanalysis.h"
#include "tests/chop/breakcorpus.h"

namespace {

// Names, below the kits folder, one kit's folder and its four drum files, in the form
// corpus::kitDrums takes them.
struct KitFiles {
    const char* folder;
    const char* kick;
    const char* snare;
    const char* hat;
    const char* openHat;
};

// Five breaks are made per kit, so all seven kits found give 35 breaks. A kit whose files are not
// found is printed as missing and skipped.
const KitFiles kKits[] = {
    {"Millo_MultiLayered2", "bd_03.flac", "jsnare_03.flac", "hhclosed_03.flac", "hhopen_01.flac"},
    {"Millo_MultiLayered3", "bd_02.flac", "sd_03.flac", "hh_02.flac", "ho_01.flac"},
    {"VariBreaks", "VP Kick 1.flac", "VP Snare 1.flac", "VP Hat 1 Cl.flac", "VP Hat 1 Op.flac"},
    {"ElectricEmpireKit", "EE_Kick_Hard_1.flac", "EE_Snare_1.flac", "EE_Hat_Cl_Bs.flac", "EE_Hat_Op_Dirty.flac"},
    {"HardElectro1", "PowR_BD_1.flac", "PowR_SN_1.flac", "CHH_1.flac", "Hard_Hse_OHH_1.flac"},
    {"Millo-Drums_v.1", "bd1.flac", "snare1.flac", "closehihat3.flac", "openhat2.flac"},
    {"ColomboAcousticDrumkit", "bassdrum-4mics-br-stereo-normal3.flac", "snare-opaque-normal-mic-normal_shot2.flac",
     "hihat-closed-1.flac", "hihat-open-1.flac"},
};

// aubioonset's onset times (seconds, one per line) with its defaults, or a method.
std::vector<double> aubioOnsets(const QString& file, const QStringList& extra)
{
    // Runs aubioonset to the end with no time limit. If it cannot start, its output is empty and
    // no onsets come back.
    QProcess process;
    process.start(QStringLiteral("aubioonset"), QStringList{QStringLiteral("-i"), file} + extra);
    process.waitForFinished(-1);
    std::vector<double> onsets;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            onsets.push_back(line.trimmed().toDouble());
    return onsets;
}

// std::clock counts only this process's CPU time, so aubioonset's runs are left out; main times
// just analyseBreak with it.
double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv)
{
    const std::string kits = argc > 1 ? argv[1] : "/usr/share/hydrogen/data/drumkits";
    // aubioonset's method that scored best on these breaks; CHOP_AUBIO_METHOD tries another.
    const QString bestMethod = qEnvironmentVariableIsSet("CHOP_AUBIO_METHOD") ? qEnvironmentVariable("CHOP_AUBIO_METHOD")
                                                                              : QStringLiteral("energy");
    // The temporary folder and its WAVs are removed when dir goes out of scope at the end of main.
    QTemporaryDir dir;
    // A fixed seed makes the same corpus on every run with the same standard library.
    std::mt19937 random(2028);
    std::uniform_real_distribution<double> uniform(0, 1);
    int breaks = 0, goodF = 0, goodTempo = 0, both = 0;
    double sumOurs = 0, sumAubio = 0, sumAubioBest = 0, cpu = 0;
    std::printf("%-24s %6s %5s %5s %3s | %6s %6s %6s | %7s %s\n", "kit", "bpm", "swing", "hits", "n", "ours",
                "aubio", "a-best", "tempo", "");
    for (const KitFiles& kit : kKits) {
        const auto drums = corpus::kitDrums(std::filesystem::path(kits) / kit.folder, kit.kick, kit.snare, kit.hat,
                                            kit.openHat);
        if (!drums) {
            std::printf("%-24s missing\n", kit.folder);
            continue;
        }
        for (int i = 0; i < 5; ++i) {
            corpus::Recipe recipe;
            // Tempo ranges from 70 to 160 BPM. Half the breaks have no swing and the others 0.1 to
            // 0.3; drift is 2 to 5 ms and crackle 3 to 11 per second.
            recipe.bpm = 70 + 90 * uniform(random);
            recipe.swing = uniform(random) < 0.5 ? 0 : 0.1 + 0.2 * uniform(random);
            recipe.driftMs = 2 + 3 * uniform(random);
            recipe.cracklePerSecond = 3 + 8 * uniform(random);
            recipe.seed = unsigned(random());
            const corpus::Break br = corpus::synthesiseBreak(*drums, recipe);
            const QString file = dir.filePath(QStringLiteral("break%1.wav").arg(breaks));
            // Written as a 16-bit WAV and read back, so the analysis sees the same quantised
            // samples that aubioonset reads from the file.
            chop::writeWav16(file.toStdString(), br.audio);
            const chop::Audio audio = chop::readAudio(file.toStdString());
            const double before = cpuSeconds();
            const chop::BreakAnalysis analysis = chop::analyseBreak(audio, {});
            cpu += cpuSeconds() - before;
            std::vector<double> ours;
            for (const chop::Hit& hit : analysis.hits)
                ours.push_back(double(hit.start) / analysis.sampleRate);
            const double fOurs = corpus::fMeasure(br.onsets, ours);
            const double fAubio = corpus::fMeasure(br.onsets, aubioOnsets(file, {}));
            const double fAubioHfc = corpus::fMeasure(br.onsets, aubioOnsets(file, {QStringLiteral("-O"), bestMethod}));
            if (qEnvironmentVariableIsSet("CHOP_CORPUS_DETAIL") && fOurs < 0.95) {
                // A true onset counts as missed when none of ours lies within 25 ms of it. Every
                // pair is compared, so the cost is the true onsets times ours.
                for (std::size_t k = 0; k < br.onsets.size(); ++k) {
                    bool hit = false;
                    for (double o : ours)
                        hit = hit || std::fabs(o - br.onsets[k]) <= 0.025;
                    if (!hit)
                        std::printf("    missed %.3f %s\n", br.onsets[k], br.kinds[k].c_str());
                }
                // For each extra onset, the distances to the nearest click and to the nearest true
                // onset are printed, showing which one it sits nearer.
                for (double o : ours) {
                    bool hit = false;
                    for (double t : br.onsets)
                        hit = hit || std::fabs(o - t) <= 0.025;
                    // 9 s is the starting value the minimums shrink from. It stays 9 when the list
                    // is empty, printed as 9000 ms.
                    double click = 9, truth = 9;
                    for (double c : br.clicks)
                        click = std::min(click, std::fabs(c - o));
                    for (double t : br.onsets)
                        truth = std::min(truth, std::fabs(t - o));
                    if (!hit)
                        std::printf("    extra  %.3f click %.1f ms, onset %.1f ms\n", o, 1000 * click, 1000 * truth);
                }
            }
            // Within 4 %: at 120 BPM, any result from 115.2 to 124.8 passes.
            const bool tempoOk = std::fabs(analysis.bpm - br.bpm) <= 0.04 * br.bpm;
            ++breaks;
            goodF += fOurs >= 0.95;
            goodTempo += tempoOk;
            both += fOurs >= 0.95 && tempoOk;
            sumOurs += fOurs;
            sumAubio += fAubio;
            sumAubioBest += fAubioHfc;
            std::printf("%-24s %6.1f %5.2f %5zu %3zu | %6.3f %6.3f %6.3f | %7.1f %s\n", kit.folder, br.bpm,
                        recipe.swing, br.onsets.size(), ours.size(), fOurs, fAubio, fAubioHfc, analysis.bpm,
                        tempoOk ? "" : "TEMPO");
        }
    }
    // With no kit found there is nothing to average, so it exits 1 before any division by zero.
    if (breaks == 0)
        return 1;
    std::printf("breaks %d: F>=0.95 on %d, tempo within 4%% on %d, both on %d (%.0f%%)\n", breaks, goodF, goodTempo,
                both, 100.0 * both / breaks);
    std::printf("mean F: ours %.3f, aubioonset defaults %.3f, aubioonset -O %s %.3f; our analysis %.2f ms CPU per break\n",
                sumOurs / breaks, sumAubio / breaks, qPrintable(bestMethod), sumAubioBest / breaks, 1000 * cpu / breaks);
    // Success needs both scores good on at least 90 % of the breaks: with 35 breaks, both*10 >=
    // 315 needs both to be 32 or more.
    return both * 10 >= breaks * 9 ? 0 : 1;
}
