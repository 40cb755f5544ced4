/*
 * Builds the modal preview around a ReportPageView: a tool bar with the zoom menu and buttons, a
 * hidden find bar, and the view, which keeps a pointer to the report the dialog owns. File
 * choices, the printer set-up and messages all go through the PreviewDialogs object, which falls
 * back to the Qt dialogs when none is given. Load, save and print run inside reportErrors, so a
 * failure ends in a message and the dialog stays open. The current find match lives in m_match;
 * the view draws it and scrolls to it, and a new report or a new query clears it.
 */
#include "reports/previewdialog.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>

#include <exception>

#include "reports/reporterror.h"
#include "reports/reportpageview.h"
#include "reports/reportpainter.h"

namespace {

// Also compared with the filter the save dialog returns, so this text picks the format and must
// match the offered filter exactly.
const QString kPdfFilter = QStringLiteral("PDF file (*.pdf)");
const QString kPreparedFilter = QStringLiteral("Prepared report (*.mpcreport)");

const char* const kHelpText =
    "Zoom: the whole page, the page width or a fixed size (also Ctrl + mouse wheel, Ctrl + plus and minus).\n"
    "Load: open a prepared report saved before.\n"
    "Save: write the report as a PDF file, or as a prepared report to load again later.\n"
    "Print: choose a printer and the pages to print.\n"
    "Find: search the texts of the report; Enter or F3 goes to the next match, Shift+F3 to the previous.\n"
    "Page Up, Page Down, Home and End move through the pages. Exit or Escape closes the preview.";

// Gives every tool-bar button the same text-only look and a minimum width of 64 pixels; the object
// name lets tests find the button.
QToolButton* toolButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumWidth(64);
    return button;
}

}  // namespace

QString QtPreviewDialogs::openFileName(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Load report"), QString(),
                                        kPreparedFilter + QStringLiteral(";;All files (*)"));
}

QString QtPreviewDialogs::saveFileName(QWidget* parent, SaveFormat* format)
{
    QString filter = kPdfFilter;
    QString name = QFileDialog::getSaveFileName(parent, QStringLiteral("Save report"), QString(),
                                                kPdfFilter + QStringLiteral(";;") + kPreparedFilter, &filter);
    // A cancelled dialog returns an empty name, and `format` is left untouched.
    if (name.isEmpty())
        return name;
    const bool prepared = filter == kPreparedFilter;
    *format = prepared ? SaveFormat::PreparedReport : SaveFormat::Pdf;
    const QString suffix = prepared ? QStringLiteral(".mpcreport") : QStringLiteral(".pdf");
    // A suffix is added only when the name has no dot at all: "list" saved with the PDF filter
    // becomes "list.pdf", while "list.old" is kept as typed.
    if (!name.endsWith(suffix, Qt::CaseInsensitive) && !name.contains(QLatin1Char('.')))
        name += suffix;
    return name;
}

bool QtPreviewDialogs::setUpPrinter(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
    // Lets the user pick pages; printReport has already set the offered range to 1 through the
    // page count.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
}

