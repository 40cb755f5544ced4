#pragma once

// The break's waveform with a marker at each cut. Drag a marker to move its cut,
// double-click to add one, right-click a marker to remove it; a click on a slice
// asks for it to be played.

#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

class ChopSession;

class ChopWaveformView final : public QWidget {
    Q_OBJECT

public:
    explicit ChopWaveformView(ChopSession& session, QWidget* parent = nullptr);

    int64_t frameAt(int x) const;
    int xOf(int64_t frame) const;
    // The marker within a few pixels of x, or -1.
    int markerNear(int x) const;

signals:
    void cutsChanged();
    void slicePlayRequested(int hit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void measureColumns();

    ChopSession& m_session;
    std::vector<std::pair<float, float>> m_columns;  // lowest and highest sample under each pixel column
    int m_dragging = -1;
    bool m_moved = false;
};
