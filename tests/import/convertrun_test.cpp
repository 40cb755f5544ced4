/*
 * Runs the sample conversion end to end through a RunFixture and compares the log, catalogue
 * fields and files it leaves with what each situation should produce. A table of cases each
 * prepares the root folder, builds the expected log lines from the fixture's paths, and may check
 * the result afterwards. Further tests cover a missing root, walk order, a tool that cannot start,
 * empty folder arguments, option-like file names, planning without side effects, and folder links.
 * Expected command lines come from the fixture's soxLine and waveLine, so they match what the run
 * logs.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "import/fileplan.h"
#include "import/importerror.h"
#include "import/toolrunner.h"
#include "runfixture.h"
#include "standin.h"

namespace {

// The lines a processed file leaves after its sample type line.
QStringList processed(const RunFixture& f, const QString& src, const QString& out, const QString& tempName)
{
    // Five lines per converted file: the Processing line, the converter's command line, an empty
    // slot, the renderer's command line with its temporary image name, and another empty slot. The
    // failing-converter case below shows the converter's output landing in the first slot.
    return {QStringLiteral("Processing ") + src + QStringLiteral(" -> ") + out, f.soxLine(src, out), QString(),
            f.waveLine(out, tempName), QString()};
}

// Each walked folder logs this line once when it ends. Nested folders therefore add more, as the
// drums.wav case and the link tests expect.
const QString kFinished = QStringLiteral("Processing finished");

// One row of the table test. what labels failures, and setUp prepares a fresh fixture before the
// run. expected builds the log after the run from that fixture's paths. check may be empty where
// the log alone says enough.
struct ConvertCase {
    const char* what;
    std::function<void(RunFixture&)> setUp;
    std::function<QStringList(const RunFixture&)> expected;
    std::function<void(RunFixture&)> check;
};

TEST(ConvertRun, LogsEveryStepOfEachKindOfEntry)
{
    // The loop below gives each case its own fixture, so files touched by one case never reach the
    // next.
    const ConvertCase cases[] = {
        {"a catalogued sample",
         [](RunFixture& f) { touchFile(f.R() + QStringLiteral("Funky Break.wav"), "RIFF"); },
         [](const RunFixture& f) {
             // A catalogued sample logs its type first, then goes into a folder of that type under
             // the target, named by its MPC. Paths through the new folder go through native() to
             // get the platform's separators.
             return QStringList{QStringLiteral("Drumloop")} +
                    processed(f, f.R() + QStringLiteral("Funky Break.wav"),
                              native(f.T() + QStringLiteral("Drumloop/DL00012.wav")), QStringLiteral("DL00012.wav")) +
                    QStringList{kFinished};
         },
         [](RunFixture& f) {
             // After the run, the sample row's File field holds the converted file's full target
             // path.
             EXPECT_EQ(f.sampleField(QStringLiteral("Funky Break"), QStringLiteral("File")),
                       native(f.T() + QStringLiteral("Drumloop/DL00012.wav")));
             // The run also leaves the BPM field filled for this catalogued sample.
             EXPECT_EQ(f.sampleField(QStringLiteral("Funky Break"), QStringLiteral("BPM")), QStringLiteral("98"));
             EXPECT_TRUE(QFileInfo::exists(native(f.T() + QStringLiteral("Drumloop/DL00012.wav"))));
             // The renderer's picture lands under wave/images in the working directory, named
             // after the output file with .png appended.
             EXPECT_TRUE(QFileInfo::exists(f.workDir() + QStringLiteral("/wave/images/DL00012.wav.png")));
         }},
        {"an uncatalogued file goes into the target itself under its own name",
         [](RunFixture& f) { touchFile(f.R() + QStringLiteral("Break.wav")); },
         [](const RunFixture& f) {
             // With no row for the title, the type line reads as the base name followed by "no
             // SampleType found". The file keeps its own name directly in the target.
             return QStringList{QStringLiteral("Break no SampleType found")} +
                    processed(f, f.R() + QStringLiteral("Break.wav"), f.T() + QStringLiteral("Break.wav"),
                              QStringLiteral("Break.wav")) +
                    QStringList{kFinished};
         },
         [](RunFixture& f) {
             EXPECT_TRUE(QFileInfo::exists(f.workDir() + QStringLiteral("/wave/images/Break.wav.png")));
         }},
        {"an uncatalogued file whose name begins with _ is left alone",
         [](RunFixture& f) { touchFile(f.R() + QStringLiteral("_Break.wav")); },
         [](const RunFixture& f) {
             // For an uncatalogued file, the leading _ replaces the five processing lines with a
             // single Not Processing line naming the source. The check confirms nothing is written
             // to the target.
             return QStringList{QStringLiteral("_Break no SampleType found"),
                                QStringLiteral("Not Processing ") + f.R() + QStringLiteral("_Break.wav"), kFinished};
         },
         [](const RunFixture& f) { EXPECT_FALSE(QFileInfo::exists(f.T() + QStringLiteral("_Break.wav"))); }},
        {"a catalogued file whose name begins with _ is converted under its MPC name",
         [](RunFixture& f) { touchFile(f.R() + QStringLiteral("_Funky.wav")); },
         [](const RunFixture& f) {
             // Because a row exists, the _ rule does not apply. The output name comes from the
             // row's MPC, not from the file name.
             return QStringList{QStringLiteral("Drumloop")} +
                    processed(f, f.R() + QStringLiteral("_Funky.wav"), native(f.T() + QStringLiteral("Drumloop/KI00015.wav")),
                              QStringLiteral("KI00015.wav")) +
                    QStringList{kFinished};
         },
         {}},
        {"a catalogued sample without a type goes into the target itself",
         [](RunFixture& f) { touchFile(f.R() + QStringLiteral("Horn Stab.wav")); },
         [](const RunFixture& f) {
             // A row without a sample type still supplies its MPC name. Only the type folder is
             // missing, so the file goes into the target root.
             return QStringList{QStringLiteral("Horn Stab no SampleType found")} +
                    processed(f, f.R() + QStringLiteral("Horn Stab.wav"), f.T() + QStringLiteral("SO00013.wav"),
                              QStringLiteral("SO00013.wav")) +
                    QStringList{kFinished};
         },
         [](RunFixture& f) {
             // The File field is posted even without a type folder. No sub-folder follows T(), so
             // native() is not needed here.
             EXPECT_EQ(f.sampleField(QStringLiteral("Horn Stab"), QStringLiteral("File")),
                       f.T() + QStringLiteral("SO00013.wav"));
         }},
        {"Loop.Wav fails the extension test after its type folder is made",
         [](RunFixture& f) { touchFile(f.R() + QStringLiteral("Loop.Wav")); },
         [](const RunFixture&) { return QStringList{QStringLiteral("Drumloop"), kFinished}; },
         [](RunFixture& f) {
             // The type lookup accepts this name, so the type line and the Drumloop folder appear.
             // The later extension test rejects the .Wav spelling, so no processing lines follow
             // and the row's File stays empty.
             EXPECT_TRUE(QFileInfo(f.T() + QStringLiteral("Drumloop")).isDir());
             EXPECT_TRUE(f.sampleField(QStringLiteral("Loop"), QStringLiteral("File")).isEmpty());
         }},
        {"any path holding .wav passes, even readme.txt in drums.wav",
         [](RunFixture& f) { touchFile(native(f.R() + QStringLiteral("drums.wav/readme.txt"))); },
         [](const RunFixture& f) {
             // The extension test matches .wav anywhere in the path, so readme.txt inside
             // drums.wav is converted. Leaving that folder adds a second closing line.
             return QStringList{QStringLiteral("readme.txt no SampleType found")} +
                    processed(f, native(f.R() + QStringLiteral("drums.wav/readme.txt")), f.T() + QStringLiteral("readme.txt"),
                              QStringLiteral("readme.txt")) +
                    QStringList{kFinished, kFinished};
         },
         {}},
        {"a file that is no WAV leaves its type line only",
         [](RunFixture& f) { touchFile(f.R() + QStringLiteral("notes.txt")); },
         [](const RunFixture&) { return QStringList{QStringLiteral("notes.txt no SampleType found"), kFinished}; },
         {}},
        {"a sample hidden by a filter counts as uncatalogued",
         [](RunFixture& f) {
             touchFile(f.R() + QStringLiteral("Funky Break.wav"));
             // A filter that hides Funky Break's row makes the lookup treat the file as
             // uncatalogued, so it keeps its own name in the target root.
             f.db.catalogue.SampleDbf.setFilter(QStringLiteral("MPC = \"SO*\""));
             f.db.catalogue.SampleDbf.setFiltered(true);
         },
         [](const RunFixture& f) {
             return QStringList{QStringLiteral("Funky Break no SampleType found")} +
                    processed(f, f.R() + QStringLiteral("Funky Break.wav"), f.T() + QStringLiteral("Funky Break.wav"),
                              QStringLiteral("Funky Break.wav")) +
                    QStringList{kFinished};
         },
         [](RunFixture& f) {
             // The filter is lifted before the check, so an empty File shows that no post reached
             // the row, not merely that the row is hidden.
             f.db.catalogue.SampleDbf.setFiltered(false);
             EXPECT_TRUE(f.sampleField(QStringLiteral("Funky Break"), QStringLiteral("File")).isEmpty());
         }},
        {"a converter that fails is reported and the run goes on",
         [](RunFixture& f) { touchFile(f.R() + QStringLiteral("Broken.wav")); },
         [](const RunFixture& f) {
             // The failing converter's partial output fills the first slot, followed by a line
             // with its exit code and message. The renderer still runs on the output path, and the
             // run reaches its closing line.
             const QString src = f.R() + QStringLiteral("Broken.wav");
             const QString out = f.T() + QStringLiteral("Broken.wav");
             return QStringList{QStringLiteral("Broken no SampleType found"),
                                QStringLiteral("Processing ") + src + QStringLiteral(" -> ") + out,
                                f.soxLine(src, out),
                                QStringLiteral("partial\n"),
                                QStringLiteral("sox failed (exit code 2): sox FAIL formats: can't open input file `") +
                                    src + QLatin1Char('\''),
                                f.waveLine(out, QStringLiteral("Broken.wav")),
                                QString(),
                                kFinished};
         },
         {}},
        {"an empty root", [](RunFixture&) {}, [](const RunFixture&) { return QStringList{kFinished}; }, {}},
    };
    for (const ConvertCase& c : cases) {
        RunFixture f;
        c.setUp(f);
        // Takes the root and target folders. The log is complete when the call returns, so the
        // lines can be compared straight away.
        f.import.ConvertSampleButtonClick(f.root(), f.target());
        // c.what names the failing case in the message.
        EXPECT_EQ(f.log.lines(), c.expected(f)) << c.what;
        if (c.check)
            c.check(f);
    }
}

TEST(ConvertRun, MissingRootLogsOnlyTheClosingLine)
{
    RunFixture f;
    // This earlier line is gone after the run, which shows the run starts from an empty log. A
    // root that does not exist then yields only the closing line.
    f.log.appendLine(QStringLiteral("from an earlier run"));
    f.import.ConvertSampleButtonClick(f.R() + QStringLiteral("nowhere"), f.target());
    EXPECT_EQ(f.log.lines(), QStringList{kFinished});
}

// Sub-folders are walked at once, where the listing meets them.
TEST(ConvertRun, WalksInFileSystemOrderDepthFirst)
{
    RunFixture f;
    for (const char* name : {"a.wav", "c.wav", "sub/b.wav", "sub/deeper/d.wav", "e.wav"})
        touchFile(f.R() + QString::fromLatin1(name));

    QStringList expected;
    // Builds the expectation from the same std::filesystem listing the run meets. A sub-folder is
    // recursed into where it appears, before the entries after it, and a closing line is added as
    // each folder ends.
    std::function<void(const std::filesystem::path&, const QString&)> walk = [&](const std::filesystem::path& dir,
                                                                               const QString& prefix) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const QString name = QString::fromStdString(entry.path().filename().string());
            if (entry.is_directory())
                walk(entry.path(), prefix + name + QDir::separator());
            else
                expected << QStringLiteral("Processing ") + prefix + name + QStringLiteral(" -> ") + f.T() + name;
        }
        expected << kFinished;
    };
    // The prefix starts as R(), so logged sources carry the root path, and each recursion appends
    // the folder name and a separator.
    walk(f.root().toStdString(), f.R());

    f.import.ConvertSampleButtonClick(f.root(), f.target());
    QStringList walked;
    // Processing finished also starts with Processing, so closing lines pass this filter and their
    // position is checked too.
    for (const QString& line : f.log.lines())
        if (line.startsWith(QStringLiteral("Processing")))
            walked << line;
    EXPECT_EQ(walked, expected);
}

TEST(ConvertRun, AToolThatCannotStartEndsTheRunClosingEveryOpenFolder)
{
    RunFixture f;
    touchFile(native(f.R() + QStringLiteral("sub/Funky Break.wav")));
    // Removing the converter program makes it fail to start. That ends the run with a ToolError
    // rather than a logged failure line.
    QFile::remove(toolProgram(f.P() + QStringLiteral("sox/sox")));
    const QString src = native(f.R() + QStringLiteral("sub/Funky Break.wav"));
    const QString out = native(f.T() + QStringLiteral("Drumloop/DL00012.wav"));
    try {
        f.import.ConvertSampleButtonClick(f.root(), f.target());
        FAIL() << "the run went on";
    } catch (const ToolError& e) {
        // The error message names the program path that could not start.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(toolProgram(f.P() + QStringLiteral("sox/sox")))) << e.what();
    }
    // The log stops after the converter's command line and closes both open folders, sub and the
    // root, hence the two closing lines.
    EXPECT_EQ(f.log.lines(), (QStringList{QStringLiteral("Drumloop"),
                                          QStringLiteral("Processing ") + src + QStringLiteral(" -> ") + out,
                                          f.soxLine(src, out), kFinished, kFinished}));
    // The row is written before the converter runs, and stays.
    EXPECT_EQ(f.sampleField(QStringLiteral("Funky Break"), QStringLiteral("File")), out);
}

TEST(ConvertRun, EmptyFoldersMeanTheWorkingDirectory)
{
    RunFixture f;
    touchFile(f.workDir() + QStringLiteral("/Funky Break.wav"));
    // Empty root and target make the run use the working directory for both. Logged paths are then
    // relative, such as Funky Break.wav and Drumloop/DL00012.wav.
    f.import.ConvertSampleButtonClick(QString(), QString());
    const QStringList expected =
        QStringList{QStringLiteral("Drumloop")} +
        processed(f, QStringLiteral("Funky Break.wav"), native(QStringLiteral("Drumloop/DL00012.wav")),
                  QStringLiteral("DL00012.wav")) +
        QStringList{kFinished};
    // The listing also meets wave/ and the folder the run makes, in an order of
    // the file system's choosing: look for the file's own lines.
    const QStringList& lines = f.log.lines();
    // expected[1] is the Processing line. The six lines compared start at the type line just
    // before it and run through the five processing lines.
    const qsizetype at = lines.indexOf(expected[1]);
    // at must be at least 1 because at - 1 is read next. On failure, the whole log is printed.
    ASSERT_GE(at, 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.mid(at - 1, 6), expected.mid(0, 6));
    EXPECT_TRUE(QFileInfo::exists(f.workDir() + QStringLiteral("/Drumloop/DL00012.wav")));
}

// A file whose name begins with "-" reaches the tools as a path, never as an option;
// the log shows the path as it stands.
TEST(ConvertRun, FileNamesThatLookLikeOptionsStayFileNames)
{
    RunFixture f;
    touchFile(f.workDir() + QStringLiteral("/-x.wav"), "RIFF");
    f.import.ConvertSampleButtonClick(QString(), f.target());
    const QStringList& lines = f.log.lines();
    // The source is logged relative, as -x.wav, because the root is empty.
    const qsizetype at = lines.indexOf(QStringLiteral("Processing -x.wav -> ") + f.T() + QStringLiteral("-x.wav"));
    ASSERT_GE(at, 1) << lines.join(QLatin1Char('\n')).toStdString();
    // at + 1 is the converter's command and at + 2 its output. A wrong line at at + 3 means the
    // converter printed text where the renderer's command should be.
    EXPECT_EQ(lines[at + 1], f.soxLine(QStringLiteral("-x.wav"), f.T() + QStringLiteral("-x.wav")));
    EXPECT_EQ(lines[at + 3], f.waveLine(f.T() + QStringLiteral("-x.wav"), QStringLiteral("-x.wav")))
        << "the converter failed: " << lines[at + 3].toStdString();
    EXPECT_TRUE(QFileInfo::exists(f.T() + QStringLiteral("-x.wav")));
}

// Planning reads the catalogue and nothing more: the folder it names, the line it
// will log and the row it will post wait for the run to carry the plan out.
TEST(ConvertPlan, FormingAPlanMakesNoFolderLogsAndPostsNothing)
{
    RunFixture f;
    // The missing root makes the run do nothing but close. The log is cleared next, so only
    // planning could add lines.
    f.import.ConvertSampleButtonClick(f.R() + QStringLiteral("nowhere"), f.target());  // sets the run state
    f.log.clear();
    // planConvert takes the folder and the file name and returns the plan without carrying it out.
    const FilePlan plan = f.import.planConvert(f.R(), QStringLiteral("Funky Break.wav"));

    const QString folder = f.T() + QStringLiteral("Drumloop");
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(f.log.lines().isEmpty());
    EXPECT_TRUE(f.sampleField(QStringLiteral("Funky Break"), QStringLiteral("File")).isEmpty());

    // The type folder appears in the plan as a MakeFolder step, even though the checks above show
    // it was not made.
    const fileplan::Step makeFolder = fileplan::MakeFolder{folder};
    EXPECT_TRUE(std::find(plan.steps.begin(), plan.steps.end(), makeFolder) != plan.steps.end());
    const std::vector<fileplan::RunTool> tools = plan.tools();
    // The plan holds two tool steps. The first is the converter, whose folders list the type
    // folder.
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].folders, QStringList{folder}) << "the converter writes into it";
}

// The log line of a tool run is made from the very arguments the tool gets: a
// relative file name with spaces and a leading "-" reaches the converter as one
// argument behind "./", and the log shows the same list with the name as it stands.
TEST(ConvertRun, TheLoggedCommandIsTheArgumentListTheToolGets)
{
    RunFixture f;
    installStandIn(f.P() + QStringLiteral("sox/sox"), "echo");
    const QString name = QStringLiteral("-a break.wav");
    touchFile(f.workDir() + QLatin1Char('/') + name, "RIFF");
    f.import.ConvertSampleButtonClick(QString(), f.target());

    const QStringList& lines = f.log.lines();
    const qsizetype at = lines.indexOf(QStringLiteral("Processing ") + name + QStringLiteral(" -> ") + f.T() + name);
    ASSERT_GE(at, 1) << lines.join(QLatin1Char('\n')).toStdString();
    QStringList received;  // the echo tool prints each argument as "[argument]"
    // at + 2 holds the converter's output, one bracketed argument per line. mid strips the first
    // and last characters.
    for (const QString& line : lines[at + 2].split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        received << line.mid(1, line.size() - 2);
    // The relative name gets "." and the platform separator in front, and the name keeps its space
    // inside a single argument.
    const QString dotSlash = QStringLiteral(".") + QDir::separator();
    EXPECT_EQ(received, (QStringList{QStringLiteral("--norm"), dotSlash + name, QStringLiteral("-b"),
                                     QStringLiteral("16"), f.T() + name, QStringLiteral("rate"),
                                     QStringLiteral("44100")}));
    EXPECT_EQ(lines[at + 1], f.soxLine(name, f.T() + name));

    // Both come from the one tool step of the plan.
    const fileplan::RunTool convert = f.import.planConvert(QString(), name).tools().at(0);
    EXPECT_EQ(toolArguments(convert.arguments), received);
    EXPECT_EQ(convert.commandLine(), lines[at + 1]);
}

// The lines that name a processed or updated file, in order.
QStringList fileLines(const QStringList& log)
{
    // Both verbs are accepted because the link test also runs the update. The " -> " test drops
    // the closing lines; Not Processing never matches, since it does not start with either verb.
    QStringList lines;
    for (const QString& line : log)
        if ((line.startsWith(QStringLiteral("Processing ")) || line.startsWith(QStringLiteral("Updating ")))
            && line.contains(QStringLiteral(" -> ")))
            lines << line;
    return lines;
}

// False where the system makes no folder links (Wine; Windows without the right).
bool linkFolder(const QString& target, const QString& link)
{
    // The error_code overload reports failure instead of throwing, so callers can skip the test.
    // UTF-16 paths keep non-ASCII names intact.
    std::error_code error;
    std::filesystem::create_directory_symlink(target.toStdU16String(), link.toStdU16String(), error);
    return !error;
}
constexpr const char* kNoLinks = "this system makes no folder links";

// A link back up the tree would otherwise be followed until the system's limit
// of 40 levels, converting and posting the same file again at every level.
TEST(FolderWalk, ALinkLoopIsWalkedOnce)
{
    // The same tree is walked once by the conversion and once by the update.
    for (const bool convert : {true, false}) {
        RunFixture f;
        touchFile(native(f.R() + QStringLiteral("sub/Funky Break.wav")));
        // sub/loop points at sub itself and sub/up at the root. Each relative target resolves
        // against sub, the folder holding the link.
        if (!linkFolder(QStringLiteral("."), native(f.R() + QStringLiteral("sub/loop")))
            || !linkFolder(QStringLiteral(".."), native(f.R() + QStringLiteral("sub/up"))))
            GTEST_SKIP() << kNoLinks;
        const QString closing = convert ? kFinished : QStringLiteral("Update finished");
        if (convert)
            f.import.ConvertSampleButtonClick(f.root(), f.target());
        else
            f.import.UpdateSampleButtonClick(f.root(), f.target());
        const QString verb = convert ? QStringLiteral("Processing ") : QStringLiteral("Updating ");
        // Exactly one file line appears: the file is met once, through sub, and neither link leads
        // back into the walk.
        EXPECT_EQ(fileLines(f.log.lines()),
                  QStringList{verb + native(f.R() + QStringLiteral("sub/Funky Break.wav -> ")) + native(f.T() +
                              QStringLiteral("Drumloop/DL00012.wav"))})
            << f.log.lines().join(QLatin1Char('\n')).toStdString();
        // Two closing lines, for the root and for sub; the links that lead back add none.
        EXPECT_EQ(f.log.lines().count(closing), 2) << convert;
        EXPECT_EQ(f.log.lines().back(), closing);
    }
}

// Links to folders elsewhere are followed, through a chain of links, and a
// folder reached twice by different ways (not from inside itself) is walked twice.
TEST(FolderWalk, LinksToFoldersElsewhereAreFollowed)
{
    RunFixture f;
    // elsewhere sits beside the root, so links to it lead outside the walked tree.
    const QString elsewhere = QFileInfo(f.root()).path() + QStringLiteral("/elsewhere");
    touchFile(elsewhere + QStringLiteral("/real/Loop.wav"));
    touchFile(native(f.R() + QStringLiteral("x/Funky Break.wav")));
    // first points to second, which points to real, a chain of two links. y points to x inside the
    // root.
    if (!linkFolder(elsewhere + QStringLiteral("/real"), elsewhere + QStringLiteral("/second"))
        || !linkFolder(elsewhere + QStringLiteral("/second"), f.R() + QStringLiteral("first"))
        || !linkFolder(QStringLiteral("x"), f.R() + QStringLiteral("y")))
        GTEST_SKIP() << kNoLinks;

    f.import.ConvertSampleButtonClick(f.root(), f.target());
    QStringList lines = fileLines(f.log.lines());
    // Sorted because the listing order decides which link is met first.
    lines.sort();
    // Funky Break is reached through both x and y, so it is processed twice into the same target.
    // Loop.wav is reached through the link chain.
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Processing ") + native(f.R() + QStringLiteral("first/Loop.wav -> ")) + native(f.T() +
                             QStringLiteral("Drumloop/DL00014.wav")),
                         QStringLiteral("Processing ") + native(f.R() + QStringLiteral("x/Funky Break.wav -> ")) + native(f.T() +
                             QStringLiteral("Drumloop/DL00012.wav")),
                         QStringLiteral("Processing ") + native(f.R() + QStringLiteral("y/Funky Break.wav -> ")) + native(f.T() +
                             QStringLiteral("Drumloop/DL00012.wav")),
                     }))
        << f.log.lines().join(QLatin1Char('\n')).toStdString();
    // Four closing lines: the root, first, x and y.
    EXPECT_EQ(f.log.lines().count(kFinished), 4);
}

}  // namespace