void QtPreviewDialogs::showMessage(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

PreviewDialog::PreviewDialog(PreparedReport report, std::unique_ptr<PreviewDialogs> dialogs, QWidget* parent)
    : QDialog(parent), m_dialogs(std::move(dialogs))
{
    // A null argument means the real Qt dialogs; tests pass their own so that no modal dialog
    // opens.
    if (!m_dialogs)
        m_dialogs = std::make_unique<QtPreviewDialogs>();
    setModal(true);
    resize(900, 720);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);

    auto* zoom = toolButton(this, QStringLiteral("zoomButton"), QStringLiteral("Zoom"));
    auto* zoomMenu = new QMenu(zoom);
    // These lambdas read m_view only when triggered, and m_view is created further down, before
    // the dialog can show the menu.
    zoomMenu->addAction(QStringLiteral("Whole page"), this,
                        [this] { m_view->setZoomMode(ReportPageView::ZoomMode::WholePage); });
    zoomMenu->addAction(QStringLiteral("Page width"), this,
                        [this] { m_view->setZoomMode(ReportPageView::ZoomMode::PageWidth); });
    for (int percent : {50, 75, 100, 150, 200})
        zoomMenu->addAction(QStringLiteral("%1%").arg(percent), this,
                            [this, percent] { m_view->setZoomFactor(percent / 100.0); });
    zoom->setMenu(zoomMenu);
    zoom->setPopupMode(QToolButton::InstantPopup);

    struct Button {
        const char* name;
        const char* text;
        void (PreviewDialog::*action)();
    };
    // Each entry binds a button to a member function; the click lambda below calls it through the
    // member pointer.
    const Button buttons[] = {
        {"loadButton", "Load", &PreviewDialog::loadReport},   {"saveButton", "Save", &PreviewDialog::saveReport},
        {"printButton", "Print", &PreviewDialog::printReport}, {"findButton", "Find", &PreviewDialog::showFind},
        {"helpButton", "Help", &PreviewDialog::showHelp},
    };
    bar->addWidget(zoom);
    for (const Button& b : buttons) {
        QToolButton* button = toolButton(this, QLatin1String(b.name), QLatin1String(b.text));
        connect(button, &QToolButton::clicked, this, [this, action = b.action] { (this->*action)(); });
        bar->addWidget(button);
    }
    QToolButton* exit = toolButton(this, QStringLiteral("exitButton"), QStringLiteral("Exit"));
    connect(exit, &QToolButton::clicked, this, &QDialog::accept);
    bar->addWidget(exit);
    bar->addStretch();
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    bar->addWidget(m_pageLabel);

    m_findBar = new QWidget(this);
    auto* find = new QHBoxLayout(m_findBar);
    find->setContentsMargins(0, 0, 0, 0);
    find->addWidget(new QLabel(QStringLiteral("Find:"), m_findBar));
    m_findEdit = new QLineEdit(m_findBar);
    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    find->addWidget(m_findEdit, 1);
    auto* previous = new QPushButton(QStringLiteral("Previous"), m_findBar);
    auto* next = new QPushButton(QStringLiteral("Next"), m_findBar);
    // Inside a QDialog, auto-default push buttons take Enter, which would fire a button on top of
    // returnPressed; turning it off leaves Enter to the line edit alone.
    previous->setAutoDefault(false);
    next->setAutoDefault(false);
    find->addWidget(previous);
    find->addWidget(next);
    m_findStatus = new QLabel(m_findBar);
    find->addWidget(m_findStatus);
    connect(next, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findNext(true); });
    // A changed query drops the old match, so the next search starts from an invalid match rather
    // than the old one's place, and the old "Not found" or page note goes away.
    connect(m_findEdit, &QLineEdit::textChanged, this, [this] {
        m_match = {};
        m_findStatus->clear();
    });
    m_findBar->hide();
    layout->addWidget(m_findBar);

    m_view = new ReportPageView(this);
    m_view->setObjectName(QStringLiteral("pageView"));
    layout->addWidget(m_view, 1);
    connect(m_view, &ReportPageView::currentPageChanged, this, &PreviewDialog::updatePageLabel);

    // Must come after m_view exists, since setReport hands the view a pointer and reads its
    // current page.
    setReport(std::move(report));
    m_view->setFocus();
}

PreviewDialog::~PreviewDialog() = default;

void PreviewDialog::setReport(PreparedReport report)
{
    // The view keeps a pointer to m_report, so the report is moved into the member and the view is
    // handed its address again. The old match is cleared because its page and band indices belong
    // to the old report.
    m_report = std::move(report);
    m_match = {};
    const QString title = m_report.layout.title;
    setWindowTitle(title.isEmpty() ? QStringLiteral("Preview") : QStringLiteral("Preview - ") + title);
    m_view->setReport(&m_report);
    updatePageLabel(m_view->currentPage());
}

void PreviewDialog::updatePageLabel(int page)
{
    // currentPage() is -1 for a report without pages, so such a report reads "Page 0 of 0".
    m_pageLabel->setText(QStringLiteral("Page %1 of %2").arg(page + 1).arg(m_report.pageCount()));
}

template <typename Body>
void PreviewDialog::reportErrors(const QString& action, Body body)
{
    // Errors end here: none may cross the event loop of the modal preview.
    try {
        // ReportError derives from std::runtime_error, so the handler below catches it; the action
        // names the message box.
        body();
    } catch (const std::exception& e) {
        m_dialogs->showMessage(this, action, QString::fromUtf8(e.what()));
    }
}

