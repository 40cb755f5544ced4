/*
 * Draws the report's pages in one column inside a scroll area, the vertical scroll bar spanning
 * every page, plus a gap of kGap pixels around and between them. The scale comes from pixelsPerMm:
 * the window's width or whole page in the two fit modes, or a fixed factor of the paper's real
 * size. Zoom changes, resizes and highlights keep or move the page on show through currentPage and
 * showPage. paintEvent draws only the pages that cross the area to repaint, each through
 * drawReportPage, with the current match marked.
 */
#include "reports/reportpageview.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include "reports/reportpainter.h"

namespace {
constexpr int kGap = 12;  // pixels around and between pages
// The zoom range: a tenth to eight times the paper's real size, also for the fit modes.
constexpr double kMinFactor = 0.1;
constexpr double kMaxFactor = 8.0;
}  // namespace

ReportPageView::ReportPageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ReportPageView::setReport(const PreparedReport* report)
{
    m_report = report;
    m_highlight = {};
    m_lastPage = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit currentPageChanged(currentPage());
}

void ReportPageView::setZoomMode(ZoomMode mode)
{
    const int page = currentPage();
    m_mode = mode;
    updateScrollBars();
    showPage(page);
}

void ReportPageView::setZoomFactor(double factor)
{
    const int page = currentPage();
    m_factor = std::clamp(factor, kMinFactor, kMaxFactor);
    m_mode = ZoomMode::Factor;
    updateScrollBars();
    showPage(page);
}

double ReportPageView::zoomFactor() const
{
    // Reports the scale actually in effect, also in the fit modes, so Ctrl+plus zooms on from what
    // is shown. At 96 dpi a viewport 818 pixels wide fits a 210 mm page at (818 - 24) / 210 = 3.78
    // px/mm, a factor of 1.0.
    return pixelsPerMm() / (logicalDpiX() / 25.4);
}

double ReportPageView::pixelsPerMm() const
{
    const double real = logicalDpiX() / 25.4;
    if (!m_report || m_mode == ZoomMode::Factor)
        return real * m_factor;
    const QSizeF paper = m_report->layout.paperSize();
    const double byWidth = (viewport()->width() - 2 * kGap) / paper.width();
    const double byHeight = (viewport()->height() - 2 * kGap) / paper.height();
    const double k = m_mode == ZoomMode::PageWidth ? byWidth : std::min(byWidth, byHeight);
    return std::clamp(k, real * kMinFactor, real * kMaxFactor);
}

QSizeF ReportPageView::pageSizePx() const
{
    return m_report ? m_report->layout.paperSize() * pixelsPerMm() : QSizeF();
}

double ReportPageView::pageTop(int page) const
{
    // Page heights are rounded up, so each page starts on a whole pixel and currentPage and
    // paintEvent use the same stride.
    return kGap + page * (std::ceil(pageSizePx().height()) + kGap);
}

void ReportPageView::updateScrollBars()
{
    if (!m_report) {
        verticalScrollBar()->setRange(0, 0);
        horizontalScrollBar()->setRange(0, 0);
        return;
    }
    const QSizeF page = pageSizePx();
    const double total = pageTop(m_report->pageCount());
    // The range ends where the last page's bottom gap meets the bottom of the view.
    verticalScrollBar()->setRange(0, std::max(0, int(total) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(20, int(page.height() / 20)));
    horizontalScrollBar()->setRange(0, std::max(0, int(page.width()) + 2 * kGap - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

int ReportPageView::currentPage() const
{
    if (!m_report || m_report->pageCount() == 0)
        return -1;
    const double stride = std::ceil(pageSizePx().height()) + kGap;
    // The page under the middle of the view counts. With a 1000 px stride, a 700 px view scrolled
    // to 800 gives (800 + 350) / 1000 = page 1.
    const int page = int((verticalScrollBar()->value() + viewport()->height() / 2.0) / stride);
    return std::clamp(page, 0, m_report->pageCount() - 1);
}

void ReportPageView::showPage(int page)
{
    if (!m_report || page < 0)
        return;
    // Minus the gap, so page 0 shows at scroll value 0 and every other page lands just under the
    // top.
    verticalScrollBar()->setValue(int(pageTop(page)) - kGap);
    viewport()->update();
}

void ReportPageView::setHighlight(const ReportMatch& match)
{
    m_highlight = match;
    if (m_report && match.valid()) {
        // Bring the band of the match into the middle of the view.
        const PlacedBand& band = m_report->pages[size_t(match.page)].bands[size_t(match.placed)];
        const double y = pageTop(match.page) + band.top * pixelsPerMm();
        // Scrolls only when the band's top is above the view or in its bottom 40 pixels, so a
        // match already on show stays put.
        if (y < verticalScrollBar()->value() || y > verticalScrollBar()->value() + viewport()->height() - 40)
            verticalScrollBar()->setValue(int(y - viewport()->height() / 2.0));
    }
    viewport()->update();
}

void ReportPageView::paintEvent(QPaintEvent* event)
{
    if (!m_report || m_report->pageCount() == 0)
        return;
    QPainter painter(viewport());
    const QSizeF size = pageSizePx();
    const double stride = std::ceil(size.height()) + kGap;
    const double k = pixelsPerMm();
    const int scrollY = verticalScrollBar()->value();
    const double left = std::max<double>(kGap, (viewport()->width() - size.width()) / 2.0) - horizontalScrollBar()->value();
    // The first page to draw comes from the area to repaint, and the loop stops at the first page
    // below it.
    const int first = std::max(0, int((scrollY + event->rect().top() - kGap) / stride));
    for (int page = first; page < m_report->pageCount(); ++page) {
        const double top = pageTop(page) - scrollY;
        if (top > event->rect().bottom())
            break;
        const QRectF paper(left, top, size.width(), size.height());
        painter.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 90));
        painter.fillRect(paper, Qt::white);
        painter.save();
        painter.setClipRect(paper);
        painter.translate(paper.topLeft());
        drawReportPage(painter, *m_report, page, k, &m_highlight);
        painter.restore();
    }
}

void ReportPageView::resizeEvent(QResizeEvent* event)
{
    const int page = currentPage();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    // In Factor mode the scale does not change with the window, so the scroll position is kept; in
    // the fit modes the page on show before the resize is shown again, except page 0.
    if (m_mode != ZoomMode::Factor && page > 0)
        showPage(page);
}

void ReportPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    const int page = currentPage();
    // setReport resets m_lastPage to -1, so the first scroll after it always announces the page.
    if (page != m_lastPage) {
        m_lastPage = page;
        emit currentPageChanged(page);
    }
}

void ReportPageView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        setZoomFactor(zoomFactor() * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}
