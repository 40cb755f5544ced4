/*
 * Runs the sample-report and program-report command functions against a new catalogue in a
 * temporary program folder, and checks their exit codes and messages. The fixture's run helper
 * captures each command's standard output in m_out and its error output in m_err. Each assertion
 * therefore reads only what the latest call wrote. Exit code 0 is success, 1 is a report that
 * failed to load and 2 is a malformed command line.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "app/reportcommands.h"

namespace {

// The headless commands on a new catalogue in a temporary program folder.
class ReportCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // createMissingTables is given this data subfolder, so it is made first; ASSERT_TRUE stops
        // the test if the folder cannot be made.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("data"));
        setProgramFolder(m_dir.path() + "/");
        startup::createMissingTables(m_dir.path() + "/data");
    }
    // Clearing the program folder keeps the temporary path, which is deleted with m_dir, from
    // reaching later tests.
    void TearDown() override { setProgramFolder(QString()); }

    int run(int (*command)(const QStringList&, QTextStream&, QTextStream&), const QStringList& args)
    {
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out);
        QTextStream err(&m_err);
        const int code = command(args, out, err);
        // Flushing moves the buffered text into m_out and m_err before the caller compares them;
        // without it they could be empty or partial.
        out.flush();
        err.flush();
        return code;
    }

    QTemporaryDir m_dir;
    QString m_out;
    QString m_err;
};

TEST_F(ReportCommands, CommandLinesAndErrors)
{
    const QString pdf = m_dir.path() + "/out.pdf";
    const QString lrf = QStringLiteral(MPC_SOURCE_DIR "/reports/SampleReport.lrf");
    EXPECT_EQ(run(runSampleReportCommand, {"--template", lrf, pdf}), 0) << m_err.toStdString();
    EXPECT_EQ(m_out, "Sample report written to " + pdf + ": 1 page\n");
    EXPECT_TRUE(QFile(pdf).size() > 0);

    EXPECT_EQ(run(runSampleReportCommand, {"--template", m_dir.path() + "/none.lrf", pdf}), 1);
    EXPECT_EQ(m_err, "mpctamboro-cli sample-report: Error while loading report: File not found (" + m_dir.path() +
                         "/none.lrf)\n");
    // Code 2 is returned for an empty argument list, for two output paths and for a --template
    // with no file after it.
    EXPECT_EQ(run(runSampleReportCommand, {}), 2);
    EXPECT_EQ(run(runSampleReportCommand, {pdf, "second.pdf"}), 2);
    EXPECT_EQ(run(runSampleReportCommand, {"--template"}), 2);

    EXPECT_EQ(run(runProgramReportCommand, {m_dir.path() + "/data"}), 0) << m_err.toStdString();
    EXPECT_EQ(m_out, "Reporting: " + m_dir.path() + "/data\n");
    EXPECT_EQ(run(runProgramReportCommand, {}), 2);
}

}  // namespace
