#pragma once

#include "tools/waveform/columnpeaks.h"

#include <cstdint>
#include <vector>

// One palette index per pixel, rows from top to bottom.
struct WaveImage {
    enum Colour : std::uint8_t { kBackground = 0, kCentreLine = 1, kWave = 2 };
    static constexpr int kColourCount = 3;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The row at which a sample value is drawn: 0 on the centre row (height / 2), full scale on the
// top and bottom rows, values beyond full scale (float files) held at the edge.
int waveRow(float value, int height);

// Draws each column's peaks as a vertical bar, joined to the previous column's bar, over a centre
// line on a dark background; an empty column (no frames reached it) shows only the centre line.
// One column per peak.
WaveImage renderWaveform(const std::vector<ColumnPeak>& peaks, int height);
