#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "import/importerror.h"
#include "import/toolrunner.h"
#include "runfixture.h"
#include "standin.h"

namespace {

class ToolRunnerTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
};

TEST_F(ToolRunnerTest, ArgumentsArriveAsGivenWithoutAShell)
{
    const QStringList args = {QStringLiteral("D:/Vinyl/Funky Break.wav"), QStringLiteral("it's"),
                              QStringLiteral("\"quoted\""), QStringLiteral("$HOME"), QStringLiteral("*"),
                              QStringLiteral("a;b"), QString()};
    const ToolResult result = runTool(installStandIn(m_dir.path() + QStringLiteral("/echo"), "echo"), args);
    QString expected;
    for (const QString& arg : args)
        expected += QLatin1Char('[') + arg + QStringLiteral("]\n");
    EXPECT_EQ(result.standardOutput, expected);
    EXPECT_FALSE(result.failed());
}

TEST_F(ToolRunnerTest, DrainsBothStreamsBeyondWhatAPipeHolds)
{
    // Each stream gets four times what a Linux pipe holds, stderr first: a
    // caller that read only stdout, or only after the end, would stall.
    const ToolResult result = runTool(installStandIn(m_dir.path() + QStringLiteral("/loud"), "loud"), {});
    EXPECT_EQ(result.standardOutput.size(), 262144);
    EXPECT_EQ(result.standardError.size(), 2 * 262144);
}

TEST_F(ToolRunnerTest, StandardInputIsClosed)
{
    const ToolResult result = runTool(installStandIn(m_dir.path() + QStringLiteral("/reader"), "reader"), {});
    EXPECT_EQ(result.standardOutput, QStringLiteral("done\n"));
}

TEST_F(ToolRunnerTest, AToolThatCannotStartIsAnErrorNamingIt)
{
    const QString missing = m_dir.path() + QStringLiteral("/sox/sox");
    const QString notExecutable = m_dir.path() + QStringLiteral("/plain");
    touchFile(notExecutable, "#!/bin/sh\n");
    for (const QString& program : {missing, notExecutable}) {
        try {
            runTool(program, {});
            FAIL() << "started " << program.toStdString();
        } catch (const ToolError& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(program)) << e.what();
            // Why, as the system says it.
#ifdef Q_OS_WIN
            EXPECT_TRUE(message.contains(QStringLiteral("not found")) || message.contains(QStringLiteral("error")))
                << e.what();
#else
            EXPECT_TRUE(message.contains(QStringLiteral("No such file")) || message.contains(QStringLiteral("denied")))
                << e.what();
#endif
        }
    }
}

TEST_F(ToolRunnerTest, FailureLineNamesToolStatusAndLastErrorLine)
{
    const struct {
        const char* behaviour;
        const char* line;
    } cases[] = {
        {"quiet-success", ""},
        {"warn-then-fail", "sox failed (exit code 2): sox FAIL formats: can't open input file `x.wav'"},
        {"plain-failure", "sox failed (exit code 1)"},
        {"crash", "sox crashed: dying"},
    };
    for (const auto& c : cases) {
        const QString program = installStandIn(m_dir.path() + QStringLiteral("/sox"), c.behaviour);
        const ToolResult result = runTool(program, {});
        EXPECT_EQ(toolFailureLine(program, result), QString::fromLatin1(c.line)) << c.behaviour;
        EXPECT_EQ(result.failed(), *c.line != '\0') << c.behaviour;
    }
}

// Whatever its first characters, a relative path reaches a tool as a plain file
// name; SoX reads "|", "-", "http:", "https:" and "ftp:" at the start otherwise.
TEST(ToolFileArgument, RelativePathsGetDotSlashAbsoluteOnesStay)
{
    const struct {
        const char* path;
        bool prefixed;
    } cases[] = {
        {"|touch PWNED;x.wav", true},
        {"-x.wav", true},
        {"-", true},
        {"http:x.wav", true},
        {"ftp:x.wav", true},
        {":x.wav", true},  // no resource path for Qt either
        {"Drumloop/DL00012.wav", true},
        {"wave/images/DL00012.wav.png", true},
        {"./x.wav", true},
        {"/vinyl/|x.wav", false},
#ifdef Q_OS_WIN
        {"\\vinyl\\x.wav", false},
        {"C:\\vinyl\\x.wav", false},
        {"C:x.wav", false},  // relative to drive C's own folder: "./" would change that
        {"\\\\server\\share\\x.wav", false},
        {"vinyl\\x.wav", true},
#endif
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        const QString expected = c.prefixed ? QStringLiteral(".") + QDir::separator() + path : path;
        EXPECT_EQ(toolFileArgument(path), expected) << c.path;
    }
}

#ifdef Q_OS_WIN
// SoX opens its files by names in the ANSI code page; one with characters outside it
// reaches SoX by its short form, which names the same file.
TEST(ToolFileArgument, NamesOutsideTheAnsiCodePageGoByTheirShortForm)
{
    if (GetACP() == CP_UTF8)
        GTEST_SKIP() << "the ANSI code page is UTF-8 here";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QString::fromUtf8(u8"Сэмплы 鼓"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString input = folder + QStringLiteral("/kick ü.wav");
    const auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(cannot be read)");
    };
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the input");
    file.close();
    QFile marker(folder + QStringLiteral("/marker"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("the folder");
    marker.close();

    const auto inAnsi = [](const QString& text) {
        BOOL lossy = FALSE;
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(text.utf16()),
                            int(text.size()), nullptr, 0, nullptr, &lossy);
        return !lossy;
    };
    const QString inputArgument = toolFileArgument(input);
    EXPECT_TRUE(inAnsi(inputArgument)) << inputArgument.toStdString();
    EXPECT_EQ(contents(inputArgument), "the input");  // the same file

    // An output not there yet: its folder's short form and its own name.
    const QString outputArgument = toolFileArgument(folder + QStringLiteral("/KI00042.wav"));
    EXPECT_TRUE(inAnsi(outputArgument)) << outputArgument.toStdString();
    EXPECT_TRUE(outputArgument.endsWith(QStringLiteral("\\KI00042.wav"))) << outputArgument.toStdString();
    EXPECT_EQ(contents(QFileInfo(outputArgument).path() + QStringLiteral("/marker")), "the folder");

    // A name the code page holds is left alone.
    EXPECT_EQ(toolFileArgument(dir.filePath(QStringLiteral("Müller.wav"))), dir.filePath(QStringLiteral("Müller.wav")));
}
#endif

}  // namespace
