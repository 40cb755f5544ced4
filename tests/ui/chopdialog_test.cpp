/*
 * Drives the chop dialog and the window's Chop button against a catalogue built in SetUp, where a
 * synthesised break is written as a WAV file and catalogued as a sample. Each test builds a
 * ChopDialog on that sample and reads its cuts and hits through the dialog's widgets and its
 * session. The tests replace the dialog's player and the form's execChopDialog hook with lambdas,
 * so nothing blocks or plays sound. They then check the labels, the OK button, and the rows the
 * catalogue and grid hold. The test that writes new rows needs SoX and skips when MPC_SOX_PROGRAM
 * is not defined.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "breaks/chopsession.h"
#include "chop/audio.h"
#include "standin.h"
#include "tests/chop/breakcorpus.h"
#include "tests/ui/testprogramfolder.h"
#include "tests/ui/windowface.h"
#include "ui/chopdialog.h"
#include "ui/chopwaveformview.h"
#include "ui/mainform.h"
#include "ui_mainform.h"

namespace {

// The window on a catalogue of one record, one song without a BPM and one
// converted two-bar break at 100 BPM; SoX converts, a stand-in draws.
class ChopDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.valid());
#ifdef MPC_SOX_PROGRAM
        // The conversion program is installed only when the build defines MPC_SOX_PROGRAM; the
        // test that catalogues hits skips without it.
        installRealTool(QStringLiteral(MPC_SOX_PROGRAM), m_folder.program() + "sox/sox");
#endif
        installStandIn(m_folder.program() + "wave/waveform", "picture-renderer");
        QDir().mkpath(m_folder.work() + "/wave/images");
        // The form reports through RecordingDialogs into m_reports and m_chosen, so tests can
        // assert that no error report was raised.
        m_form = std::make_unique<TMainForm>(std::make_unique<RecordingDialogs>(&m_reports, &m_chosen));
        Catalogue& c = m_form->catalogue();
        c.DiskDbf.append();
        c.DiskDbf.setAsString("DiskTitle", "Blue Moods");
        c.DiskDbf.post();
        c.SongDbf.append();
        c.SongDbf.setAsString("SongTitle", "Night Walk");
        // The song points at record ID 0 and the sample at song ID 0, the IDs of the first rows
        // appended in each table.
        c.SongDbf.setAsInteger("DiskID", 0);
        c.SongDbf.post();
        corpus::Recipe recipe;
        // The tempo label is expected to read "100.0 BPM" and the new rows' BPM field "100.0",
        // both from this value; the fixed seed keeps the synthesised onsets the same on every run.
        recipe.bpm = 100;
        recipe.seed = 5;
        m_break = corpus::synthesiseBreak(corpus::synthesisedDrums(), recipe);
        const QString file = m_folder.root() + "/Break.wav";
        // writeWav16 takes a std::string path, so the name is converted with Qt's local file
        // encoding first.
        chop::writeWav16(QFile::encodeName(file).toStdString(), m_break.audio);
        c.SampleDbf.append();
        c.SampleDbf.setAsString("SampleTitle", "Funky Break");
        c.SampleDbf.setAsInteger("SampleTypeID", 1);
        c.SampleDbf.setAsInteger("InstrumentTypeID", 8);
        c.SampleDbf.setAsInteger("SongID", 0);
        c.SampleDbf.setAsString("File", file);
        c.SampleDbf.post();
        // The window's target folder and the one dialog() passes are the same path, and the folder
        // is created so chopped files have somewhere to go.
        m_form->ui()->targetDirEdit->setText(m_folder.root() + "/target");
        QDir().mkpath(m_folder.root() + "/target");
    }
    // Resetting here destroys the window while the folder, reports and break it may use still
    // exist.
    void TearDown() override { m_form.reset(); }

    // Each call builds a fresh dialog on catalogueBreak(c, 0), so every test starts from the
    // dialog's initial slider and slices settings.
    std::unique_ptr<ChopDialog> dialog()
    {
        Catalogue& c = m_form->catalogue();
        return std::make_unique<ChopDialog>(c, catalogueBreak(c, 0), m_folder.root() + "/target");
    }

    TestProgramFolder m_folder;
    QStringList m_reports;
    QString m_chosen;
    std::unique_ptr<TMainForm> m_form;
    // Holds the synthesised audio and its true onset times, which the first test compares with the
    // dialog's cuts.
    corpus::Break m_break;
};

}  // namespace

// The slider and the slices box move the markers at once; the tempo shows.
TEST_F(ChopDialogTest, MarkersFollowTheSensitivityAndTheSlices)
{
    auto d = dialog();
    EXPECT_EQ(d->tempoLabel->text(), "100.0 BPM");
    // The cut count at the slider's starting value, kept to check that sensitivity 0 yields no
    // more cuts than that.
    const std::size_t atHalf = d->session().cuts().size();
    EXPECT_GE(corpus::fMeasure(m_break.onsets,
                               [&] {
                                   std::vector<double> t;
                                   for (int64_t cut : d->session().cuts())
                                       t.push_back(double(cut) / 44100);
                                   return t;
                               }()),
              0.9);
    d->sensitivitySlider->setValue(0);
    EXPECT_LE(d->session().cuts().size(), atHalf);
    // A slice count overrides onset detection: exactly 8 evenly placed cuts, and the slider is
    // disabled because it no longer applies.
    d->slicesBox->setValue(8);
    EXPECT_EQ(d->session().cuts().size(), 8u);
    EXPECT_FALSE(d->sensitivitySlider->isEnabled());
    EXPECT_EQ(d->hitsLabel->text(), "8 hits");
    d->slicesBox->setValue(0);
    EXPECT_TRUE(d->sensitivitySlider->isEnabled());
}

// The box offers onsets (0) or 2-64 even slices: the arrows step over 1, a typed
// 1 is not taken, "off" means onsets.
TEST_F(ChopDialogTest, SlicesBoxNeverTakesOne)
{
    auto d = dialog();
    QSpinBox* box = d->slicesBox;
    // Stepping up from 0 lands on 2, and stepping down from 2 returns to 0, so 1 is never reached
    // by the arrows.
    box->stepBy(1);
    EXPECT_EQ(box->value(), 2);
    box->stepBy(-1);
    EXPECT_EQ(box->value(), 0);
    EXPECT_TRUE(d->sensitivitySlider->isEnabled());

    // Replaces the spin box's text through its inner line edit and presses Return, as a user
    // typing would.
    const auto type = [&](const QString& text) {
        auto* edit = box->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    box->setValue(8);
    // The rejected 1 leaves both the box and the session at 8 slices.
    type("1");
    EXPECT_EQ(box->value(), 8);
    EXPECT_EQ(d->session().cuts().size(), 8u);
    type("12");
    EXPECT_EQ(box->value(), 12);
    type("off");
    EXPECT_EQ(box->value(), 0);
    EXPECT_TRUE(d->sensitivitySlider->isEnabled());
}

// Double-click adds a marker, right-click removes one, a drag moves it, a click
// on a slice plays that slice and returns at once.
TEST_F(ChopDialogTest, MarkersAreAddedRemovedDraggedAndSlicesPlayed)
{
    auto d = dialog();
    // Four even slices give four cuts, so indexes 1 to 3 exist for the clicks below.
    d->slicesBox->setValue(4);
    d->show();
    ChopWaveformView* view = d->waveform;
    // xOf and frameAt map between frames and pixels of the laid-out view, so the window must be
    // exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    const auto xOfCut = [&](std::size_t i) { return view->xOf(d->session().cuts()[i]); };

    // The midpoint between cuts 1 and 2 puts the new cut at index 2 in the sorted list; the
    // 100-frame tolerance allows for one pixel spanning many frames.
    const int between = (xOfCut(1) + xOfCut(2)) / 2;
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(between, view->height() / 2));
    ASSERT_EQ(d->session().cuts().size(), 5u);
    EXPECT_NEAR(double(d->session().cuts()[2]), double(view->frameAt(between)), 100);
    EXPECT_EQ(d->hitsLabel->text(), "5 hits");

    // Right-clicking on cut 2, the marker just added, brings the count back to four.
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(xOfCut(2), 10));
    ASSERT_EQ(d->session().cuts().size(), 4u);

    // A 20-pixel drag of cut 1 should leave it within 2 pixels of the release point, allowing for
    // rounding through frames.
    const int from = xOfCut(1);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(from, 10));
    QTest::mouseMove(view, QPoint(from + 20, 10));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(from + 20, 10));
    EXPECT_NEAR(xOfCut(1), from + 20, 2);

    std::vector<std::pair<int64_t, int64_t>> played;
    // The recording player stores start and length instead of playing, so the click returns at
    // once.
    d->player = [&](const QString&, int64_t start, int64_t length) { played.emplace_back(start, length); };
    // A click between cuts 2 and 3 falls in the third slice, so it must play hits[2]'s start and
    // length.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint((xOfCut(2) + xOfCut(3)) / 2, 10));
    ASSERT_EQ(played.size(), 1u);
    const std::vector<chop::Hit> hits = d->session().hits();
    EXPECT_EQ(played[0], std::make_pair(hits[2].start, hits[2].length));

    // One cut left: nothing to catalogue.
    while (d->session().cuts().size() > 1)
        QTest::mouseClick(view, Qt::RightButton, {}, QPoint(xOfCut(0), 10));
    // The loop right-clicks cut 0 until one cut remains; with a single cut OK stays disabled.
    EXPECT_FALSE(d->buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

// OK catalogues the hits and the grid shows the new rows; Cancel changes nothing.
// The dialog the window opens wears the window's face, not the platform's.
TEST_F(ChopDialogTest, TheDialogWearsTheWindowsFace)
{
    // The window is shown so windowFace can read the look it actually wears.
    m_form->show();
    const WindowFace face = windowFace(m_form->ui());
    bool shown = false;
    // The hook runs in place of the modal loop: it shows the dialog, lets pending events apply its
    // style, compares it with the window's, and returns false as Cancel would.
    m_form->execChopDialog = [&](ChopDialog& d) {
        d.show();
        QApplication::processEvents();
        expectDialogInWindowFace(&d, face);
        shown = true;
        return false;
    };
    m_form->findChild<QPushButton*>("ChopSampleButton")->click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join('\n').toStdString();
}

// Cancel, then OK with four slices, through the same Chop button; the row counts trace the result:
// 1 sample plus 4 hits gives 5.
TEST_F(ChopDialogTest, OkCataloguesTheHitsAndCancelChangesNothing)
{
#ifndef MPC_SOX_PROGRAM
    // GTEST_SKIP returns from the test body, so nothing below runs without SoX.
    GTEST_SKIP() << "no SoX to convert with";
#endif
    Catalogue& c = m_form->catalogue();
    auto* chop = m_form->findChild<QPushButton*>("ChopSampleButton");
    ASSERT_NE(chop, nullptr);
    EXPECT_EQ(chop->text(), "Chop…");

    // A false return acts as Cancel, leaving only the original sample.
    m_form->execChopDialog = [](ChopDialog&) { return false; };
    chop->click();
    EXPECT_EQ(c.SampleDbf.recordCount(), 1);

    // Four slices are set before returning true, so OK catalogues four new rows, and the grid
    // model must show all five.
    m_form->execChopDialog = [](ChopDialog& d) {
        d.slicesBox->setValue(4);
        return true;
    };
    chop->click();
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join('\n').toStdString();
    EXPECT_EQ(c.SampleDbf.recordCount(), 5);
    EXPECT_EQ(m_form->ui()->DBGrid1->model()->rowCount(), 5);
    // The last row is the fourth hit, titled from the source title plus a two-digit number; its
    // file must exist, and it carries the break's tempo.
    c.SampleDbf.last();
    EXPECT_EQ(c.SampleDbf.asString("SampleTitle"), "Funky Break 04");
    EXPECT_TRUE(QFile::exists(c.SampleDbf.asString("File")));
    EXPECT_EQ(c.SampleDbf.asString("BPM"), "100.0");
}
