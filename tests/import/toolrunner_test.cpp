#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "import/importerror.h"
#include "import/toolrunner.h"
#include "runfixture.h"

namespace {

class ToolRunnerTest : public ::testing::Test {
protected:
    QString script(const QString& name, const QString& body)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        writeScript(path, body);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(ToolRunnerTest, ArgumentsArriveAsGivenWithoutAShell)
{
    const QStringList args = {QStringLiteral("D:/Vinyl/Funky Break.wav"), QStringLiteral("it's"),
                              QStringLiteral("\"quoted\""), QStringLiteral("$HOME"), QStringLiteral("*"),
                              QStringLiteral("a;b"), QString()};
    const ToolResult result = runTool(script(QStringLiteral("echo"), QStringLiteral("printf '[%s]\\n' \"$@\"\n")), args);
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
    const ToolResult result = runTool(
        script(QStringLiteral("loud"), QStringLiteral("head -c 262144 /dev/zero | tr '\\0' e >&2\n"
                                                      "head -c 262144 /dev/zero | tr '\\0' o\n"
                                                      "head -c 262144 /dev/zero | tr '\\0' e >&2\n")),
        {});
    EXPECT_EQ(result.standardOutput.size(), 262144);
    EXPECT_EQ(result.standardError.size(), 2 * 262144);
}

TEST_F(ToolRunnerTest, StandardInputIsClosed)
{
    const ToolResult result = runTool(script(QStringLiteral("reader"), QStringLiteral("cat\necho done\n")), {});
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
            EXPECT_TRUE(message.contains(QStringLiteral("No such file")) || message.contains(QStringLiteral("denied")))
                << e.what();
        }
    }
}

TEST_F(ToolRunnerTest, FailureLineNamesToolStatusAndLastErrorLine)
{
    const struct {
        const char* body;
        const char* line;
    } cases[] = {
        {"echo fine >&2\nexit 0\n", ""},
        {"echo 'sox WARN first' >&2\necho \"sox FAIL formats: can't open input file \\`x.wav'\" >&2\n"
         "echo >&2\nexit 2\n",
         "sox failed (exit code 2): sox FAIL formats: can't open input file `x.wav'"},
        {"exit 1\n", "sox failed (exit code 1)"},
        {"echo dying >&2\nkill -SEGV $$\n", "sox crashed: dying"},
    };
    const QString program = m_dir.path() + QStringLiteral("/sox");
    for (const auto& c : cases) {
        writeScript(program, QString::fromLatin1(c.body));
        const ToolResult result = runTool(program, {});
        EXPECT_EQ(toolFailureLine(program, result), QString::fromLatin1(c.line)) << c.body;
        EXPECT_EQ(result.failed(), *c.line != '\0') << c.body;
    }
}

// Whatever its first characters, a relative path reaches a tool as a plain file
// name; SoX reads "|", "-", "http:", "https:" and "ftp:" at the start otherwise.
TEST(ToolFileArgument, RelativePathsGetDotSlashAbsoluteOnesStay)
{
    const struct {
        const char* path;
        const char* argument;
    } cases[] = {
        {"|touch PWNED;x.wav", "./|touch PWNED;x.wav"},
        {"-x.wav", "./-x.wav"},
        {"-", "./-"},
        {"http:x.wav", "./http:x.wav"},
        {"ftp:x.wav", "./ftp:x.wav"},
        {":x.wav", "./:x.wav"},  // no resource path for Qt either
        {"Drumloop/DL00012.wav", "./Drumloop/DL00012.wav"},
        {"wave/images/DL00012.wav.png", "./wave/images/DL00012.wav.png"},
        {"./x.wav", "././x.wav"},
        {"/vinyl/|x.wav", "/vinyl/|x.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toolFileArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.argument)) << c.path;
}

}  // namespace