void PreviewDialog::loadReport()
{
    const QString name = m_dialogs->openFileName(this);
    if (name.isEmpty())
        return;
    // loadPreparedReport runs before setReport, so a file that fails to load throws first and the
    // report on show stays as it was.
    reportErrors(QStringLiteral("Load report"), [&] { setReport(loadPreparedReport(name)); });
}

void PreviewDialog::saveReport()
{
    // Starts at Pdf so that `format` has a defined value whatever the dialogs implementation
    // leaves in it.
    PreviewDialogs::SaveFormat format = PreviewDialogs::SaveFormat::Pdf;
    const QString name = m_dialogs->saveFileName(this, &format);
    if (name.isEmpty())
        return;
    reportErrors(QStringLiteral("Save report"), [&] {
        if (format == PreviewDialogs::SaveFormat::Pdf)
            writeReportPdf(m_report, name);
        else
            savePreparedReport(m_report, name);
    });
}

void PreviewDialog::printReport()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(reportPageLayout(m_report));
    // Full-page painting puts the origin at the paper's corner, matching the zero-margin layout
    // that reportPageLayout returns.
    printer.setFullPage(true);
    printer.setDocName(m_report.layout.title);
    printer.setFromTo(1, m_report.pageCount());
    if (!m_dialogs->setUpPrinter(this, printer))
        return;
    reportErrors(QStringLiteral("Print"), [&] { printTo(printer); });
}

void PreviewDialog::printTo(QPrinter& printer)
{
    // Set again here because printTo is public and may get a printer that printReport never
    // prepared.
    printer.setPageLayout(reportPageLayout(m_report));
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("The printer %1 cannot be used").arg(printer.printerName()));
    const bool range = printer.printRange() == QPrinter::PageRange;
    // A chosen range is passed 1-based, e.g. pages 3 to 5 of 10 draw indices 2 to 4; otherwise 0
    // and 0, which paintReportPages reads as every page.
    paintReportPages(printer, painter, m_report, range ? printer.fromPage() : 0, range ? printer.toPage() : 0);
    painter.end();
}

void PreviewDialog::showFind()
{
    m_findBar->show();
    m_findEdit->setFocus();
    m_findEdit->selectAll();
}

void PreviewDialog::findNext(bool forward)
{
    const QString query = m_findEdit->text();
    if (query.isEmpty())
        return;
    const ReportMatch match = m_report.find(query, m_match, forward);
    // On a miss m_match keeps the previous hit, so the highlight stays where it was and the next
    // search still starts from there.
    if (!match.valid()) {
        m_findStatus->setText(QStringLiteral("Not found"));
    } else {
        m_findStatus->setText(QStringLiteral("Page %1").arg(match.page + 1));
        m_match = match;
    }
    m_view->setHighlight(m_match);
}

void PreviewDialog::showHelp()
{
    m_dialogs->showMessage(this, QStringLiteral("Preview help"), QString::fromLatin1(kHelpText));
}

void PreviewDialog::keyPressEvent(QKeyEvent* event)
{
    // F3 is checked first: with an empty query it opens the find bar, and with a query it
    // searches, backwards when Shift is held.
    if (event->key() == Qt::Key_F3) {
        if (m_findEdit->text().isEmpty())
            showFind();
        else
            findNext(!(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        showFind();
        return;
    }
    // Escape only closes the find bar when it is shown; otherwise it falls through to QDialog,
    // which closes the preview.
    if (event->key() == Qt::Key_Escape && m_findBar->isVisible()) {
        m_findBar->hide();
        m_view->setFocus();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // Equal is accepted as well, since on many keyboards plus is the shifted equals key. 1.25
        // and 0.8 undo each other, so one step in and one out returns to the same factor.
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
            m_view->setZoomFactor(m_view->zoomFactor() * 1.25);
            return;
        }
        if (event->key() == Qt::Key_Minus) {
            m_view->setZoomFactor(m_view->zoomFactor() * 0.8);
            return;
        }
    }
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        // With no pages End asks for page -1, which showPage ignores.
        m_view->showPage(event->key() == Qt::Key_Home ? 0 : m_report.pageCount() - 1);
        return;
    }
    QDialog::keyPressEvent(event);
}
