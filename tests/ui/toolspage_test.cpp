/*
 * Tests the Tools page of TMainForm (TabSheet1): its layout and keyboard order, the program report
 * that lists a chosen folder's files against the catalogue, and the sample report built from
 * SampleReport.lrf in the working directory. SetUp posts one disk, one song linked to it and three
 * samples linked to the song, and then leaves the samples on the first row. Most tests replace
 * m_form->showSampleReportPreview with a lambda that records the prepared report, so no dialog
 * opens. The last test opens the real preview and closes it from a zero timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "reports/previewdialog.h"
#include "ui/datasource.h"
#include "ui/dbgrid.h"
#include "ui/errorreport.h"
#include "tests/ui/testprogramfolder.h"
#include "ui/mainform.h"
#include "ui_mainform.h"

namespace {

// A catalogue of one record, one song and three samples (KI00000 "Kick A",
// SN00001 "Snare B", KI00002 "Kick C") in a temporary program folder, and a
// working directory, current while the test runs, that holds no template yet.
class ToolsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.valid());

        m_form = std::make_unique<TMainForm>(std::make_unique<RecordingDialogs>(&m_reports, &m_chosen));
        Catalogue& c = m_form->catalogue();
        c.DiskDbf.append();
        c.DiskDbf.setAsString("DiskTitle", "Blue Moods");
        c.DiskDbf.setAsString("Artist", "The Quartet");
        c.DiskDbf.post();
        c.SongDbf.append();
        c.SongDbf.setAsString("SongTitle", "Night Walk");
        // DiskID 0 links the song to the disk above, whose title and artist the program report
        // prints.
        c.SongDbf.setAsInteger("DiskID", 0);
        c.SongDbf.post();
        for (const char* title : {"Kick A", "Snare B", "Kick C"}) {
            c.SampleDbf.append();
            c.SampleDbf.setAsString("SampleTitle", title);
            c.SampleDbf.setAsInteger("SampleTypeID", 1);
            c.SampleDbf.setAsInteger("InstrumentTypeID", QString(title).startsWith("Kick") ? 1 : 2);
            // Each sample points to the song, so a report line can show "Song: Night Walk".
            c.SampleDbf.setAsInteger("SongID", 0);
            c.SampleDbf.post();
        }
        // Starting on "Kick A" lets tests tell whether a handler moved the cursor.
        c.SampleDbf.first();
    }

    void TearDown() override
    {
        m_form.reset();
    }

    // An empty text copies the repository's template. Any other text is written as the template.
    void installTemplate(const QByteArray& text = {})
    {
        // QFile::copy does not overwrite an existing file, so the old template is removed first.
        QFile::remove(m_work + "/SampleReport.lrf");
        if (text.isEmpty()) {
            // MPC_SOURCE_DIR must be a string literal, because it is joined to the path by literal
            // concatenation.
            ASSERT_TRUE(QFile::copy(MPC_SOURCE_DIR "/reports/SampleReport.lrf", m_work + "/SampleReport.lrf"));
            return;
        }
        QFile file(m_work + "/SampleReport.lrf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope at the end of the function.
        file.write(text);
    }

    Ui::TMainForm* ui() { return m_form->ui(); }
    Dataset& samples() { return m_form->catalogue().SampleDbf; }

    TestProgramFolder m_folder;
    const QString m_program = m_folder.program();
    const QString m_work = m_folder.work();
    QStringList m_reports;
    QString m_chosen;
    std::unique_ptr<TMainForm> m_form;
};

TEST_F(ToolsPage, ControlsGeometryFontAndKeyboardOrder)
{
    struct Control {
        QWidget* widget;
        QRect geometry;
        const char* caption;
    } controls[] = {
        {ui()->Image9, {0, 0, 824, 465}, nullptr},
        {ui()->GenerateSampleReportButton, {0, 24, 816, 73}, "Generate Sample Report"},
        {ui()->ProgramDirEdit, {0, 168, 648, 23}, ""},
        {ui()->Button7, {661, 168, 155, 25}, "Select Program Directory"},
        {ui()->GenerateProgramReportButton, {0, 200, 819, 88}, "Generate Program Report"},
        {ui()->ProgramReportMemo, {0, 304, 816, 138}, ""},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->parentWidget(), ui()->TabSheet1);
        EXPECT_EQ(c.widget->geometry(), c.geometry);
        // qobject_cast gives null for the picture, the edit and the memo, so only buttons have
        // their caption checked.
        if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(button->text(), c.caption);
        }
    }
    EXPECT_TRUE(ui()->ProgramDirEdit->text().isEmpty());
    EXPECT_TRUE(ui()->ProgramReportMemo->toPlainText().isEmpty());
    EXPECT_EQ(ui()->MainPageControl->tabText(ui()->MainPageControl->indexOf(ui()->TabSheet1)), "Tools");

    // Polishing applies the style sheet, so the font read below is the one used.
    ui()->ProgramReportMemo->ensurePolished();
    // QFontInfo reports the font actually matched, not the one requested.
    const QFontInfo font(ui()->ProgramReportMemo->font());
    EXPECT_TRUE(font.fixedPitch()) << font.family().toStdString();
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(ui()->ProgramReportMemo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // Tab walks the page in its keyboard order.
    m_form->show();
    ui()->MainPageControl->setCurrentWidget(ui()->TabSheet1);
    const QList<QWidget*> order{ui()->GenerateSampleReportButton, ui()->Button7, ui()->ProgramDirEdit,
                                ui()->GenerateProgramReportButton, ui()->ProgramReportMemo};
    // Checks consecutive pairs: five widgets give four steps.
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        // Skips widgets outside the list that cannot take focus, such as the picture. The skip
        // stops at any focusable stray, so a stray between two listed widgets fails the check.
        while (next && !order.contains(next) && next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << i;
    }
}

TEST_F(ToolsPage, ProgramReportAppendsBlocksBelowEachOther)
{
    const QString folder = m_folder.root() + "/Beat1";
    QDir().mkpath(folder);
    // An empty file whose name the report is expected to match to a sample row.
    QFile(folder + "/KI00002.wav").open(QIODevice::WriteOnly);

    // An empty answer is a cancelled dialog.
    m_chosen.clear();
    ui()->Button7->click();
    EXPECT_TRUE(ui()->ProgramDirEdit->text().isEmpty()) << "cancel changes nothing";
    m_chosen = folder;
    ui()->Button7->click();
    EXPECT_EQ(ui()->ProgramDirEdit->text(), native(folder));

    ui()->GenerateProgramReportButton->click();
    // A second click appends a second block instead of replacing the first, so the memo holds the
    // block twice, joined by a newline.
    ui()->GenerateProgramReportButton->click();
    ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
    const QString block = "Reporting: " + native(folder) +
                          "\nMPC: KI00002   DiskTitle: Blue Moods   Artist: The Quartet   Song: Night Walk";
    EXPECT_EQ(ui()->ProgramReportMemo->toPlainText(), block + "\n" + block);
    // The report leaves the samples on the row it reported.
    EXPECT_EQ(samples().asString("MPC"), "KI00002");
}

// The template is read at every click: missing, malformed, then good.
TEST_F(ToolsPage, SampleReportReadsTheTemplateAtEveryClick)
{
    std::vector<QStringList> previews;
    // Replaces the preview. For every page, it collects the text of item 1 in each data band.
    m_form->showSampleReportPreview = [&](PreparedReport& report) {
        QStringList titles;
        for (int p = 0; p < report.pageCount(); ++p) {
            const PreparedPage& page = report.pages[size_t(p)];
            for (size_t b = 0; b < page.bands.size(); ++b) {
                if (report.layout.bands[size_t(page.bands[b].band)].kind == BandKind::Data)
                    titles << report.itemText(p, int(b), 1);
            }
        }
        previews.push_back(titles);
    };

    ui()->GenerateSampleReportButton->click();
    // Two identical reports show the template is looked up at each click, not cached.
    ui()->GenerateSampleReportButton->click();
    const QString missing = errorReportText("Error while loading report: File not found (SampleReport.lrf)");
    EXPECT_EQ(m_reports, (QStringList{missing, missing}));
    EXPECT_EQ(samples().asString("SampleTitle"), "Kick A") << "the table is not walked";

    m_reports.clear();
    installTemplate("<report>\n<band type=\"data\" height=\"5\">\n<text width=\"9\" height=\"5\">[Tempo]</text>\n"
                    "</band></report>");
    ui()->GenerateSampleReportButton->click();
    ASSERT_EQ(m_reports.size(), 1);
    EXPECT_TRUE(m_reports[0].startsWith("SampleReport.lrf, line 3: the data set SampleFrDBDataSet has no field "
                                        "\"Tempo\"")) << m_reports[0].toStdString();
    // A failed load opens no preview.
    EXPECT_TRUE(previews.empty());

    m_reports.clear();
    installTemplate();
    // The filter hides "Snare B", so the walk should see only the two Kick rows.
    samples().setFilter(R"(SampleTitle = "Kick*")");
    samples().setFiltered(true);
    ui()->GenerateSampleReportButton->click();
    ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0], (QStringList{"Kick A", "Kick C"}));
    // The walk is not undone, so the cursor stays on the last filtered row.
    EXPECT_EQ(samples().asString("SampleTitle"), "Kick C") << "the walk ends on the last row the filter shows";
}

// The walks of the two reports keep the bound controls still: the Samples grid
// and edits hear of the walk once, at its end, and then show the row where it
// stopped (before the preview opens).
TEST_F(ToolsPage, ReportWalksKeepTheControlsStillAndShowWhereTheyStopped)
{
    installTemplate();
    const QString folder = m_folder.root() + "/Beat1";
    QDir().mkpath(folder);
    for (const char* name : {"KI00000.wav", "SN00001.wav", "KI00002.wav"})
        QFile(folder + "/" + name).open(QIODevice::WriteOnly);
    ui()->ProgramDirEdit->setText(folder);

    int moves = 0;
    SourceLink counter;
    // Counts the record notifications that the samples dataset sends to its links.
    counter.onRecord = [&] { ++moves; };
    counter.attach(&samples());
    QString shownAtPreview;
    // Reads the title edit when the preview is reached, to check that controls were updated before
    // it opened.
    m_form->showSampleReportPreview = [&](PreparedReport&) { shownAtPreview = ui()->DBEdit5->text(); };

    const struct {
        const char* name;
        QPushButton* button;
        const char* lastTitle;
    } walks[] = {
        {"sample report", ui()->GenerateSampleReportButton, "Kick C"},
        {"program report", ui()->GenerateProgramReportButton, nullptr},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.name);
        // Each walk starts from the first row, so where it ends shows that it moved.
        samples().first();
        moves = 0;
        walk.button->click();
        ASSERT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
        // At most one notification: the walk keeps the controls still until it ends.
        EXPECT_LE(moves, 1);
        // The program report's last row is not fixed here, so the edits are compared with wherever
        // the samples ended.
        const QString last = walk.lastTitle ? QString(walk.lastTitle) : samples().asString("SampleTitle");
        EXPECT_EQ(samples().asString("SampleTitle"), last);
        EXPECT_EQ(ui()->DBEdit5->text(), last);
        // recNo is 1-based and grid rows are 0-based: recNo 3 is row 2.
        EXPECT_EQ(ui()->DBGrid1->currentIndex().row(), samples().recNo() - 1);
    }
    // Only the sample report reaches the preview, and it ends on "Kick C".
    EXPECT_EQ(shownAtPreview, "Kick C");
    EXPECT_FALSE(samples().controlsDisabled());
}

// The real preview: modal, captioned with the report's title, with its seven
// buttons; the handler returns once it is closed.
TEST_F(ToolsPage, PreviewOpensModallyWithItsCaptionAndButtons)
{
    installTemplate();
    QString caption;
    bool modal = false;
    QStringList buttons;
    // A zero timer fires inside the preview's own event loop, while click() below is still blocked
    // in the modal dialog.
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<PreviewDialog*>(QApplication::activeModalWidget());
        // Without a modal preview nothing is recorded, and the expectations below fail.
        if (!preview)
            return;
        caption = preview->windowTitle();
        modal = preview->isModal();
        for (const char* name : {"zoomButton", "loadButton", "saveButton", "printButton", "findButton", "helpButton",
                                 "exitButton"}) {
            // A button missing by name leaves a gap, so the caption list no longer matches.
            if (auto* button = preview->findChild<QToolButton*>(name))
                buttons << button->text();
        }
        // Closing the dialog ends its event loop, and the click below returns.
        preview->findChild<QToolButton*>("exitButton")->click();
    });
    ui()->GenerateSampleReportButton->click();
    EXPECT_EQ(caption, "Preview - Sample Report");
    EXPECT_TRUE(modal);
    EXPECT_EQ(buttons, (QStringList{"Zoom", "Load", "Save", "Print", "Find", "Help", "Exit"}));
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join("|").toStdString();
    // No modal widget should be left once the handler returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
