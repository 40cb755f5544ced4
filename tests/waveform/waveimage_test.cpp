/*
 * Checks how sample values map to pixel rows and how column peaks are drawn, using both hand-made
 * peaks and peaks that ColumnPeaks folds out of a sample stream. picture() turns each image into
 * rows of text, so an expected picture can be read column by column.
 */
#include "tools/waveform/columnpeaks.h"
#include "tools/waveform/waveimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// One text row per pixel row: '.' background, '-' centre line, '#' wave.
std::vector<std::string> picture(const WaveImage& image)
{
    std::vector<std::string> rows;
    for (int y = 0; y < image.height; ++y) {
        std::string row;
        for (int x = 0; x < image.width; ++x)
            row += ".-#"[image.at(x, y)];
        rows.push_back(row);
    }
    return rows;
}

// Builds a peak from explicit bounds; the default ColumnPeak is the empty one, with low above
// high.
ColumnPeak peak(float low, float high)
{
    ColumnPeak p;
    p.low = low;
    p.high = high;
    return p;
}

TEST(WaveRow, MapsFullScaleToTheEdgesAndClampsBeyond)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Full scale +1 lands on row 0 and -1 on the last row, 0 on height/2 (104 of 208, 4 of 9, 0 of
    // 1). Values just under full scale still reach the edges, tiny values stay on the centre row,
    // and anything beyond ±1, infinities included, is clamped to the edges.
    const struct {
        float value;
        int height;
        int row;
    } cases[] = {
        {1.0f, 208, 0},       {-1.0f, 208, 207},  {0.0f, 208, 104}, {0.999969f, 208, 0}, {-0.999969f, 208, 207},
        {0.004f, 208, 104},   {-0.004f, 208, 104}, {0.5f, 208, 52},  {1.5f, 208, 0},      {-kInf, 208, 207},
        {kInf, 208, 0},       {0.0f, 9, 4},        {0.5f, 9, 2},     {-0.5f, 9, 6},       {1.0f, 9, 0},
        {-1.0f, 9, 8},        {0.0f, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(waveRow(c.value, c.height), c.row) << c.value << " at height " << c.height;
}

TEST(RenderWaveform, DrawsSilenceFlatFullScaleEdgeToEdgeAndJoinsNeighbours)
{
    // Columns in order: silence, full scale, half scale, an empty peak, a peak wholly above
    // centre, one wholly below, and a flat full-scale one.
    const std::vector<ColumnPeak> peaks = {peak(0, 0),        peak(-1, 1),      peak(-0.5f, 0.5f), ColumnPeak{},
                                           peak(0.25f, 0.5f), peak(-1, -0.75f), peak(1, 1)};
    // Silence draws one pixel on the centre row, and the empty column shows only the centre line.
    // Columns 5 and 6 are stretched, up to row 3 and down to row 7, to meet the nearer edge of the
    // column on their left. The centre line shows only where no wave covers it.
    const std::vector<std::string> expected = {
        ".#....#",
        ".#....#",
        ".##.#.#",
        ".##.###",
        "###--##",
        ".##..##",
        ".##..##",
        ".#...##",
        ".#...#.",
    };
    EXPECT_EQ(picture(renderWaveform(peaks, 9)), expected);
}

TEST(RenderWaveform, FullScaleSquareWaveFillsEveryColumn)
{
    std::vector<float> square;
    // 2000 frames alternating between +1 and -1 give each of 548 columns three or four frames, so
    // every column holds both extremes and must span the full height.
    for (int i = 0; i < 2000; ++i)
        square.push_back(i % 2 ? 1.0f : -1.0f);
    ColumnPeaks peaks(548, 1, 2000);
    peaks.add(square.data(), square.size());
    const WaveImage image = renderWaveform(peaks.finish(), 208);
    ASSERT_EQ(image.width, 548);
    ASSERT_EQ(image.height, 208);
    for (int x = 0; x < image.width; x += 37)
        for (int y : {0, 104, 207})
            EXPECT_EQ(image.at(x, y), WaveImage::kWave) << x << "," << y;
}

} // namespace
