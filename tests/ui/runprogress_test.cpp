#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>

#include "runlog/runlog.h"
#include "runlog/runprogress.h"
#include "standin.h"
#include "tests/ui/testprogramfolder.h"
#include "ui/mainform.h"
#include "ui/mpckitspage.h"
#include "ui/windowrunprogress.h"
#include "ui_mainform.h"
#include "ui_mpckitspage.h"
#include "wavbytes.h"

// Long runs show their progress and stop between two files on Cancel: every file
// finished by then is catalogued, none is half done, and the log says how far the
// run got.

namespace {

std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The user's Cancel, pressed while the run works on its `files`-th file: the
// run learns of it at its next step.
class CancelAfter final : public RunProgress {
public:
    explicit CancelAfter(int files) : m_files(files) {}
    void step(int done, int total, const std::string&) override
    {
        m_done = done;
        totals.push_back(total);
    }
    bool cancelled() override { return m_done >= m_files; }

    std::vector<int> totals;

private:
    int m_files;
    int m_done = 0;
};

class RunProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.valid());
        QDir().mkpath(m_folder.work() + "/wave/images");
        installStandIn(m_folder.program() + "sox/sox", "converter");
        installStandIn(m_folder.program() + "wave/waveform", "picture-renderer");
        m_form = std::make_unique<TMainForm>(std::make_unique<RecordingDialogs>(&m_reports, &m_chosen));
        m_form->makeRunProgress = [this](const QString&) {
            return std::make_unique<Forward>(m_progress);
        };
        Catalogue& c = m_form->catalogue();
        c.SongDbf.append();
        c.SongDbf.setAsString("SongTitle", "Night Walk");
        c.SongDbf.setAsString("BPM", "98");
        c.SongDbf.post();
        // Eight catalogued takes, five in the root and three in a sub-folder.
        QDir().mkpath(root() + "/more");
        QDir().mkpath(target());
        for (int take = 1; take <= kTakes; ++take) {
            const QString title = QStringLiteral("Take %1").arg(take);
            const QString wav = root() + (take > 5 ? "/more/" : "/") + title + ".wav";
            wavbytes::writeWav(fsPath(wav));
            c.SampleDbf.append();
            c.SampleDbf.setAsString("SampleTitle", title);
            c.SampleDbf.setAsInteger("SampleTypeID", 1);
            c.SampleDbf.setAsInteger("InstrumentTypeID", 1);
            c.SampleDbf.setAsInteger("SongID", 0);
            c.SampleDbf.post();
        }
        c.SampleDbf.first();
    }
    void TearDown() override { m_form.reset(); }

    // The window owns the progress it makes; this one passes on to the test's.
    class Forward final : public RunProgress {
    public:
        explicit Forward(RunProgress*& to) : m_to(to) {}
        void step(int done, int total, const std::string& current) override
        {
            if (m_to)
                m_to->step(done, total, current);
        }
        bool cancelled() override { return m_to && m_to->cancelled(); }

    private:
        RunProgress*& m_to;
    };

    QString root() const { return m_folder.root() + "/vinyl"; }
    QString target() const { return m_folder.root() + "/mpc"; }
    QStringList logLines() const { return m_form->ui()->Memo1->toPlainText().split('\n'); }

    // The rows whose File names a converted copy, and the copies in the target.
    QStringList catalogued()
    {
        QStringList files;
        Dataset& samples = m_form->catalogue().SampleDbf;
        for (samples.first(); !samples.eof(); samples.next()) {
            if (!samples.asString("File").isEmpty())
                files << QDir::fromNativeSeparators(samples.asString("File"));
        }
        files.sort();
        return files;
    }
    QStringList converted() const
    {
        QStringList files;
        for (QDirIterator it(target(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        files.sort();
        return files;
    }

    static constexpr int kTakes = 8;
    TestProgramFolder m_folder;
    QStringList m_reports;
    QString m_chosen;
    RunProgress* m_progress = nullptr;
    std::unique_ptr<TMainForm> m_form;
};

}  // namespace

// Cancelled after its third file, the convert run stops between two files: the
// files it finished are converted and their rows name them, no other file is, the
// open folders log their closing lines and the last line says how far it got.
TEST_F(RunProgressTest, AConvertRunCancelledAfterItsThirdFileKeepsWhatItFinished)
{
    CancelAfter cancel(3);
    m_progress = &cancel;
    m_form->ui()->rootDirEdit->setText(root());
    m_form->ui()->targetDirEdit->setText(target());
    m_form->ui()->ConvertSampleButton->click();
    ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();

    ASSERT_FALSE(cancel.totals.empty());
    EXPECT_EQ(cancel.totals.front(), kTakes) << "the files below the root are counted first";
    const QStringList lines = logLines();
    const qsizetype done = lines.filter(QRegularExpression("^Processing .* -> ")).size();
    // The files whose tools were already under way beside the third are finished too.
    EXPECT_GE(done, 3);
    EXPECT_LT(done, kTakes);
    EXPECT_EQ(lines.last().toStdString(), runStoppedLine(int(done), kTakes).toStdString());
    EXPECT_EQ(lines[lines.size() - 2].toStdString(), "Processing finished");
    EXPECT_EQ(converted().size(), done) << lines.join('\n').toStdString();
    EXPECT_EQ(catalogued().join('\n').toStdString(), converted().join('\n').toStdString());

    // The next run goes through the whole tree.
    m_progress = nullptr;
    m_form->ui()->ConvertSampleButton->click();
    EXPECT_EQ(logLines().last().toStdString(), "Processing finished");
    EXPECT_EQ(converted().size(), kTakes);
    EXPECT_EQ(catalogued().join('\n').toStdString(), converted().join('\n').toStdString());
}

TEST_F(RunProgressTest, AnUpdateRunCancelledAfterItsThirdFileSaysHowFarItGot)
{
    m_form->ui()->rootDirEdit->setText(root());
    m_form->ui()->targetDirEdit->setText(target());
    m_form->ui()->ConvertSampleButton->click();
    CancelAfter cancel(3);
    m_progress = &cancel;
    m_form->ui()->UpdateSampleButton->click();
    ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
    const QStringList lines = logLines();
    const qsizetype done = lines.filter(QRegularExpression("^Updating .* -> ")).size();
    EXPECT_GE(done, 3);
    EXPECT_LT(done, kTakes);
    EXPECT_EQ(lines.last().toStdString(), runStoppedLine(int(done), kTakes).toStdString());
    EXPECT_EQ(lines[lines.size() - 2].toStdString(), "Update finished");
}

// The kit stops between two copies; the program being filled is written with the
// pads copied so far, with its credits, so every WAV in the kit is played by a pad.
TEST_F(RunProgressTest, AKitCancelledAfterItsThirdFileIsAWholeSmallerKit)
{
    m_form->ui()->rootDirEdit->setText(root());
    m_form->ui()->targetDirEdit->setText(target());
    m_form->ui()->ConvertSampleButton->click();
    ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();

    CancelAfter cancel(3);
    m_progress = &cancel;
    MpcKitsPage& page = *m_form->mpcKitsPage();
    const QString kit = m_folder.root() + "/Kit";
    page.ui()->KitFolderEdit->setText(kit);
    page.ui()->BuildKitButton->click();
    ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
    const QStringList memo = page.ui()->MpcKitsMemo->toPlainText().split('\n');
    EXPECT_EQ(memo.last().toStdString(), runStoppedLine(3, kTakes).toStdString()) << memo.join('\n').toStdString();
    EXPECT_EQ(QDir(kit).entryList({"*.wav"}, QDir::Files).size(), 3);
    EXPECT_EQ(QDir(kit).entryList({"*.pgm"}, QDir::Files), QStringList{"Kit01.pgm"});
    EXPECT_EQ(QDir(kit).entryList({"*.credits.csv"}, QDir::Files), QStringList{"Kit01.credits.csv"});
    EXPECT_GE(memo.indexOf(QRegularExpression("^Kit01.pgm: 3 samples on pads A01 \\(1\\) to A03 \\(3\\).*")), 0)
        << memo.join('\n').toStdString();
}

// The sample report's walk stops on Cancel: no preview, no error report.
TEST_F(RunProgressTest, ACancelledSampleReportOpensNoPreview)
{
    QFile::copy(QStringLiteral(MPC_SOURCE_DIR "/reports/SampleReport.lrf"), m_folder.work() + "/SampleReport.lrf");
    int previews = 0;
    m_form->showSampleReportPreview = [&](PreparedReport&) { ++previews; };
    CancelAfter cancel(3);
    m_progress = &cancel;
    m_form->ui()->GenerateSampleReportButton->click();
    EXPECT_EQ(previews, 0);
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
    EXPECT_EQ(cancel.totals.front(), kTakes);

    m_progress = nullptr;
    m_form->ui()->GenerateSampleReportButton->click();
    EXPECT_EQ(previews, 1);
}

// The window's progress: nothing for a short run; then Qt's modal progress dialog
// with the files done of the files found, the current file and Cancel.
TEST(WindowRunProgress, ShowsAfterAWhileAndTakesCancel)
{
    QWidget window;
    window.show();
    {
        WindowRunProgress quick(&window);
        quick.step(0, 5, "a.wav");
        EXPECT_EQ(quick.dialog(), nullptr) << "a run that ends at once shows nothing";
    }
    const int before = WindowRunProgress::showAfterMs;
    WindowRunProgress::showAfterMs = 0;
    WindowRunProgress progress(&window);
    progress.step(2, 5, "/vinyl/Take 3.wav");
    WindowRunProgress::showAfterMs = before;
    QProgressDialog* dialog = progress.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->value(), 2);
    EXPECT_EQ(dialog->maximum(), 5);
    EXPECT_EQ(dialog->labelText(), "2 of 5 files\n/vinyl/Take 3.wav");
    EXPECT_FALSE(progress.cancelled());
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(progress.cancelled());
}
