/*
 * Tests of the headless kit, mpc-check, program-report and credits commands, run against a small
 * catalogue of two disks, three songs and seven drum samples, six of which have a converted WAV
 * under a "converted" folder. The fixture closes the catalogue after seeding it, and the commands
 * open it themselves; run() takes any command function with the shared signature and captures both
 * streams. The tests compare whole output lines, check written programs byte by byte against a
 * blank program outside the slots and MIDI tables, and check that each command refuses output that
 * would overwrite its input or an existing folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "app/mpccommands.h"
#include "app/reportcommands.h"
#include "catalogue/programfolder.h"
#include "sampler/kitplan.h"
#include "sampler/programfile.h"
#include "blankprogram.h"
#include "standin.h"
#include "testcatalogue.h"
#include "wavbytes.h"

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QFile::encodeName converts the path to the platform's local file-name encoding before it becomes
// a std::filesystem::path.
std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

constexpr int kInstrumentClosedHiHat = 3;  // seeded rows: CH and OH
constexpr int kInstrumentOpenHiHat = 4;

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fixed-size byte array of the parsed program is copied into a vector, so it can be compared
// with blankprogram's helpers.
std::vector<uint8_t> programBytes(const QString& path)
{
    const mpc::ProgramFile program = mpc::ProgramFile::readFile(fsPath(path));
    return {program.bytes().begin(), program.bytes().end()};
}

// Offsets outside the slots and the MIDI tables where `bytes` differs from `expected`.
std::vector<std::size_t> settingsDifferences(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& expected)
{
    std::vector<std::size_t> at;
    for (std::size_t i : blankprogram::differences(bytes, expected)) {
        if (!blankprogram::inSlotsOrTables(i))
            at.push_back(i);
    }
    return at;
}

// A catalogue of two records, three songs and five samples, four of them with a
// converted WAV in a folder of converted files; the headless commands run on it.
class MpcCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The disk type ids set here come back in the credits sheet, where 0 and 2 are printed as
        // LP and Single.
        const int blue = db.addDisk("Blue Moods", "The Quartet");
        setDiskFields(blue, "1967", 0);  // LP
        // Both the title and the artist contain a comma or quotes, so the credits CSV has to quote
        // them.
        const int red = db.addDisk("Red, Hot", "Sextet \"Live\"");
        setDiskFields(red, "1972", 2);  // Single
        const int night = db.addSong("Night Walk", "92", blue);
        const int dawn = db.addSong("Dawn", "100", blue);
        const int fire = db.addSong("Fire", "120", red);
        const struct {
            const char* title;
            int instrument;
            int song;
            bool converted;
        } samples[] = {{"Kick one", seeded::kInstrumentKick, night, true},
                       {"Bass line", seeded::kInstrumentBass, dawn, true},
                       {"Loop", seeded::kInstrumentDrumloop, night, true},
                       {"Fire loop", seeded::kInstrumentDrumloop, fire, true},
                       {"Never converted", seeded::kInstrumentKick, night, false},
                       {"Open hat", kInstrumentOpenHiHat, fire, true},
                       {"Closed hat", kInstrumentClosedHiHat, fire, true}};
        // The rows are added in this order, so mpcNames[i] is the MPC code of samples[i] and
        // mpcNames[4] is the only row without a file.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("converted"));
        for (const auto& s : samples) {
            db.addSample(s.title, seeded::kSampleTypeDrumloop, s.instrument, s.song);
            // addSample leaves the new row current, so this reads the code the catalogue just
            // generated for it.
            const QString mpc = db.catalogue.SampleDbf.asString("MPC");
            mpcNames << mpc;
            if (!s.converted)
                continue;
            // The converted file keeps a name of its own: the kit renames its copy.
            const QString file = m_dir.path() + "/converted/" + QString(s.title) + ".wav";
            // Each converted file has 100 frames, which the kit output counts as 400 bytes of
            // audio data.
            wavbytes::writeWav(fsPath(file), {.frames = 100});
            Dataset& table = db.catalogue.SampleDbf;
            table.edit();
            table.setAsString("File", file);
            table.post();
        }
        // The catalogue is closed here because each command opens it itself; tests read rows only
        // through command output.
        db.catalogue.closeAll();
        setProgramFolder(db.programFolder());
    }
    void TearDown() override { setProgramFolder(QString()); }

    void setDiskFields(int id, const QString& year, int type)
    {
        Dataset& disk = db.catalogue.DiskDbf;
        ASSERT_TRUE(disk.locate("Id", id));
        disk.edit();
        disk.setAsString("Year", year);
        disk.setAsInteger("DiskTypeID", type);
        disk.post();
    }

    int run(int (*command)(const QStringList&, QTextStream&, QTextStream&), const QStringList& args)
    {
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out);
        QTextStream err(&m_err);
        const int code = command(args, out, err);
        out.flush();
        err.flush();
        return code;
    }
    QStringList outLines() const { return m_out.split('\n', Qt::SkipEmptyParts); }

    TestCatalogue db;
    QTemporaryDir m_dir;
    QStringList mpcNames;  // in row order
    QString m_out;
    QString m_err;
};

// What a kit writes passes the pre-flight check and traces back, pad by pad, to
// exactly the rows the filter showed; its manifest keeps the same trace.
TEST_F(MpcCommands, AKitFromAFilterTracesBackToItsRows)
{
    const QString kit = m_dir.path() + "/Beat Kit";
    // The filter matches the four rows of the first disk, and the one without a file is left out,
    // which makes the exit code 1.
    EXPECT_EQ(run(runKitCommand, {"--filter", "Artist = \"The Quartet*\"", "--out", kit}), 1);
    EXPECT_EQ(outLines(), (QStringList{mpcNames[4] + ": no converted file (its File is empty); left out",
                                       "Beat Kit01.pgm: 3 samples on pads A01 (1) to A03 (3), 1200 bytes of audio "
                                       "data; Beat Kit01.credits.csv",
                                       "Kit written to " + kit + ": 3 samples in 1 programs, 1 rows left out"}));
    // The kit folder holds the program, the manifest and one WAV per pad, copied under the row's
    // MPC code instead of the converted file's own name.
    QStringList written = QDir(kit).entryList(QDir::Files);
    QStringList expected{"Beat Kit01.credits.csv", "Beat Kit01.pgm", mpcNames[0] + ".wav", mpcNames[1] + ".wav",
                         mpcNames[2] + ".wav"};
    written.sort();
    expected.sort();
    EXPECT_EQ(written, expected) << written.join(", ").toStdString();

    // mpc-check passes the folder: 3 × 400 = 1200 bytes of audio data, against the default memory
    // of 16 MiB.
    EXPECT_EQ(run(runMpcCheckCommand, {kit}), 0) << m_out.toStdString();
    EXPECT_EQ(m_out, "Load all: the programs' samples need 1200 bytes of audio data, the memory holds 16777216 bytes: "
                     "it fits\n");

    // Every pad byte outside the slots and the MIDI tables as the sampler saves a
    // blank program (the old writer left level 0, pan hard left, ...); the drum layout.
    const std::vector<uint8_t> bytes = programBytes(kit + "/Beat Kit01.pgm");
    EXPECT_EQ(settingsDifferences(bytes, blankprogram::samplerBlankProgram()), std::vector<std::size_t>{});
    const mpc::ProgramFile written0 = mpc::ProgramFile::readFile(fsPath(kit + "/Beat Kit01.pgm"));
    // Without --notes, pad 1 gets the default drum layout's note, 37 here;
    // KitTemplateLayoutAndInstrumentOrder checks that chromatic gives 35.
    EXPECT_EQ(written0.padNote(0), 37);
    EXPECT_TRUE(written0.midiTableFaults().empty());

    const QString program = kit + "/Beat Kit01.pgm";
    EXPECT_EQ(run(runProgramReportCommand, {program}), 0) << m_err.toStdString();
    EXPECT_EQ(outLines(),
              (QStringList{"Reporting: " + program,
                           "Pad A01 (1) layer 1: MPC: " + mpcNames[0] +
                               "   DiskTitle: Blue Moods   Artist: The Quartet   Song: Night Walk",
                           "Pad A02 (2) layer 1: MPC: " + mpcNames[1] +
                               "   DiskTitle: Blue Moods   Artist: The Quartet   Song: Dawn",
                           "Pad A03 (3) layer 1: MPC: " + mpcNames[2] +
                               "   DiskTitle: Blue Moods   Artist: The Quartet   Song: Night Walk"}));

    // The manifest uses CRLF line ends and gives for each pad the sample title, MPC code, record,
    // artist, song and disk year.
    EXPECT_EQ(readAll(kit + "/Beat Kit01.credits.csv"),
              QString("pad,layer,sample,MPC code,record,artist,song,year\r\n"
              "A01 (1),1,Kick one," + mpcNames[0] + ",Blue Moods,The Quartet,Night Walk,1967\r\n"
              "A02 (2),1,Bass line," + mpcNames[1] + ",Blue Moods,The Quartet,Dawn,1967\r\n"
              "A03 (3),1,Loop," + mpcNames[2] + ",Blue Moods,The Quartet,Night Walk,1967\r\n"));

    // A folder that holds anything is refused, and nothing in it changes.
    EXPECT_EQ(run(runKitCommand, {"--mpc", mpcNames[3], "--out", kit}), 1);
    EXPECT_EQ(m_err, "mpctamboro-cli kit: " + kit + ": exists and is not an empty folder; a kit goes into a new folder\n");
    // All five files from the first run are still there after the refusal.
    EXPECT_EQ(QDir(kit).entryList(QDir::Files).size(), 5);
}

TEST_F(MpcCommands, KitByMpcNamesQuotesTheManifestAndSplitsByMemory)
{
    const QString kit = m_dir.path() + "/k";
    // 400 bytes of audio each: a memory of 900 bytes holds two per program.
    EXPECT_EQ(run(runKitCommand, {"--memory", "900", "--out", kit, "--bank", "16", "--mpc", mpcNames[3], mpcNames[0],
                                  mpcNames[1], "XX99999"}),
              1);
    EXPECT_EQ(outLines(),
              (QStringList{"could not find XX99999 in database!",
                           "k01.pgm: 2 samples on pads A01 (1) to A02 (2), 800 bytes of audio data; k01.credits.csv",
                           "k02.pgm: 1 samples on pads A01 (1) to A01 (1), 400 bytes of audio data; k02.credits.csv",
                           "Kit written to " + kit + ": 3 samples in 2 programs"}));
    EXPECT_EQ(readAll(kit + "/k01.credits.csv").split("\r\n")[1],
              "A01 (1),1,Fire loop," + mpcNames[3] + ",\"Red, Hot\",\"Sextet \"\"Live\"\"\",Fire,1972");
    EXPECT_EQ(run(runMpcCheckCommand, {kit, "--memory", "900"}), 0) << m_out.toStdString();
    // With 700 bytes the first program alone needs 800, so the check fails and names k01.pgm
    // before the load-all line.
    EXPECT_EQ(run(runMpcCheckCommand, {kit, "--memory", "700"}), 1);
    EXPECT_EQ(m_out, "k01.pgm: its samples need 800 bytes of audio data, more than the memory (700 bytes)\n"
                     "Load all: the programs' samples need 1200 bytes of audio data, the memory holds 700 bytes: it "
                     "does not fit\n");

    // Each of these is a bad command line: no sample given, no --out, --filter together with
    // --mpc, --bank 10, and a memory that is not a number.
    for (const QStringList& bad : {QStringList{"--out", kit}, {"--mpc", "A"}, {"--filter", "x", "--mpc", "A", "--out", kit},
                                   {"--out", kit, "--bank", "10", "--mpc", "A"}, {"--out", kit, "--memory", "lots", "--mpc", "A"}})
        EXPECT_EQ(run(runKitCommand, bad), 2) << bad.join(' ').toStdString();
}

TEST_F(MpcCommands, ProgramTraceMarksMissingWavsAndUnknownSamples)
{
    const QString folder = m_dir.path() + "/card";
    ASSERT_TRUE(QDir().mkpath(folder));
    mpc::ProgramFile program;
    // Builds a program by hand so that pads beyond the first bank and a layer other than the first
    // can be reported.
    const auto put = [&](int pad, int layer, const QString& name) {
        mpc::SampleSlot slot;
        slot.name = name.toStdString();
        program.setSlot(pad, layer, slot);
    };
    put(0, 0, mpcNames[0]);
    put(0, 2, "SN99999");
    put(47, 0, mpcNames[1]);
    put(48, 0, mpcNames[2]);
    program.writeFile(fsPath(folder + "/Beat.pgm"));
    // The WAVs differ from each other only in the case of the extension; the report below shows
    // .WAV counted as beside the program and .Wav not.
    wavbytes::writeWav(fsPath(folder + "/" + mpcNames[0] + ".WAV"));
    wavbytes::writeWav(fsPath(folder + "/" + mpcNames[1] + ".Wav"));
    wavbytes::writeWav(fsPath(folder + "/SN99999.wav"));

    // With 12 pads per bank, pad index 47 is D12 (four banks of 12 end at 48) and index 48 falls
    // past bank D, so it is labelled by number alone.
    EXPECT_EQ(run(runProgramReportCommand, {folder + "/Beat.pgm", "--bank", "12"}), 0) << m_err.toStdString();
    const QString found0 = "MPC: " + mpcNames[0] + "   DiskTitle: Blue Moods   Artist: The Quartet   Song: Night Walk";
    EXPECT_EQ(outLines(),
              (QStringList{"Reporting: " + folder + "/Beat.pgm", "Pad A01 (1) layer 1: " + found0,
                           "Pad A01 (1) layer 3: could not find SN99999 in database!",
                           "Pad D12 (48) layer 1: MPC: " + mpcNames[1] +
                               "   DiskTitle: Blue Moods   Artist: The Quartet   Song: Dawn   (no WAV beside the program)",
                           "Pad 49 (49) layer 1: MPC: " + mpcNames[2] +
                               "   DiskTitle: Blue Moods   Artist: The Quartet   Song: Night Walk   (no WAV beside the "
                               "program)"}));
    // The options may follow the program; with 16 pads per bank, index 47 is C16 and index 48 is
    // D01.
    EXPECT_EQ(run(runProgramReportCommand, {"--bank", "16", folder + "/Beat.pgm"}), 0);
    EXPECT_TRUE(outLines().value(3).startsWith("Pad C16 (48) layer 1: ")) << m_out.toStdString();
    EXPECT_TRUE(outLines().value(4).startsWith("Pad D01 (49) layer 1: ")) << m_out.toStdString();

    // The folder report of the same folder is the one it always was.
    EXPECT_EQ(run(runProgramReportCommand, {folder}), 0);
    // Given a folder instead of a program, the report lists the WAV files found there.
    EXPECT_EQ(outLines().size(), 3);  // the "Reporting: " line, the .WAV and SN99999.wav; .Wav does not count

    // Another sampler's .PGM is refused by its header, naming the file.
    QFile other(folder + "/AKAI.PGM");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The file starts with two header bytes that the program reader recognises as another
    // sampler's, followed by zero padding.
    other.write(QByteArray("\x07\x04", 2) + QByteArray(500, '\0'));
    other.close();
    EXPECT_EQ(run(runProgramReportCommand, {folder + "/AKAI.PGM"}), 1);
    EXPECT_EQ(m_err, "mpctamboro-cli program-report: " + folder +
                         "/AKAI.PGM: another sampler's program (it begins with 07 04), not an MPC500/MPC1000 program\n");
    // --bank 13 is refused as a bad command line even with a valid folder.
    EXPECT_EQ(run(runProgramReportCommand, {folder, "--bank", "13"}), 2);
}

TEST_F(MpcCommands, CreditsSheetListsEachRecordWithItsSongsAndPads)
{
    const QString program = m_dir.path() + "/Beat.pgm";
    // The five pads mix two records, with pad 4 naming a code missing from the catalogue, so the
    // sheet groups by record and lists one sample as not catalogued.
    mpc::ProgramFile file = mpc::kitProgram({mpcNames[0].toStdString(), mpcNames[3].toStdString(),
                                             mpcNames[1].toStdString(), "ZZ00001", mpcNames[2].toStdString()});
    file.writeFile(fsPath(program));
    const QString pdf = m_dir.path() + "/credits.pdf";
    EXPECT_EQ(run(runCreditsCommand, {program, pdf}), 0) << m_err.toStdString();
    EXPECT_EQ(m_out, "Credits sheet written to " + pdf + ": 5 samples, 1 page\n");
#ifdef MPC_PDFTOTEXT_PROGRAM
    QProcess text;
    // pdftotext, when configured, turns the PDF into text with its layout kept; the test waits up
    // to 30 seconds for it.
    text.start(MPC_PDFTOTEXT_PROGRAM, {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* expected : {"Credits: Beat", "5 samples from 2 records; 1 not in the catalogue",
                                    "Blue Moods", "The Quartet", "1967", "LP", "Night Walk", "Dawn", "Red, Hot",
                                    "1972", "Single", "A01 (1)", "A05 (5)", "(not in the catalogue)", "ZZ00001"})
        EXPECT_TRUE(page.contains(expected)) << expected << "\n" << page.toStdString();
    // Grouped by record: the second record comes after every pad of the first.
    EXPECT_LT(page.indexOf(mpcNames[2]), page.indexOf("Red, Hot"));
#endif
    // The credits command needs both a program and an output path; a program that does not exist
    // gives exit code 1 instead.
    EXPECT_EQ(run(runCreditsCommand, {program}), 2);
    EXPECT_EQ(run(runCreditsCommand, {m_dir.path() + "/none.pgm", pdf}), 1);
}

TEST_F(MpcCommands, MpcCheckListsFaultsAndTakesItsOptionsAnywhere)
{
    const QString folder = m_dir.path() + "/converted";
    wavbytes::writeWav(fsPath(folder + "/slow.wav"), {.rate = 22050});
    // Options may come before the folder, and a memory size takes a suffix such as M; the only
    // fault in the converted folder is the 22.05 kHz file.
    EXPECT_EQ(run(runMpcCheckCommand, {"--memory", "128M", folder}), 1);
    EXPECT_EQ(outLines(), QStringList{"slow.wav: not 44.1 kHz (22050 Hz)"});
    EXPECT_EQ(run(runMpcCheckCommand, {m_dir.path() + "/none"}), 1);
    // An unlistable folder is a runtime failure (exit 1), reported on the error stream with its
    // path.
    EXPECT_TRUE(m_err.startsWith("mpctamboro-cli mpc-check: " + m_dir.path() + "/none: cannot be listed"))
        << m_err.toStdString();
    // Each of these exits with 2: no folder, two folders, an unknown memory suffix, --bank without
    // a value, and an unknown option.
    for (const QStringList& bad : {QStringList{}, {folder, folder}, {folder, "--memory", "16Q"}, {folder, "--bank"},
                                   {folder, "--what"}})
        EXPECT_EQ(run(runMpcCheckCommand, bad), 2) << bad.join(' ').toStdString();
}

// --fix mends a copy in a new folder and leaves the folder itself as it was;
// what cannot be mended (a sample that is not there) stays listed.
TEST_F(MpcCommands, MpcCheckFixWritesAMendedCopy)
{
#ifndef MPC_SOX_PROGRAM
    GTEST_SKIP() << "no SoX to convert with";
#else
    installRealTool(QStringLiteral(MPC_SOX_PROGRAM), db.programFolder() + "sox/sox");
#endif
    const QString card = m_dir.path() + "/card";
    ASSERT_TRUE(QDir().mkpath(card));
    wavbytes::writeWav(fsPath(card + "/KI00001.wav"));
    // The same name to a card's file system (on Windows, to the folder's too: one file).
    const bool twoNamesOneCase = !QFile::exists(card + "/KI00001.WAV");
    if (twoNamesOneCase)
        wavbytes::writeWav(fsPath(card + "/KI00001.WAV"));
    // Each of these files breaks a different rule: sample rate, bit depth, channel count, a dot in
    // the name, the extension's case and a name longer than the sampler keeps.
    wavbytes::writeWav(fsPath(card + "/rate.wav"), {.rate = 48000, .channels = 1, .bits = 24, .frames = 4800});
    wavbytes::writeWav(fsPath(card + "/quad.wav"), {.channels = 4, .frames = 441});
    wavbytes::writeWav(fsPath(card + "/Loop.1.wav"));
    wavbytes::writeWav(fsPath(card + "/case.Wav"));
    wavbytes::writeWav(fsPath(card + "/A very long sample name.wav"));
    mpc::kitProgram({"KI00001", "rate", "Loop.1", "case", "missing"}).writeFile(fsPath(card + "/Beat.pgm"));
    QStringList before = QDir(card).entryList(QDir::Files);
    // The original bytes are kept so the test can prove that rate.wav was converted only in the
    // copy.
    const QByteArray rateBytes = [&] {
        QFile f(card + "/rate.wav");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    const QString fixed = m_dir.path() + "/fixed";
    // The exit code is 1 because the missing sample cannot be mended, and the last two lines name
    // that fault and the count left.
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", fixed}), 1) << m_err.toStdString();
    const QStringList lines = outLines();
    EXPECT_TRUE(lines.contains("Writing a mended copy into " + fixed)) << m_out.toStdString();
    EXPECT_TRUE(lines.contains("Loop.1.wav: named Loop_1 (see name-map.csv)")) << m_out.toStdString();
    EXPECT_TRUE(lines.contains("rate.wav: converted with sox (not 16 bit (24 bit), ...)")) << m_out.toStdString();
    EXPECT_TRUE(lines.contains("quad.wav: converted with sox (more than 2 channels (4))")) << m_out.toStdString();
    // KI00001.wav is the file the sampler plays for the slot KI00001: its copy's new name follows.
    EXPECT_TRUE(lines.contains(QString("Beat.pgm: slots renamed to their samples' new names: %1").arg(twoNamesOneCase ? 2 : 1)))
        << m_out.toStdString();
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{"not mended: Beat.pgm: pad A05 (5) layer 1: missing.wav is not beside the program",
                           "1 faults left in the copy"}));

    QStringList written = QDir(fixed).entryList(QDir::Files);
    written.sort();
    const QString second = twoNamesOneCase ? "KI00001-2.wav, " : "";
    // Names are cut to 16 characters ("A very long samp"), and a case twin gets a "-2" suffix, but
    // only the copy of KI00001.wav takes it.
    EXPECT_EQ(written.join(", ").toStdString(),
              ("A very long samp.wav, Beat.pgm, " + second + "KI00001.wav, Loop_1.wav, case.wav, name-map.csv, quad.wav, "
               "rate.wav").toStdString());
    // The name map lists only files whose name changed; case.Wav becomes case.wav without an
    // entry, and rows are sorted by the new name.
    EXPECT_EQ(readAll(fixed + "/name-map.csv"),
              "sampler name,original name\r\nA very long samp.wav,A very long sample name.wav\r\n"
              + QString(twoNamesOneCase ? "KI00001-2.wav,KI00001.wav\r\n" : "") + "Loop_1.wav,Loop.1.wav\r\n");

    const mpc::ProgramFile program = mpc::ProgramFile::readFile(fsPath(fixed + "/Beat.pgm"));
    EXPECT_EQ(program.slot(0, 0).name, twoNamesOneCase ? "KI00001-2" : "KI00001");
    EXPECT_EQ(program.slot(2, 0).name, "Loop_1");
    EXPECT_EQ(program.slot(3, 0).name, "case");

    // The folder itself is as it was.
    QStringList after = QDir(card).entryList(QDir::Files);
    before.sort();
    after.sort();
    // The checked folder keeps the same file names, and rate.wav keeps the same bytes.
    EXPECT_EQ(after, before);
    QFile rate(card + "/rate.wav");
    ASSERT_TRUE(rate.open(QIODevice::ReadOnly));
    EXPECT_EQ(rate.readAll(), rateBytes);

    // Once the missing sample is there, the copy comes out clean; a folder that
    // is not new, or lies inside the checked one, is refused.
    wavbytes::writeWav(fsPath(card + "/missing.wav"));
    // With missing.wav present, nothing remains to report, so the copy is clean and the exit code
    // is 0.
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", m_dir.path() + "/fixed2"}), 0) << m_out.toStdString();
    EXPECT_EQ(outLines().back(), "The copy is clean");
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", fixed}), 1);
    EXPECT_TRUE(m_err.contains("exists and is not an empty folder")) << m_err.toStdString();
    // An output folder inside the checked folder is refused, with the exact message on the error
    // stream.
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", card + "/sub"}), 1);
    EXPECT_EQ(m_err, "mpctamboro-cli mpc-check: " + card + "/sub must lie outside " + card + "\n");
}

// The faults of --fix that the old code got wrong, one folder each.
TEST_F(MpcCommands, MpcCheckFixSaysTheTruth)
{
#ifndef MPC_SOX_PROGRAM
    GTEST_SKIP() << "no SoX to convert with";
#else
    installRealTool(QStringLiteral(MPC_SOX_PROGRAM), db.programFolder() + "sox/sox");
#endif
    int n = 0;
    // Each case gets a fresh numbered folder, card1, card2 and so on, so that no case sees files
    // from another.
    const auto newCard = [&] {
        const QString card = m_dir.path() + QString("/card%1").arg(++n);
        EXPECT_TRUE(QDir().mkpath(card));
        return card;
    };

    // A WAV SoX cannot convert (its header lies) is listed, is not in the name
    // map, and the exit status is 1; before, "The copy is clean" and 0.
    QString card = newCard();
    // The WAV header written here is not valid, so SoX cannot convert this file.
    wavbytes::write(fsPath(card + "/Bad~2.wav"), "RIFF\x20\0\0\0WAVEjunk\x04\0\0\0xxxx");
    wavbytes::writeWav(fsPath(card + "/Good~3.wav"));
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", card + "-fixed"}), 1) << m_out.toStdString();
    EXPECT_TRUE(m_out.contains("not mended: Bad~2.wav: could not be converted")) << m_out.toStdString();
    EXPECT_FALSE(m_out.contains("The copy is clean")) << m_out.toStdString();
    // Only Good~3.wav appears in the name map; the file that could not be converted gets no entry.
    EXPECT_EQ(readAll(card + "-fixed/name-map.csv"), "sampler name,original name\r\nGood_3.wav,Good~3.wav\r\n");

    // Case twins keep their pairing: the slot plays in the copy what it played before.
    card = newCard();
    // The three case twins have 10, 20 and 30 frames, so their bytes differ and the comparison
    // below shows which file each slot plays.
    wavbytes::writeWav(fsPath(card + "/hit.wav"), {.frames = 10});
    wavbytes::writeWav(fsPath(card + "/hit.WAV"), {.frames = 20});
    wavbytes::writeWav(fsPath(card + "/HIT.wav"), {.frames = 30});
    mpc::kitProgram({"hit", "HIT"}).writeFile(fsPath(card + "/P.pgm"));
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", card + "-fixed"}), 0) << m_out.toStdString();
    const mpc::ProgramFile twins = mpc::ProgramFile::readFile(fsPath(card + "-fixed/P.pgm"));
    EXPECT_EQ(fileBytes(card + "-fixed/" + QString::fromStdString(twins.slot(0, 0).name) + ".wav"),
              fileBytes(card + "/hit.wav"));
    EXPECT_EQ(fileBytes(card + "-fixed/" + QString::fromStdString(twins.slot(1, 0).name) + ".wav"),
              fileBytes(card + "/HIT.wav"));

    // A name with accents: one '_' per character, not per byte.
    card = newCard();
    wavbytes::writeWav(fsPath(card + QString::fromUtf8("/Café é.wav")));
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", card + "-fixed"}), 0) << m_out.toStdString();
    // In UTF-8 each é is two bytes but becomes a single '_', so "Café é" maps to "Caf_ _".
    EXPECT_EQ(QDir(card + "-fixed").entryList(QDir::Files), (QStringList{"Caf_ _.wav", "name-map.csv"}));

    // OUT inside DIR through a link is refused, and before anything is written
    // or printed; DIR is as it was.
    card = newCard();
    wavbytes::writeWav(fsPath(card + "/slow.wav"), {.rate = 22050});
    ASSERT_TRUE(QFile::link(card, m_dir.path() + "/link"));
    // Through the symlink the output path resolves inside the card folder, so the check has to
    // compare resolved paths, and nothing is printed before the refusal.
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", m_dir.path() + "/link/mended"}), 1);
    EXPECT_EQ(m_out, "");
    EXPECT_EQ(m_err, "mpctamboro-cli mpc-check: " + m_dir.path() + "/link/mended must lie outside " + card + "\n");
    EXPECT_EQ(QDir(card).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"slow.wav"});

    // A FIFO named *.wav is skipped with a line, never opened (--fix hung on one).
    card = newCard();
    wavbytes::writeWav(fsPath(card + "/ok.wav"));
    // mkfifo must succeed (exit 0), and the pipe is named .wav so that mpc-check meets it while
    // listing the folder's WAVs.
    ASSERT_EQ(QProcess::execute("mkfifo", {card + "/pipe.wav"}), 0);
    EXPECT_EQ(run(runMpcCheckCommand, {card, "--fix", card + "-fixed"}), 0) << m_out.toStdString();
    EXPECT_TRUE(outLines().contains("pipe.wav: skipped, not a plain file")) << m_out.toStdString();
}

// Commands whose output could destroy their input refuse it; a program that is
// not there is a bad command line, not an empty report.
TEST_F(MpcCommands, CommandsDoNotDestroyTheirInput)
{
    const QString program = m_dir.path() + "/Beat.pgm";
    // A one-pad program is written, then the test tries output paths that are the program itself,
    // a WAV it uses and an unrelated existing file.
    mpc::kitProgram({mpcNames[0].toStdString()}).writeFile(fsPath(program));
    const QByteArray before = fileBytes(program);
    const QString wav = m_dir.path() + "/converted/Loop.wav";
    const QByteArray wavBefore = fileBytes(wav);
    QFile::copy(wav, m_dir.path() + "/sample.bin");
    for (const QString& out : {program, wav, m_dir.path() + "/sample.bin"}) {
        EXPECT_EQ(run(runCreditsCommand, {program, out}), 1) << out.toStdString();
        // Each refusal names the output path in the error, and the bytes of the program and the
        // WAV stay as they were.
        EXPECT_TRUE(m_err.contains(out + ": exists and is")) << m_err.toStdString();
    }
    EXPECT_EQ(fileBytes(program), before);
    EXPECT_EQ(fileBytes(wav), wavBefore);

    // A program path that does not exist is a usage error (exit 2), with nothing on the output
    // stream.
    EXPECT_EQ(run(runProgramReportCommand, {m_dir.path() + "/NOSUCH.pgm"}), 2);
    EXPECT_EQ(m_out, "");
    EXPECT_EQ(m_err, "mpctamboro-cli program-report: " + m_dir.path() + "/NOSUCH.pgm: no such program file\n");
}

// --template keeps the user's pad settings; --notes picks the MIDI tables;
// --by-instrument lays kicks first, then the hats in one mute group.
TEST_F(MpcCommands, KitTemplateLayoutAndInstrumentOrder)
{
    const QString pattern = m_dir.path() + "/My pads.pgm";
    mpc::ProgramFile mine;
    std::array<uint8_t, mpc::ProgramFile::kFileSize> bytes = mine.bytes();
    // From offset 0x18, every settings byte outside the slots and tables is set to i % 11 + 1,
    // which is never zero and differs from its neighbours; offset 0x18 gives 24 % 11 + 1 = 3.
    for (std::size_t i = 0x18; i < bytes.size(); ++i) {
        if (!blankprogram::inSlotsOrTables(i))
            bytes[i] = uint8_t(i % 11 + 1);
    }
    mpc::ProgramFile::fromBytes(bytes, "mine").writeFile(fsPath(pattern));

    const QString kit = m_dir.path() + "/t";
    EXPECT_EQ(run(runKitCommand, {"--template", pattern, "--notes", "chromatic", "--by-instrument", "--out", kit,
                                  "--mpc", mpcNames[3], mpcNames[5], mpcNames[1], mpcNames[0], mpcNames[6]}),
              0)
        << m_err.toStdString();
    const mpc::ProgramFile program = mpc::ProgramFile::readFile(fsPath(kit + "/t01.pgm"));
    std::vector<uint8_t> expected(bytes.begin(), bytes.end());
    // Each pad's settings are 0xA4 bytes long and start at 0x18; the byte at 0x63 within them is
    // the one the kit sets to 1 for the two hat pads.
    for (int pad : {1, 2})  // the hats' pads: their own mute group
        expected[0x18 + std::size_t(pad) * 0xA4 + 0x63] = 1;
    EXPECT_EQ(settingsDifferences(programBytes(kit + "/t01.pgm"), expected), std::vector<std::size_t>{});
    QStringList pads;
    for (int pad = 0; pad < 5; ++pad)
        pads << QString::fromStdString(program.slot(pad, 0).name);
    // Ordered by instrument, the kick comes first, then the closed and open hats next to each
    // other, then the drumloop and the bass.
    EXPECT_EQ(pads, (QStringList{mpcNames[0], mpcNames[6], mpcNames[5], mpcNames[3], mpcNames[1]}));
    EXPECT_EQ(program.padNote(0), 35);
    EXPECT_TRUE(program.midiTableFaults().empty());

    // An unknown note layout is a usage error; a template that is not a program is a runtime
    // failure.
    EXPECT_EQ(run(runKitCommand, {"--notes", "jazz", "--out", kit + "2", "--mpc", mpcNames[0]}), 2);
    EXPECT_EQ(run(runKitCommand, {"--template", m_dir.path() + "/converted/Loop.wav", "--out", kit + "2", "--mpc",
                                  mpcNames[0]}),
              1);
    EXPECT_TRUE(m_err.contains("Loop.wav: not an MPC program")) << m_err.toStdString();
    // The refused template run must not have created the output folder.
    EXPECT_FALSE(QFileInfo::exists(kit + "2"));
}

// A row whose file the sampler would refuse is left out, or with --convert
// converted into the kit; a folder named in other scripts works like any other.
TEST_F(MpcCommands, KitConvertsRowsNotReadyAndTakesAnyFolderName)
{
#ifndef MPC_SOX_PROGRAM
    GTEST_SKIP() << "no SoX to convert with";
#else
    installRealTool(QStringLiteral(MPC_SOX_PROGRAM), db.programFolder() + "sox/sox");
#endif
    // Loop's converted file is replaced with a 48 kHz 24-bit WAV, which the sampler would not
    // load.
    wavbytes::writeWav(fsPath(m_dir.path() + "/converted/Loop.wav"), {.rate = 48000, .bits = 24, .frames = 4800});
    const QString folder = m_dir.path() + QString::fromUtf8("/Сэмплы 鼓");
    // Without --convert the row is left out with the reason, and the exit code is 1.
    EXPECT_EQ(run(runKitCommand, {"--out", folder + "/a", "--mpc", mpcNames[0], mpcNames[2]}), 1);
    EXPECT_TRUE(m_out.contains(mpcNames[2] + ": " + m_dir.path() + "/converted/Loop.wav: not 16 bit (24 bit); left out"))
        << m_out.toStdString();
    EXPECT_EQ(run(runKitCommand, {"--convert", "--out", folder + "/b", "--mpc", mpcNames[0], mpcNames[2]}), 0)
        << m_out.toStdString() << m_err.toStdString();
    EXPECT_TRUE(m_out.contains(mpcNames[2] + ": converted with sox (not 16 bit (24 bit))")) << m_out.toStdString();
    // The converted copy passes mpc-check, and pad 2 keeps the row's MPC code.
    EXPECT_EQ(run(runMpcCheckCommand, {folder + "/b"}), 0) << m_out.toStdString();
    const mpc::ProgramFile program = mpc::ProgramFile::readFile(fsPath(folder + "/b/b01.pgm"));
    EXPECT_EQ(program.slot(1, 0).name, mpcNames[2].toStdString());
}

}  // namespace
