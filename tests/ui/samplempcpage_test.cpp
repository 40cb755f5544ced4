/*
 * Drives the MPC sample page of TMainForm through its buttons, against a catalogue made in SetUp
 * that has one song and one sample linked to it. Dialogs are replaced by RecordingDialogs, so
 * error reports collect in m_reports and the folder dialog answers with m_chosen. Each test clicks
 * a button and then checks the run log in Memo1, the files written under the target and work
 * folders, the sample row's fields or the ini file. m_folder must be built before m_program and
 * m_work read from it, and C++ member declaration order guarantees this.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "standin.h"
#include "tests/ui/testprogramfolder.h"
#include "ui/mainform.h"
#include "ui_mainform.h"

namespace {

// A catalogue with one song and one sample in a temporary program folder with
// stand-in tools, and a working directory that is current while the test runs.
class SampleMpcPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here stops SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_folder.valid());
        // The renderer's picture path in the log is relative to the working directory, so this
        // folder must exist under m_work for the picture to land at m_work/wave/images.
        QDir().mkpath(m_work + "/wave/images");
        QDir().mkpath(m_folder.root() + "/vinyl");
        // Opening it write-only creates an empty file, and the temporary QFile closes it at the
        // end of the statement. This is the file the convert run is expected to process.
        QFile(m_folder.root() + "/vinyl/Funky Break.wav").open(QIODevice::WriteOnly);
        installStandIn(m_program + "sox/sox", "converter");
        // The window previews what the renderer leaves, so the stand-in leaves a picture.
        installStandIn(m_program + "wave/waveform", "picture-renderer");

        // RecordingDialogs keeps pointers to m_reports and m_chosen, so the form must not outlive
        // them.
        m_form = std::make_unique<TMainForm>(std::make_unique<RecordingDialogs>(&m_reports, &m_chosen));
        Catalogue& c = m_form->catalogue();
        c.SongDbf.append();
        c.SongDbf.setAsString("SongTitle", "Funky Song");
        c.SongDbf.setAsString("BPM", "98");
        c.SongDbf.post();
        c.SampleDbf.append();
        c.SampleDbf.setAsString("SampleTitle", "Funky Break");
        c.SampleDbf.setAsInteger("SampleTypeID", 1);
        c.SampleDbf.setAsInteger("InstrumentTypeID", 8);
        // SongID 0 links the sample to the song posted above, whose BPM of 98 the convert run is
        // expected to copy into the sample row.
        c.SampleDbf.setAsInteger("SongID", 0);
        c.SampleDbf.post();
    }

    void TearDown() override
    {
        // Destroys the form while m_folder still sets the program folder and working directory.
        m_form.reset();
    }

    // Between handlers the files on disk agree in full: a copy opens without its
    // index being rebuilt and passes the check.
    void expectFilesAgreeOnDisk()
    {
        // The files are opened from a copy, so an index rebuild during the open could only touch
        // the copy.
        QTemporaryDir copy;
        // In a void helper, ASSERT returns from the helper only, and the calling test carries on.
        for (const QString& name : {QStringLiteral("Sample2.dbf"), QStringLiteral("Sample2.mdx")})
            ASSERT_TRUE(QFile::copy(m_program + "data/" + name, copy.path() + "/" + name));
        dbf::OpenReport report;
        auto table = dbf::Table::open((copy.path() + "/Sample2.dbf").toStdString(), dbf::OpenMode::ReadOnly, {},
                                      &report);
        // No rebuild means the index file on disk already matched the table, so the handler must
        // have written both.
        EXPECT_FALSE(report.indexRebuilt);
        EXPECT_TRUE(table->check().ok);
    }

    // The memo is split on newlines so that the log can be compared line by line.
    QStringList logLines() const { return m_form->ui()->Memo1->toPlainText().split('\n'); }

    TestProgramFolder m_folder;
    const QString m_program = m_folder.program();
    const QString m_work = m_folder.work();
    QStringList m_reports;
    QString m_chosen;
    std::unique_ptr<TMainForm> m_form;
};

}  // namespace

TEST_F(SampleMpcPage, ConvertButtonWritesTheRunLogTheFilesAndTheRow)
{
    Ui::TMainForm* ui = m_form->ui();
    const QString root = m_folder.root() + "/vinyl";
    const QString target = m_folder.root() + "/mpc";
    QDir().mkpath(target);
    ui->rootDirEdit->setText(root);
    ui->targetDirEdit->setText(target);
    // The expected log starts with "Drumloop", so this text must be cleared by the run.
    ui->Memo1->setPlainText("left over from before");

    ui->ConvertSampleButton->click();

    ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
    // native() gives the platform's separators, which the log shows.
    const QString out = native(target + "/Drumloop/DL00000.wav");
    const QString in = native(root + "/Funky Break.wav");
    // The expected lines are joined and split again, so "rendered\n" becomes "rendered" followed
    // by an empty line, as the memo's split gives it.
    EXPECT_EQ(logLines(), (QStringList{
                              "Drumloop",
                              "Processing " + in + " -> " + out,
                              native(toolFile(m_program + "sox/sox")) + " --norm " + in + " -b 16 " + out + " rate 44100",
                              "",
                              native(toolFile(m_program + "wave/waveform")) + " " + out + " " +
                                  native("wave/images/DL00000.wav.png"),
                              "rendered\n",
                              "Processing finished",
                          }).join('\n').split('\n'));
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_TRUE(QFile::exists(m_work + "/wave/images/DL00000.wav.png"));
    Catalogue& c = m_form->catalogue();
    EXPECT_EQ(c.SampleDbf.asString("File"), out);
    EXPECT_EQ(c.SampleDbf.asString("BPM"), "98");
    EXPECT_EQ(c.SampleDbf.asString("MPC"), "DL00000");
    EXPECT_FALSE(m_form->ISEDIT);
    // Checks the disk files once the convert handler has returned.
    expectFilesAgreeOnDisk();

    // Updates the same row that the convert run filled.
    ui->UpdateSampleButton->click();
    ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
    EXPECT_EQ(logLines().first(), "Drumloop");
    EXPECT_EQ(logLines()[1], "Updating " + in + " -> " + out);
    EXPECT_EQ(logLines().last(), "Update finished");
    EXPECT_FALSE(ui->WaveFormImage->pixmap().isNull()) << "the update run's locate showed the new picture";
}

// A missing converter ends the run with the error report; the folder's closing
// line is written before it, and OK returns to the window.
TEST_F(SampleMpcPage, MissingToolEndsTheRunWithTheErrorReport)
{
    // With the tool file gone, the run must report an error instead of converting.
    QFile::remove(toolFile(m_program + "sox/sox"));
    m_form->ui()->rootDirEdit->setText(m_folder.root() + "/vinyl");
    m_form->ui()->targetDirEdit->setText(m_folder.root() + "/mpc");
    m_form->ui()->ConvertSampleButton->click();
    // Exactly one report: the run ends at the first missing tool.
    ASSERT_EQ(m_reports.size(), 1);
    EXPECT_TRUE(m_reports[0].contains("sox")) << m_reports[0].toStdString();
    EXPECT_EQ(logLines().last(), "Processing finished");
}

// Only a folder chosen in the dialog is stored, at once; cancelling changes nothing.
TEST_F(SampleMpcPage, FolderButtonsStoreTheChosenFolderAtOnce)
{
    Ui::TMainForm* ui = m_form->ui();
    // The dialog answers with m_chosen, which each folder button stores.
    m_chosen = "/music/in";
    ui->SelectRootDirButton->click();
    m_chosen = "/music/out";
    ui->SelectTargetDirButton->click();
    EXPECT_EQ(ui->rootDirEdit->text(), native("/music/in"));
    EXPECT_EQ(ui->targetDirEdit->text(), native("/music/out"));
    QFile ini(m_work + "/MPCTamboro.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // textLines turns \n into CR LF on Windows, matching how the program writes the ini.
    EXPECT_EQ(ini.readAll(), textLines(("[SAMPLES]\nORIG=" + native("/music/in") + "\nMPC=" + native("/music/out") + "\n").toUtf8()));

    // An empty answer counts as a cancelled dialog.
    m_chosen.clear();
    ui->SelectRootDirButton->click();
    EXPECT_EQ(ui->rootDirEdit->text(), native("/music/in"));
}
