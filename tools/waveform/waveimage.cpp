#include "tools/waveform/waveimage.h"

#include <algorithm>
#include <cmath>

int waveRow(float value, int height)
{
    // Zero sits in the middle of the centre row, so low-level noise (dither) keeps a silent
    // stretch one pixel thin; the scale is half the height so that a 16-bit peak of 32767 still
    // reaches the top row, and -1 lands one row beyond the bottom and is held there.
    const float clamped = std::clamp(value, -1.0f, 1.0f);
    const long offset = std::lround(clamped * static_cast<float>(height) / 2.0f);
    return static_cast<int>(std::clamp<long>(height / 2 - offset, 0, height - 1));
}

WaveImage renderWaveform(const std::vector<ColumnPeak>& peaks, int height)
{
    WaveImage image;
    image.width = static_cast<int>(peaks.size());
    image.height = std::max(height, 1);
    image.centre = waveRow(0.0f, image.height);
    image.bars.resize(peaks.size());

    for (int x = 0; x < image.width; ++x) {
        ColumnPeak peak = peaks[x];
        if (peak.isEmpty())
            continue;
        // Reach the previous column's bar, so that a file with few frames per column reads as one
        // connected line instead of scattered dots.
        if (x > 0 && !peaks[x - 1].isEmpty()) {
            peak.low = std::min(peak.low, peaks[x - 1].high);
            peak.high = std::max(peak.high, peaks[x - 1].low);
        }
        image.bars[x].top = waveRow(peak.high, image.height);
        image.bars[x].bottom = waveRow(peak.low, image.height);
    }
    return image;
}
