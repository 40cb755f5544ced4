/*
 * Draws the session's mono samples as one low-to-high line per pixel column, shades every other
 * hit, and marks each cut with a numbered line. Mouse input moves, adds and removes cuts in the
 * session and asks for slices to be played. frameAt and xOf convert between pixels and frames
 * across the widget's width, and markerNear uses them for hit-testing. The column peaks are
 * measured only on resize, so they reflect the samples as they stood then.
 */
#include "ui/chopwaveformview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "breaks/chopsession.h"

namespace {
constexpr int kGrip = 4;  // pixels either side of a marker that take hold of it
}

ChopWaveformView::ChopWaveformView(ChopSession& session, QWidget* parent) : QWidget(parent), m_session(session)
{
    setMinimumSize(400, 160);
    setMouseTracking(true);
    setToolTip(tr("Drag a marker to move a cut, double-click to add one, right-click a marker to remove it; "
                  "click a slice to hear it"));
}

int64_t ChopWaveformView::frameAt(int x) const
{
    const int64_t frames = int64_t(m_session.mono().size());
    if (width() <= 1)
        return 0;
    // x 0 maps to frame 0 and the last pixel to the frame count. Example: at width 401 with 800
    // frames, x 200 gives frame 400. The clamp keeps a drag outside the widget in range.
    return std::clamp<int64_t>(int64_t(std::llround(double(x) * double(frames) / double(width() - 1))), 0, frames);
}

int ChopWaveformView::xOf(int64_t frame) const
{
    // The count is held at least 1 so an empty break does not divide by zero.
    const double frames = double(std::max<std::size_t>(1, m_session.mono().size()));
    return int(std::lround(double(frame) * double(width() - 1) / frames));
}

int ChopWaveformView::markerNear(int x) const
{
    const std::vector<int64_t>& cuts = m_session.cuts();
    int best = -1;
    // Only markers within kGrip pixels can win. On a tie the first cut is kept, because the test
    // is strict.
    int bestDistance = kGrip + 1;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const int distance = std::abs(xOf(cuts[i]) - x);
        if (distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

void ChopWaveformView::measureColumns()
{
    const std::vector<float>& mono = m_session.mono();
    // Every column starts at 0, so each drawn line reaches the centre row.
    m_columns.assign(std::size_t(std::max(1, width())), {0.0f, 0.0f});
    for (std::size_t i = 0; i < mono.size(); ++i) {
        // Sample i falls in column i * columns / samples. Example: 1000 samples over 400 columns
        // put sample 999 in column 399.
        auto& [low, high] = m_columns[std::min(m_columns.size() - 1, i * m_columns.size() / mono.size())];
        low = std::min(low, mono[i]);
        high = std::max(high, mono[i]);
    }
}

void ChopWaveformView::resizeEvent(QResizeEvent* event)
{
    measureColumns();
    QWidget::resizeEvent(event);
}

void ChopWaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 20, 20));
    const int middle = height() / 2;
    // Full scale stops 2 pixels short of the top and bottom edges.
    const double scale = (height() - 4) / 2.0;
    // Every other slice shaded, so the hits stand apart.
    const std::vector<chop::Hit> hits = m_session.hits();
    for (std::size_t i = 0; i < hits.size(); i += 2)
        painter.fillRect(QRect(QPoint(xOf(hits[i].start), 0), QPoint(xOf(hits[i].start + hits[i].length), height())),
                         QColor(40, 48, 40));
    painter.setPen(QColor(0, 200, 0));
    for (std::size_t x = 0; x < m_columns.size(); ++x)
        painter.drawLine(int(x), middle - int(m_columns[x].second * scale), int(x), middle - int(m_columns[x].first * scale));
    painter.setPen(QPen(QColor(255, 200, 0), 1));
    const std::vector<int64_t>& cuts = m_session.cuts();
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const int x = xOf(cuts[i]);
        painter.drawLine(x, 0, x, height());
        // Markers are numbered from 1.
        painter.drawText(x + 2, 12, QString::number(i + 1));
    }
}

void ChopWaveformView::mousePressEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    const int marker = markerNear(x);
    if (event->button() == Qt::RightButton) {
        if (marker >= 0) {
            m_session.removeCut(std::size_t(marker));
            update();
            emit cutsChanged();
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // A left press starts a drag only on a marker; elsewhere m_dragging is -1. m_moved tells a
        // drag from a click at release.
        m_dragging = marker;
        m_moved = false;
    }
}

void ChopWaveformView::mouseMoveEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    setCursor(m_dragging >= 0 || markerNear(x) >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (m_dragging < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // The cut follows the mouse on each move, while cutsChanged waits for the release so the
    // dialog refreshes once.
    m_session.moveCut(std::size_t(m_dragging), frameAt(x));
    m_moved = true;
    update();
}

void ChopWaveformView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press on a marker without any movement counts as a click and may play the slice under it.
    const bool dragged = m_dragging >= 0 && m_moved;
    m_dragging = -1;
    if (dragged) {
        emit cutsChanged();
        return;
    }
    const int hit = m_session.hitAt(frameAt(int(event->position().x())));
    if (hit >= 0)
        emit slicePlayRequested(hit);
}

void ChopWaveformView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click within grip of a marker adds nothing, so no two cuts are placed within a few
    // pixels this way.
    if (event->button() != Qt::LeftButton || markerNear(int(event->position().x())) >= 0)
        return;
    m_session.addCut(frameAt(int(event->position().x())));
    update();
    emit cutsChanged();
}
