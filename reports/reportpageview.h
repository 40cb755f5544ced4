#pragma once

// The pages of a prepared report one below the other, drawn as they scroll into
// view (only the visible ones), at a zoom that fits the width, the whole page or
// a fixed factor. Nothing is rendered ahead, so a report of thousands of pages
// opens at once.

#include <QAbstractScrollArea>

#include "reports/preparedreport.h"

class ReportPageView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class ZoomMode { PageWidth, WholePage, Factor };

    explicit ReportPageView(QWidget* parent = nullptr);

    void setReport(const PreparedReport* report);  // not owned; null shows nothing
    void setZoomMode(ZoomMode mode);
    void setZoomFactor(double factor);  // 1.0: the paper's real size on the screen
    ZoomMode zoomMode() const { return m_mode; }
    double zoomFactor() const;          // the factor in effect
    void setHighlight(const ReportMatch& match);  // shows it and scrolls to it
    int currentPage() const;            // 0-based: the page at the middle of the view
    void showPage(int page);

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double pixelsPerMm() const;
    QSizeF pageSizePx() const;
    double pageTop(int page) const;
    void updateScrollBars();

    const PreparedReport* m_report = nullptr;
    ZoomMode m_mode = ZoomMode::PageWidth;
    double m_factor = 1.0;
    ReportMatch m_highlight;
    int m_lastPage = -1;
};
