/*
 * Tests drive the preview dialog through its named toolbar buttons, find field and page view.
 * ScriptedDialogs answers every file prompt and message box from a shared DialogScript, so no
 * window waits for a user. Each test builds its report with makeReport, which uses a one-column
 * row source and a small inline template. The tests only check results: page count, labels,
 * messages, the current match and zoom factors.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "reports/previewdialog.h"
#include "reports/reportpageview.h"
#include "reports/reporttemplate.h"

namespace {

// The answers the dialog prompts get. ScriptedDialogs keeps a pointer to it, so a test can change
// a field between two clicks and the next prompt sees the new value.
struct DialogScript {
    QString open;
    QString save;
    PreviewDialogs::SaveFormat format = PreviewDialogs::SaveFormat::Pdf;
    QStringList messages;
};

class ScriptedDialogs final : public PreviewDialogs {
public:
    explicit ScriptedDialogs(DialogScript* script) : m_script(script) {}
    QString openFileName(QWidget*) override { return m_script->open; }
    // The format goes back through the out pointer, so saves are PDF until a test sets the
    // script's format to PreparedReport.
    QString saveFileName(QWidget*, SaveFormat* format) override
    {
        *format = m_script->format;
        return m_script->save;
    }
    bool setUpPrinter(QWidget*, QPrinter&) override { return false; }
    // Each message is kept as "title: text", so a test can check both how many came and what they
    // say.
    void showMessage(QWidget*, const QString& title, const QString& text) override
    {
        m_script->messages << title + ": " + text;
    }

private:
    DialogScript* m_script;
};

// One field, MPC, matched without regard to case. The text is "KI" plus the cursor zero-padded to
// five digits, e.g. cursor 42 gives "KI00042". first resets the cursor and next advances it; both
// return whether it is still below the count.
class Rows final : public ReportRows {
public:
    explicit Rows(int count) : m_count(count) {}
    int fieldIndex(const QString& name) const override { return name.compare("MPC", Qt::CaseInsensitive) ? -1 : 0; }
    bool first() override { return (m_at = 0) < m_count; }
    bool next() override { return ++m_at < m_count; }
    QString text(int) const override { return QStringLiteral("KI%1").arg(m_at, 5, 10, QLatin1Char('0')); }

private:
    int m_count;
    int m_at = 0;
};

// A 10 mm data band shows the MPC text of each row, and a footer band shows the page number. The
// row source lives only while prepareReport walks it.
PreparedReport makeReport(int rows)
{
    const ReportTemplate t = parseReportTemplate(
        "<report title=\"Listing\">"
        "<band type=\"data\" height=\"10\"><text width=\"50\" height=\"10\">[MPC]</text></band>"
        "<band type=\"page-footer\" height=\"10\"><text width=\"50\" height=\"10\">Page [PAGE#]</text></band>"
        "</report>",
        "t.lrf");
    Rows source(rows);
    return prepareReport(t, source);
}

// Save writes a PDF a reader opens and a prepared report that Load reads back;
// a file that is not a prepared report gives a message and keeps the pages.
TEST(PreviewDialog, SaveAndLoad)
{
    QTemporaryDir dir;
    DialogScript script;
    PreviewDialog preview(makeReport(60), std::make_unique<ScriptedDialogs>(&script));
    ASSERT_EQ(preview.report().pageCount(), 3);
    EXPECT_EQ(preview.windowTitle(), "Preview - Listing");

    script.save = dir.path() + "/out.pdf";
    preview.findChild<QToolButton*>("saveButton")->click();
    // An empty list means the save raised no message box. On failure the assertion prints the
    // messages joined by "|".
    ASSERT_TRUE(script.messages.isEmpty()) << script.messages.join("|").toStdString();
#ifdef MPC_PDFTOTEXT_PROGRAM
    QProcess reader;
    reader.start(MPC_PDFTOTEXT_PROGRAM, {script.save, "-"});
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    // The first row, the last of 60 rows and the third page's footer must all reach the PDF text.
    EXPECT_TRUE(text.contains("KI00000") && text.contains("KI00059") && text.contains("Page 3")) << text.toStdString();
#endif

    script.save = dir.path() + "/out.mpcreport";
    script.format = PreviewDialogs::SaveFormat::PreparedReport;
    preview.findChild<QToolButton*>("saveButton")->click();
    // The second dialog starts with a one-row, one-page report, so three pages after Load can only
    // come from the saved file.
    PreviewDialog other(makeReport(1), std::make_unique<ScriptedDialogs>(&script));
    script.open = script.save;
    other.findChild<QToolButton*>("loadButton")->click();
    EXPECT_EQ(other.report().pageCount(), 3);
    EXPECT_EQ(other.findChild<QLabel*>("pageLabel")->text(), "Page 1 of 3");

    // Loading the PDF must be refused with exactly one message, and the three pages loaded before
    // stay in place.
    script.open = dir.path() + "/out.pdf";
    other.findChild<QToolButton*>("loadButton")->click();
    ASSERT_EQ(script.messages.size(), 1);
    EXPECT_TRUE(script.messages[0].contains("out.pdf is not a prepared report")) << script.messages[0].toStdString();
    EXPECT_EQ(other.report().pageCount(), 3);
}

// Find highlights a match and steps on with Enter, from page to page.
TEST(PreviewDialog, FindStepsThroughMatches)
{
    DialogScript script;
    PreviewDialog preview(makeReport(60), std::make_unique<ScriptedDialogs>(&script));
    preview.show();
    preview.findChild<QToolButton*>("findButton")->click();
    ASSERT_TRUE(preview.findEdit()->isVisible());
    // The search text is typed in lower case, and the match found is "KI00020", so find ignores
    // case.
    QTest::keyClicks(preview.findEdit(), "ki0002");
    QTest::keyClick(preview.findEdit(), Qt::Key_Return);
    const ReportMatch first = preview.currentMatch();
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(preview.report().itemText(first.page, first.placed, first.item), "KI00020");
    EXPECT_EQ(first.page, 0);
    // Eight more Enters step through KI00021 to KI00028 in row order. The ninth match lies on the
    // second page, and the view must move there with it.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(preview.findEdit(), Qt::Key_Return);
    const ReportMatch ninth = preview.currentMatch();
    EXPECT_EQ(preview.report().itemText(ninth.page, ninth.placed, ninth.item), "KI00028");
    EXPECT_EQ(ninth.page, 1);
    EXPECT_EQ(preview.pageView()->currentPage(), 1) << "the view follows the match";
}

TEST(PreviewDialog, ZoomModes)
{
    // No dialog provider is passed here, since the zoom test opens no prompt.
    PreviewDialog preview(makeReport(5));
    preview.resize(800, 600);
    preview.show();
    ReportPageView* view = preview.pageView();
    view->setZoomFactor(2.0);
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 2.0);
    view->setZoomMode(ReportPageView::ZoomMode::WholePage);
    const double whole = view->zoomFactor();
    view->setZoomMode(ReportPageView::ZoomMode::PageWidth);
    // WholePage must fit both sides of the page and PageWidth only its width, so on a portrait
    // page the width fit gives the larger factor.
    EXPECT_GT(view->zoomFactor(), whole) << "a portrait page is narrower than it is high";
}

}  // namespace
