/*
 * Tests of the headless chop command, which analyses a drum break taken from a catalogue row or a
 * bare WAV and then lists its tempo and hits, writes one catalogued WAV per hit, or builds a new
 * kit folder holding a program, a credits manifest and a MIDI file. The fixture synthesises a
 * break with known onsets, writes it as the break row's file and points the program folder at the
 * test catalogue. Each run closes the catalogue first and reopens it afterwards, so the command
 * opens the data files itself and the test then sees the rows it posted. The last test drives
 * BreakChopper directly with a post hook that throws, to check that everything written is taken
 * back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "app/chopcommands.h"
#include "app/reportcommands.h"
#include "breaks/breakchopper.h"
#include "catalogue/fspath.h"
#include "catalogue/programfolder.h"
#include "chop/audio.h"
#include "chop/choperror.h"
#include "sampler/programfile.h"
#include "sampler/wavinfo.h"
#include "runlog/runlog.h"
#include "standin.h"
#include "testcatalogue.h"
#include "tests/chop/breakcorpus.h"

namespace {

// Returns an empty string when the file cannot be opened, so a missing file fails the comparison
// that follows instead of throwing.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The notes of a type-0 MIDI file: (tick, note) per note on, in file order.
std::vector<std::pair<int64_t, int>> midiNotes(const QString& path, int* division)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = file.readAll();
    const auto u = [&](qsizetype i) { return uint8_t(b.at(i)); };
    *division = (u(12) << 8) | u(13);
    qsizetype at = 22;  // after "MTrk" and its length
    int64_t tick = 0;
    std::vector<std::pair<int64_t, int>> notes;
    while (at < b.size()) {
        int64_t delta = 0;
        uint8_t c;
        // A delta time is a variable-length number with 7 bits per byte, most significant first,
        // where a set top bit means another byte follows; for example 0x81 0x40 gives (1 << 7) |
        // 0x40 = 192 ticks.
        do {
            c = u(at++);
            delta = (delta << 7) | (c & 0x7F);
        } while (c & 0x80);
        tick += delta;
        const uint8_t status = u(at++);
        if (status == 0xFF) {
            const uint8_t type = u(at++);
            // The length is read as a single byte, and the cursor skips that byte plus the data it
            // counts; an end-of-track event (0x2F) stops the walk.
            at += u(at) + 1;
            if (type == 0x2F)
                break;
        } else {
            // A note on (0x9n, any channel) whose velocity byte is zero acts as a note off by MIDI
            // convention, so only velocities above zero are recorded.
            if ((status & 0xF0) == 0x90 && u(at + 1) > 0)
                notes.emplace_back(tick, u(at));
            at += 2;
        }
    }
    return notes;
}

// A catalogue with one record, one song without a BPM and a two-bar break at
// 100 BPM converted to a file of its own; the real SoX converts, a stand-in draws.
class ChopCommand : public ::testing::Test {
protected:
    // The test is skipped where SoX is not configured, because the hits are cut and converted by
    // the real tool copied into the program folder's sox/sox.
    void SetUp() override
    {
#ifndef MPC_SOX_PROGRAM
        GTEST_SKIP() << "no SoX to convert with";
#else
        installRealTool(QStringLiteral(MPC_SOX_PROGRAM), db.programFolder() + "sox/sox");
#endif
        installStandIn(db.programFolder() + "wave/waveform", "renderer");
        // The working folder is saved for TearDown and then moved into the temporary "work"
        // folder, because the command writes its waveform pictures to the relative path
        // wave/images, which the tests check.
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("work/wave/images"));
        ASSERT_TRUE(QDir(db.programFolder()).mkpath("backup"));  // the command backs the catalogue up first
        QDir::setCurrent(m_dir.path() + "/work");

        const int disk = db.addDisk("Blue Moods", "The Quartet");
        // The song is added with an empty BPM so that the tests can see the command fill it with
        // the detected tempo.
        m_song = db.addSong("Night Walk", "", disk);
        m_break = db.addSample("Funky Break", seeded::kSampleTypeDrumloop, seeded::kInstrumentDrumloop, m_song);
        corpus::Recipe recipe;
        recipe.bpm = 100;
        recipe.seed = 5;
        // The returned break holds both the audio and its true onsets; the list test scores the
        // detected hits against those onsets.
        m_truth = corpus::synthesiseBreak(corpus::synthesisedDrums(), recipe);
        m_breakFile = m_dir.path() + "/DL00000.wav";
        chop::writeWav16(toFsPath(m_breakFile), m_truth.audio);
        // Pointing the row's File at the written WAV makes the break look already converted;
        // without it the command refuses the row, as WritesNothingWhenItCannotChop shows.
        setFile(m_break, m_breakFile);
        m_target = m_dir.path() + "/target";
        ASSERT_TRUE(QDir().mkpath(m_target));
        setProgramFolder(db.programFolder());
    }
    void TearDown() override
    {
        // The program folder is cleared before the working folder is restored, so later tests
        // start with neither of them set.
        setProgramFolder(QString());
        if (!m_previous.isEmpty())
            QDir::setCurrent(m_previous);
    }

    // An ASSERT that fails here returns only from this helper, so the calling test carries on with
    // the row unchanged.
    void setFile(int id, const QString& file)
    {
        Dataset& samples = db.catalogue.SampleDbf;
        ASSERT_TRUE(samples.locate("Id", id));
        samples.edit();
        samples.setAsString("File", file);
        samples.post();
    }

    // Runs the command against string-backed streams and flushes them before returning, because
    // QTextStream buffers its writes and m_out or m_err could otherwise be incomplete.
    int run(const QStringList& args)
    {
        db.catalogue.closeAll();  // the command opens the catalogue itself, as a user's run does
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out);
        QTextStream err(&m_err);
        const int code = runChopCommand(args, out, err);
        out.flush();
        err.flush();
        db.catalogue.openAll();
        return code;
    }

    // Empty parts are dropped, so the trailing newline adds no empty entry and lines[0] is the
    // first printed line.
    QStringList outLines() const { return m_out.split('\n', Qt::SkipEmptyParts); }
    QStringList filesIn(const QString& folder) const
    {
        // Hidden files are listed too, so a leftover dot-file in a target folder would make a
        // comparison fail.
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        return files;
    }

    TestCatalogue db;
    QTemporaryDir m_dir;
    QString m_previous;
    int m_song = 0;
    int m_break = 0;
    corpus::Break m_truth;
    QString m_breakFile;
    QString m_target;
    QString m_out;
    QString m_err;
};

}  // namespace

TEST_F(ChopCommand, ListPrintsTheTempoAndTheHitsAndWritesNothing)
{
    // The row count is taken before the loop, because --list has to add no rows whether the break
    // is named by its id or by its file.
    const int rows = db.catalogue.SampleDbf.recordCount();
    for (const QStringList& args : {QStringList{"--sample", QString::number(m_break), "--list"},
                                    QStringList{m_breakFile, "--list"}}) {
        ASSERT_EQ(run(args), 0) << m_err.toStdString();
        const QStringList lines = outLines();
        ASSERT_GE(lines.size(), 3);
        // The break was synthesised at 100 BPM, and the tempo is printed with one decimal.
        EXPECT_EQ(lines[0], "tempo 100.0");
        std::vector<double> starts;
        double previousEnd = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList words = lines[i].split(' ');
            ASSERT_EQ(words.size(), 4) << lines[i].toStdString();
            EXPECT_EQ(words[0], "hit");
            EXPECT_EQ(words[1], QString::number(i));
            // Each hit line reads "hit N start length", with N counting from 1 and the start given
            // in seconds to three decimals.
            EXPECT_EQ(words[2].section('.', 1).size(), 3);  // three decimals
            const double start = words[2].toDouble();
            // The tolerance covers two three-decimal roundings: the start and the length can each
            // be off by up to 0.0005 s.
            EXPECT_NEAR(start, previousEnd, 0.0011);  // each hit begins where the last ended
            previousEnd = start + words[3].toDouble();
            starts.push_back(start);
        }
        // fMeasure compares the detected starts with the synthesised onsets; 0.9 lets a few hits
        // be missed or misplaced.
        EXPECT_GE(corpus::fMeasure(m_truth.onsets, starts), 0.9);
    }
    EXPECT_EQ(db.catalogue.SampleDbf.recordCount(), rows);
    EXPECT_TRUE(filesIn(m_target).isEmpty());
    // With --slices 8 the break is cut into eight equal parts, so the output has the tempo line
    // plus eight hit lines, nine in all.
    EXPECT_EQ(run({"--sample", QString::number(m_break), "--list", "--slices", "8"}), 0);
    EXPECT_EQ(outLines().size(), 9);
}

TEST_F(ChopCommand, BadCommandLines)
{
    // Each of these is refused with exit code 2: no arguments, a file given with no mode, a file
    // given together with --sample, --slices together with --sensitivity, slice counts of 1 and 65
    // (4 and 8 are accepted elsewhere), a sensitivity of 2, --bank 8, an unknown note layout, a
    // non-numeric id and an unknown option.
    for (const QStringList& args :
         {QStringList{}, QStringList{m_breakFile}, QStringList{m_breakFile, "--sample", "0", "--list"},
          QStringList{"--sample", "0", "--slices", "4", "--sensitivity", "0.5"},
          QStringList{"--sample", "0", "--slices", "1"}, QStringList{"--sample", "0", "--slices", "65"},
          QStringList{"--sample", "0", "--sensitivity", "2"}, QStringList{"--sample", "0", "--bank", "8"},
          QStringList{"--sample", "0", "--notes", "piano"}, QStringList{"--sample", "x"},
          QStringList{"--sample", "0", "--what"}})
        EXPECT_EQ(run(args), 2) << args.join(' ').toStdString();
}

// Each hit becomes a row of the break's song with its MPC name, its file and its
// picture, as the convert run would have made them; the song takes the tempo.
TEST_F(ChopCommand, CataloguesEachHitUnderTheBreaksSong)
{
    ASSERT_EQ(run({"--sample", QString::number(m_break), "--target", m_target}), 0) << m_err.toStdString();
    Dataset& samples = db.catalogue.SampleDbf;
    QStringList names;
    // The hits are counted from 1 in row order, skipping the break's own row, and that count
    // drives the expected title numbers.
    int hit = 0;
    for (samples.first(); !samples.eof(); samples.next()) {
        if (samples.asInteger("Id") == m_break)
            continue;
        ++hit;
        const QString mpc = samples.asString("MPC");
        names << mpc;
        // The title is the break's title plus a two-digit hit number, so hit 3 gives "Funky Break
        // 03".
        EXPECT_EQ(samples.asString("SampleTitle"), QString("Funky Break %1").arg(hit, 2, 10, QChar('0')));
        EXPECT_EQ(samples.asInteger("SongID"), m_song);
        EXPECT_EQ(samples.asString("DiskTitle"), "Blue Moods");
        EXPECT_EQ(samples.asString("Artist"), "The Quartet");
        EXPECT_EQ(samples.asString("BPM"), "100.0");
        EXPECT_EQ(samples.asInteger("SampleTypeID"), seeded::kSampleTypeDrumloop);
        EXPECT_TRUE(mpc.startsWith("DL")) << mpc.toStdString();
        const QString file = samples.asString("File");
        // The hit file lies under the target folder in a folder named after the sample type, named
        // by its MPC code and written with the platform's native separators.
        EXPECT_EQ(file, QDir::toNativeSeparators(m_target + "/Drumloop/" + mpc + ".wav"));
        const mpc::WavInfo info = mpc::readWavInfo(toFsPath(file));
        EXPECT_EQ(info.error, "");
        EXPECT_EQ(info.bits, 16);
        EXPECT_EQ(info.sampleRate, 44100);
        // The picture path is relative and so resolves inside the "work" folder that SetUp made
        // current.
        EXPECT_TRUE(QFile::exists("wave/images/" + mpc + ".wav.png")) << mpc.toStdString();
    }
    EXPECT_GE(hit, 10);
    QStringList expected;
    for (const QString& name : names)
        expected << name + ".wav";
    expected.sort();
    // The folder must hold exactly the catalogued hit files, so any extra file left behind would
    // show up here.
    EXPECT_EQ(filesIn(m_target + "/Drumloop"), expected);  // nothing else, no temporary file left
    ASSERT_TRUE(db.catalogue.SongDbf.locate("Id", m_song));
    // The song's BPM was empty before the run, so the command filled it with the tempo it
    // detected.
    EXPECT_EQ(db.catalogue.SongDbf.asString("BPM"), "100.0");

    // A BPM typed into the song is never changed.
    db.catalogue.SongDbf.edit();
    db.catalogue.SongDbf.setAsString("BPM", "98");
    db.catalogue.SongDbf.post();
    // The second run with four slices adds further rows, but the song's hand-typed BPM has to come
    // through unchanged.
    ASSERT_EQ(run({"--sample", QString::number(m_break), "--target", m_target, "--slices", "4"}), 0);
    ASSERT_TRUE(db.catalogue.SongDbf.locate("Id", m_song));
    EXPECT_EQ(db.catalogue.SongDbf.asString("BPM"), "98");
}

// The kit: the hits' WAVs, a program with hit 1 on pad 1 and so on, the credits
// manifest and a MIDI file playing each hit's pad note at its start; the program
// report traces every pad back to the break's record.
TEST_F(ChopCommand, AKitWithItsMidiFileTracesBackToTheRecord)
{
    const QString kit = m_dir.path() + "/Break Kit";
    // With --out the hits go into the new kit folder as well as being catalogued under --target;
    // the files in the kit are named after the folder plus "01".
    ASSERT_EQ(run({"--sample", QString::number(m_break), "--target", m_target, "--out", kit, "--notes", "chromatic"}),
              0)
        << m_err.toStdString();
    const QStringList files = filesIn(kit);
    EXPECT_TRUE(files.contains("Break Kit01.pgm")) << files.join(", ").toStdString();
    EXPECT_TRUE(files.contains("Break Kit01.credits.csv"));
    EXPECT_TRUE(files.contains("Break Kit01.mid"));
    const mpc::ProgramFile program = mpc::ProgramFile::readFile(toFsPath(kit + "/Break Kit01.pgm"));

    Dataset& samples = db.catalogue.SampleDbf;
    std::vector<QString> hitNames;
    for (samples.first(); !samples.eof(); samples.next())
        if (samples.asInteger("Id") != m_break)
            hitNames.push_back(samples.asString("MPC"));
    ASSERT_GE(hitNames.size(), 10u);
    for (std::size_t pad = 0; pad < hitNames.size(); ++pad) {
        EXPECT_EQ(QString::fromStdString(program.slot(int(pad), 0).name), hitNames[pad]);
        EXPECT_TRUE(files.contains(hitNames[pad] + ".wav"));
    }

    int division = 0;
    const auto notes = midiNotes(kit + "/Break Kit01.mid", &division);
    // The MIDI file is written at 96 ticks per quarter note, which the tick check below relies on.
    EXPECT_EQ(division, 96);
    ASSERT_EQ(notes.size(), hitNames.size());
    QStringList list;
    // A second --list run gives each hit's start time for comparison with the note ticks; the
    // catalogue is closed around it, as run() does, and both streams write into one string.
    db.catalogue.closeAll();
    {
        QString text;
        QTextStream out(&text), err(&text);
        runChopCommand({"--sample", QString::number(m_break), "--list"}, out, err);
        out.flush();
        list = text.split('\n', Qt::SkipEmptyParts);
    }
    db.catalogue.openAll();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].second, program.padNote(int(i))) << i;
        // The value at i + 1 skips the tempo line, and section picks the third word, the start in
        // seconds; an index past the end gives an empty string and so 0.
        const double start = list.value(qsizetype(i) + 1).section(' ', 2, 2).toDouble();
        // At 100 BPM there are 100/60 beats per second and 96 ticks per beat, so a hit starting at
        // 0.6 s lies at 0.6 × 100 / 60 × 96 = 96 ticks.
        EXPECT_NEAR(double(notes[i].first), start * 100 / 60 * 96, 1.0) << i;  // its tick at 100 BPM
    }

    const QString manifest = readAll(kit + "/Break Kit01.credits.csv");
    EXPECT_TRUE(manifest.contains("Blue Moods")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("Night Walk"));

    QString report, errors;
    QTextStream out(&report), err(&errors);
    db.catalogue.closeAll();
    EXPECT_EQ(runProgramReportCommand({kit + "/Break Kit01.pgm"}, out, err), 0) << errors.toStdString();
    db.catalogue.openAll();
    out.flush();
    // The program report prints one trace line per pad, so each hit must trace back to the break's
    // disk, artist and song.
    EXPECT_EQ(report.count("DiskTitle: Blue Moods   Artist: The Quartet   Song: Night Walk"), int(hitNames.size()))
        << report.toStdString();
}

TEST_F(ChopCommand, AFileOutsideTheCatalogueGivesTheKitWithoutRows)
{
    const int rows = db.catalogue.SampleDbf.recordCount();
    const QString kit = m_dir.path() + "/kit";
    // A bare file has no catalogue row, so no --target is needed and the kit's WAVs take generated
    // seven-digit DL names.
    ASSERT_EQ(run({m_breakFile, "--out", kit, "--slices", "4"}), 0) << m_err.toStdString();
    EXPECT_EQ(filesIn(kit), (QStringList{"DL0000001.wav", "DL0000002.wav", "DL0000003.wav", "DL0000004.wav",
                                         "kit01.credits.csv", "kit01.mid", "kit01.pgm"}));
    EXPECT_EQ(db.catalogue.SampleDbf.recordCount(), rows);
}

// A break and its kit in a folder named outside the ANSI code page: the break is read, the
// program read back and the MIDI file written by their wide names on Windows.
TEST_F(ChopCommand, ABreakAndItsKitInAFolderNamedInAnyScript)
{
    // The folder name uses Cyrillic and CJK characters, so paths have to pass through toFsPath
    // rather than a narrow encoding.
    const QString folder = m_dir.path() + QStringLiteral("/Сэмплы 鼓");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(m_breakFile, folder + "/DL00000.wav"));
    const QString kit = folder + "/kit";
    ASSERT_EQ(run({folder + "/DL00000.wav", "--out", kit, "--slices", "4"}), 0) << m_err.toStdString();
    EXPECT_EQ(filesIn(kit), (QStringList{"DL0000001.wav", "DL0000002.wav", "DL0000003.wav", "DL0000004.wav",
                                         "kit01.credits.csv", "kit01.mid", "kit01.pgm"}));
    const mpc::ProgramFile program = mpc::ProgramFile::readFile(toFsPath(kit + "/kit01.pgm"));
    // Slot 3 is the fourth pad, which must hold the fourth hit's generated name.
    EXPECT_EQ(program.slot(3, 0).name, "DL0000004");
    int division = 0;
    EXPECT_EQ(midiNotes(kit + "/kit01.mid", &division).size(), 4u);
}

// Nothing is written for a break without a converted file, for fewer than two
// hits, or into a kit folder that is not new.
TEST_F(ChopCommand, WritesNothingWhenItCannotChop)
{
    const int rows = db.catalogue.SampleDbf.recordCount();
    // The new row has no File set, so the command has nothing to read and exits with 1.
    const int unconverted = db.addSample("Raw", seeded::kSampleTypeDrumloop, seeded::kInstrumentDrumloop, m_song);
    EXPECT_EQ(run({"--sample", QString::number(unconverted), "--target", m_target}), 1);
    EXPECT_TRUE(m_err.contains("has no converted file")) << m_err.toStdString();

    // One lone hit in silence.
    chop::Audio lone;
    // One second of silence at the default sample rate, with a single snare copied in 4410 samples
    // from the start, so analysis finds just one onset.
    lone.samples.assign(44100, 0.0f);
    const corpus::DrumSounds drums = corpus::synthesisedDrums();
    std::copy(drums.snare.begin(), drums.snare.end(), lone.samples.begin() + 4410);
    chop::writeWav16(toFsPath(m_dir.path() + "/lone.wav"), lone);
    setFile(m_break, m_dir.path() + "/lone.wav");
    EXPECT_EQ(run({"--sample", QString::number(m_break), "--target", m_target}), 1);
    EXPECT_TRUE(m_err.contains("one hit found; a break is chopped into 2 hits or more; nothing written"))
        << m_err.toStdString();

    setFile(m_break, m_breakFile);
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/used"));
    // The temporary QFile creates an empty file named x and is closed when the statement ends,
    // leaving the folder no longer empty.
    QFile(m_dir.path() + "/used/x").open(QIODevice::WriteOnly);
    EXPECT_EQ(run({"--sample", QString::number(m_break), "--target", m_target, "--out", m_dir.path() + "/used"}), 1);
    EXPECT_TRUE(m_err.contains("a kit goes into a new folder")) << m_err.toStdString();

    // Only the row added for the unconverted sample remains: none of the three refused runs posted
    // anything.
    EXPECT_EQ(db.catalogue.SampleDbf.recordCount(), rows + 1);  // the unconverted sample alone
    EXPECT_TRUE(filesIn(m_target + "/Drumloop").isEmpty());
}

// A post that fails half-way: the rows posted so far are deleted, the song's BPM
// filled is emptied again, and every file written is removed.
TEST_F(ChopCommand, AFailedPostTakesBackEverythingWritten)
{
    Dataset& samples = db.catalogue.SampleDbf;
    const int rows = samples.recordCount();
    int posts = 0;
    // The hook keeps the rules' own after-post step and counts only posts made while
    // db.rules.ISEDIT is false, throwing on the eighth, partway through the hits, since at least
    // five are asserted below.
    samples.afterPost = [&](Dataset&) {
        db.rules.SampleDbfAfterPost();
        if (!db.rules.ISEDIT && ++posts == 8)
            throw std::runtime_error("the disk is full");
    };
    StringListRunLog log;
    BreakChopper chopper(db.catalogue, log, db.programFolder());
    ChopRequest request;
    // This builds the request the command would build, with default analysis options, so the
    // chopper posts hits into the open catalogue.
    request.source = catalogueBreak(db.catalogue, m_break);
    request.analysis = analyseBreakFile(m_breakFile, {});
    request.targetDir = m_target;
    ASSERT_GE(request.analysis.hits.size(), 5u);
    EXPECT_THROW(chopper.chopBreak(request), std::runtime_error);
    // The hook is restored at once so that no later post in the test counts toward the throw.
    samples.afterPost = [&](Dataset&) { db.rules.SampleDbfAfterPost(); };

    EXPECT_EQ(samples.recordCount(), rows);
    EXPECT_TRUE(filesIn(m_target + "/Drumloop").isEmpty()) << filesIn(m_target + "/Drumloop").join(", ").toStdString();
    // Pictures written for hits posted before the throw also have to be removed from the relative
    // wave/images folder.
    EXPECT_TRUE(filesIn("wave/images").isEmpty()) << filesIn("wave/images").join(", ").toStdString();
    ASSERT_TRUE(db.catalogue.SongDbf.locate("Id", m_song));
    // The BPM the chopper had written into the empty song is cleared again by the rollback.
    EXPECT_EQ(db.catalogue.SongDbf.asString("BPM"), "");
}
