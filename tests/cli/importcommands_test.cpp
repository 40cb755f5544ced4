/*
 * Tests of runImportCommand's convert and update commands, which take the root and target folders
 * from the settings file or from the command line, print the run log to the output stream and
 * report failures through exit codes and messages on the error stream. CommandRun closes the
 * catalogue and sets the program folder around each run, then reopens the catalogue so that the
 * test can read the fields the run wrote. A table-driven test walks the failure cases and checks
 * each exit code and message. A last test checks that FolderChoice writes each chosen folder to
 * the settings file as soon as it is stored.
 */
#include <gtest/gtest.h>

#include <QTextStream>

#include "catalogue/programfolder.h"
#include "catalogue/settingsfile.h"
#include "import/folderchoice.h"
#include "app/importcommands.h"
#include "runfixture.h"

namespace {

// Returns an empty string when the file cannot be opened, so a missing settings file fails the
// equality check.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs a headless command on the fixture's program folder, with the catalogue
// closed as the window would not hold it.
struct CommandRun {
    // The streams are locals of the constructor, so they are destroyed and flushed into outText
    // and errText before the constructor returns.
    CommandRun(RunFixture& f, const QString& command, const QStringList& args)
    {
        f.db.catalogue.closeAll();
        setProgramFolder(f.P());
        QTextStream out(&outText);
        QTextStream err(&errText);
        exitCode = runImportCommand(command, args, out, err);
        setProgramFolder(QString());
        f.db.catalogue.openAll();
    }
    int exitCode = -1;
    QString outText;
    QString errText;
};

// Every line, including the last, ends with a newline, and an empty QString in the list becomes a
// blank line of the log.
QString asOutput(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

TEST(ImportCommands, ConvertTakesTheStoredFoldersAndPrintsTheRunLog)
{
    RunFixture f;
    touchFile(f.R() + QStringLiteral("Funky Break.wav"));
    // The stored target is quoted in the INI file, so convert has to strip the quotes to reach the
    // folder it writes into.
    touchFile(f.workDir() + QStringLiteral("/MPCTamboro.ini"),
              QStringLiteral("[SAMPLES]\nORIG=%1\nMPC=\"%2\"\n").arg(f.root(), f.target()).toUtf8());
    // No arguments are given, so both folders come from the settings file in the working folder.
    const CommandRun run(f, QStringLiteral("convert"), {});
    const QString src = f.R() + QStringLiteral("Funky Break.wav");
    const QString out = native(f.T() + QStringLiteral("Drumloop/DL00012.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.errText.toStdString();
    EXPECT_EQ(run.outText, asOutput({QStringLiteral("Drumloop"),
                                     QStringLiteral("Processing ") + src + QStringLiteral(" -> ") + out,
                                     f.soxLine(src, out), QString(), f.waveLine(out, QStringLiteral("DL00012.wav")),
                                     QString(), QStringLiteral("Processing finished")}))
        << run.outText.toStdString();
    EXPECT_TRUE(run.errText.isEmpty()) << run.errText.toStdString();
    // After the run, the sample's File field holds the native path of the converted file.
    EXPECT_EQ(f.sampleField(QStringLiteral("Funky Break"), QStringLiteral("File")).toStdString(), out.toStdString());
}

TEST(ImportCommands, UpdateTakesTheFoldersGivenOnTheCommandLine)
{
    RunFixture f;
    touchFile(f.R() + QStringLiteral("Funky Break.wav"));
    // The settings file points at folders that do not exist, so the run only succeeds if the
    // command-line folders take precedence.
    touchFile(f.workDir() + QStringLiteral("/MPCTamboro.ini"), "[SAMPLES]\nORIG=/nowhere\nMPC=/nowhere\n");
    const CommandRun run(f, QStringLiteral("update"),
                         {QStringLiteral("--root"), f.root(), QStringLiteral("--target"), f.T(), QStringLiteral("--jobs"),
                          QStringLiteral("3")});
    const QString out = native(f.T() + QStringLiteral("Drumloop/DL00012.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.errText.toStdString();
    // The update log has no SoX line: the file is listed with its waveform line but is not
    // converted again.
    EXPECT_EQ(run.outText,
              asOutput({QStringLiteral("Drumloop"),
                        QStringLiteral("Updating ") + f.R() + QStringLiteral("Funky Break.wav -> ") + out,
                        f.waveLine(out, QStringLiteral("DL00012.wav")), QString(), QStringLiteral("Update finished")}));
}

TEST(ImportCommands, FailuresExitNonZeroWithTheirMessage)
{
    // Each case gives optional setup, arguments, expected exit code and a message that must appear
    // on the error stream; empty args are replaced by valid root and target folders.
    const struct {
        const char* what;
        std::function<void(RunFixture&)> setUp;
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"bad command line", {}, {QStringLiteral("--root")}, 2, "usage: mpctamboro-cli convert [--root DIR]"},
        {"no jobs", {}, {QStringLiteral("--jobs"), QStringLiteral("0")}, 2, "[--jobs N]"},
        {"jobs not a number", {}, {QStringLiteral("--jobs"), QStringLiteral("two")}, 2, "[--jobs N]"},
        {"no catalogue",
         [](RunFixture& f) {
             f.db.catalogue.closeAll();
             // The catalogue is closed first so that the sample table can be renamed away, leaving
             // the command no table to open.
             QFile::rename(f.db.dataDirectory() + QStringLiteral("/Sample2.dbf"),
                           f.db.dataDirectory() + QStringLiteral("/Sample2.old"));
         },
         {},
         1,
         "data/Sample2.dbf is missing"},
        {"a tool that fails on a file: the run goes through, exit code 3",
         [](RunFixture& f) {
             // Broken.wav is the file on which the tool fails; Funky Break.wav is still processed,
             // so a single failure does not stop the run.
             touchFile(f.R() + QStringLiteral("Broken.wav"));
             touchFile(f.R() + QStringLiteral("Funky Break.wav"));
         },
         {},
         3,
         "convert: 1 tool run failed (see the run log)"},
        {"a tool that cannot start",
         [](RunFixture& f) {
             touchFile(f.R() + QStringLiteral("Break.wav"));
             // Removing the sox program makes the tool impossible to start, which ends the run
             // with exit code 1 instead of 3.
             QFile::remove(toolProgram(f.P() + QStringLiteral("sox/sox")));
         },
         {},
         1,
         "Cannot start"},
    };
    for (const auto& c : cases) {
        RunFixture f;
        if (c.setUp)
            c.setUp(f);
        const QStringList args = c.args.isEmpty() ? QStringList{QStringLiteral("--root"), f.root(),
                                                                QStringLiteral("--target"), f.target()}
                                                  : c.args;
        f.db.catalogue.closeAll();
        setProgramFolder(f.P());
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        EXPECT_EQ(runImportCommand(QStringLiteral("convert"), args, out, err), c.exitCode) << c.what;
        setProgramFolder(QString());
        // The message goes through native() so that a path in it, such as data/Sample2.dbf,
        // matches the platform's separators.
        EXPECT_TRUE(errText.contains(native(QString::fromLatin1(c.message)))) << c.what << ": " << errText.toStdString();
        // Once processing has started, the log still has to end with the finishing line, even when
        // the run fails.
        if (c.exitCode != 2 && outText.contains(QStringLiteral("Processing "))) {
            EXPECT_TRUE(outText.endsWith(QStringLiteral("Processing finished\n"))) << c.what;
        }
        if (c.exitCode == 3) {
            EXPECT_TRUE(outText.contains(QStringLiteral("sox failed (exit code 2)"))) << outText.toStdString();
            EXPECT_TRUE(outText.contains(QStringLiteral("Processing ") + f.R() + QStringLiteral("Funky Break.wav")));
        }
    }
}

TEST(FolderChoice, AChosenFolderIsStoredAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/MPCTamboro.ini");
    SettingsFile settings(path);
    settings.load();
    // With nothing stored, storedRootDir returns the default it is given.
    EXPECT_EQ(storedRootDir(settings, QStringLiteral("/prog/")), QStringLiteral("/prog/"));
    // Lines end as the platform's text files do.
#ifdef Q_OS_WIN
    const QString eol = QStringLiteral("\r\n");
#else
    const QString eol = QStringLiteral("\n");
#endif
    storeRootDir(settings, QStringLiteral("/vinyl"));
    // The file is read back right after each store, so each value is written to disk as soon as it
    // is chosen, without an explicit save.
    EXPECT_EQ(readAll(path), "[SAMPLES]" + eol + "ORIG=/vinyl" + eol);
    storeTargetDir(settings, QStringLiteral("/mpc"));
    EXPECT_EQ(readAll(path), "[SAMPLES]" + eol + "ORIG=/vinyl" + eol + "MPC=/mpc" + eol);
    EXPECT_EQ(storedTargetDir(settings, QStringLiteral("/prog/")), QStringLiteral("/mpc"));
}

}  // namespace
