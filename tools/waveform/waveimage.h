#pragma once

#include "tools/waveform/columnpeaks.h"

#include <cstdint>
#include <vector>

// The drawn picture, kept as one vertical bar per column rather than as pixels: the PNG writer
// asks for it row by row, so no full pixel buffer is ever touched (start-up of the renderer is
// dominated by page faults).
struct WaveImage {
    enum Colour : std::uint8_t { kBackground = 0, kCentreLine = 1, kWave = 2 };
    static constexpr int kColourCount = 3;

    struct Bar {
        int top = 0;
        int bottom = -1;  // bottom < top: no bar in this column
    };

    int width = 0;
    int height = 0;
    int centre = 0;
    std::vector<Bar> bars;

    Colour at(int x, int y) const
    {
        const Bar& bar = bars[x];
        if (y >= bar.top && y <= bar.bottom)
            return kWave;
        return y == centre ? kCentreLine : kBackground;
    }
};

// The row at which a sample value is drawn: 0 on the centre row (height / 2), full scale on the
// top and bottom rows, values beyond full scale (float files) held at the edge.
int waveRow(float value, int height);

// Draws each column's peaks as a vertical bar, joined to the previous column's bar, over a centre
// line on a dark background; an empty column (no frames reached it) shows only the centre line.
// One column per peak.
WaveImage renderWaveform(const std::vector<ColumnPeak>& peaks, int height);
