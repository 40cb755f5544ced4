/*
 * Tests ColumnPeaks, which folds interleaved float samples into one low/high pair per picture
 * column. The helper foldAll feeds a buffer to add in chunks of a chosen size, stops once
 * isComplete reports the declared length reached, and then calls finish for the per-column result.
 * nonZeroColumns and samePeaks turn that result into values a test can compare. The cases check
 * where a single spike lands for many frame and column counts, that channels are kept apart, that
 * NaN samples are skipped, and how short input, no input and an undeclared length (kUnknownFrames
 * or 0) behave.
 */
#include "tools/waveform/columnpeaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// frames is the length declared to the constructor and may differ from the buffer; chunkFrames 0
// means one add call for the whole buffer. For example, 10 frames in chunks of 7 give add calls of
// 7 and then 3 frames.
std::vector<ColumnPeak> foldAll(const std::vector<float>& samples, int columns, int channels, std::int64_t frames,
                                std::size_t chunkFrames = 0)
{
    ColumnPeaks peaks(columns, channels, frames);
    // The integer division drops trailing floats that do not make a whole frame.
    const std::size_t total = samples.size() / channels;
    if (chunkFrames == 0)
        chunkFrames = std::max<std::size_t>(total, 1);
    // Because the loop checks isComplete, frames past the declared length are never added.
    for (std::size_t first = 0; first < total && !peaks.isComplete(); first += chunkFrames)
        peaks.add(samples.data() + first * channels, std::min(chunkFrames, total - first));
    return peaks.finish();
}

// Lists the indices of columns that got frames and whose low or high is not exactly zero; on the
// all-zero buffers used here, these are the columns a spike reached.
std::vector<int> nonZeroColumns(const std::vector<ColumnPeak>& peaks)
{
    std::vector<int> columns;
    for (std::size_t c = 0; c < peaks.size(); ++c)
        if (!peaks[c].isEmpty() && (peaks[c].low != 0.0f || peaks[c].high != 0.0f))
            columns.push_back(static_cast<int>(c));
    return columns;
}

// Equal only when both vectors have the same length and each pair agrees on emptiness; low and
// high are compared only for columns that are not empty.
bool samePeaks(const std::vector<ColumnPeak>& a, const std::vector<ColumnPeak>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ColumnPeak& x, const ColumnPeak& y) {
        return x.isEmpty() == y.isEmpty() && (x.isEmpty() || (x.low == y.low && x.high == y.high));
    });
}

// One mono buffer of `frames` zeros with 0.75 at spikeAt, and the columns expected to show it.
struct SpikeCase {
    std::int64_t frames;
    int columns;
    std::int64_t spikeAt;
    std::vector<int> expectedColumns;
};

class SpikeColumn : public ::testing::TestWithParam<SpikeCase> {};

// With 1000 frames and 10 columns, column 1 starts at frame 100, so a spike at 100 lands in column
// 1 and one at 99 in column 0. With 1001 frames and 7 columns, 1*1001/7 = 143 starts column 1.
// With 3 frames and 10 columns, columns 4, 5 and 6 all start at frame 1 (12/10, 15/10, 18/10), so
// all three show the spike.
TEST_P(SpikeColumn, LandsInTheColumnsThatCoverItsFrame)
{
    const SpikeCase& c = GetParam();
    std::vector<float> samples(c.frames, 0.0f);
    samples[c.spikeAt] = 0.75f;
    // Each case runs as one whole chunk and in chunks of 1, 7 and 64 frames, so the result must
    // not depend on how add calls split the stream.
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
        const auto peaks = foldAll(samples, c.columns, 1, c.frames, chunk);
        EXPECT_EQ(nonZeroColumns(peaks), c.expectedColumns) << "chunk " << chunk;
        for (const ColumnPeak& peak : peaks)
            EXPECT_FALSE(peak.isEmpty()) << "every column of a known length gets frames";
    }
}

// Column c covers frames [c*N/W, (c+1)*N/W), and at least frame c*N/W when N < W.
INSTANTIATE_TEST_SUITE_P(Cases, SpikeColumn,
                         ::testing::Values(SpikeCase{1000, 10, 0, {0}}, SpikeCase{1000, 10, 999, {9}},
                                           SpikeCase{1000, 10, 100, {1}}, SpikeCase{1000, 10, 99, {0}},
                                           SpikeCase{1001, 7, 143, {1}}, SpikeCase{1001, 7, 142, {0}},
                                           SpikeCase{548 * 3 + 1, 548, 548 * 3, {547}},
                                           SpikeCase{3, 10, 1, {4, 5, 6}}, SpikeCase{1, 5, 0, {0, 1, 2, 3, 4}}));

// Ten frames over five columns give two frames per column, so frame 5 falls in column 2. Since
// left and right are folded separately rather than summed, every column reads low -0.5 and high
// 0.5; a sum would give 0 everywhere. Column 2 reads high 1.0.
TEST(ColumnPeaks, ChannelsAreNotMixedSoOppositeChannelsDoNotCancel)
{
    // Left +0.5, right -0.5 on every frame; a spike of 1.0 only in the right channel of frame 5.
    std::vector<float> stereo;
    for (int frame = 0; frame < 10; ++frame) {
        stereo.push_back(0.5f);
        stereo.push_back(frame == 5 ? 1.0f : -0.5f);
    }
    // Chunks of 3 frames cut across the 2-frame columns, so a column's low and high must carry
    // over between add calls.
    const auto peaks = foldAll(stereo, 5, 2, 10, 3);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(peaks[c].low, -0.5f);
        EXPECT_EQ(peaks[c].high, c == 2 ? 1.0f : 0.5f) << "column " << c;
    }
}

// Column 0 gets frames 0 and 1 and keeps only 0.25. Column 1 gets two NaN frames and still counts
// as empty.
TEST(ColumnPeaks, NanSamplesAreSkipped)
{
    const std::vector<float> samples = {NAN, 0.25f, NAN, NAN};
    const auto peaks = foldAll(samples, 2, 1, 4);
    EXPECT_EQ(peaks[0].low, 0.25f);
    EXPECT_EQ(peaks[0].high, 0.25f);
    EXPECT_TRUE(peaks[1].isEmpty());
}

// 400 declared frames over 4 columns give 100 frames each. Adding 200 frames reaches only columns
// 0 and 1, and finish leaves columns 2 and 3 empty.
TEST(ColumnPeaks, FramesShortOfTheDeclaredLengthLeaveTheLastColumnsEmpty)
{
    ColumnPeaks peaks(4, 1, 400);
    const std::vector<float> half(200, 0.5f);
    peaks.add(half.data(), half.size());
    EXPECT_FALSE(peaks.isComplete());
    const auto result = peaks.finish();
    EXPECT_FALSE(result[1].isEmpty());
    EXPECT_TRUE(result[2].isEmpty());
    EXPECT_TRUE(result[3].isEmpty());
}

// Exactly the declared 8 frames make isComplete true, which is what lets foldAll stop feeding.
TEST(ColumnPeaks, CompleteOnceTheDeclaredLengthIsReached)
{
    ColumnPeaks peaks(4, 1, 8);
    const std::vector<float> samples(8, 0.5f);
    peaks.add(samples.data(), 8);
    EXPECT_TRUE(peaks.isComplete());
}

// A stream without a declared length (or one that declares 0 frames) gives the same picture as
// the known length wherever the column grid works out exactly.
TEST(ColumnPeaks, UnknownLengthMatchesKnownLengthOnExactGrids)
{
    // The samples are a sine whose amplitude grows with i/frames, so neighbouring columns differ
    // and a shifted column boundary would change some peak.
    constexpr int kColumns = 10;
    for (std::int64_t frames : {std::int64_t{3}, std::int64_t{10}, std::int64_t{40}, std::int64_t{160}}) {
        std::vector<float> samples(frames);
        for (std::int64_t i = 0; i < frames; ++i)
            samples[i] = std::sin(static_cast<float>(i) * 0.37f) * static_cast<float>(i) / frames;
        // Chunks of 7 frames do not line up with the 10 columns, so all three runs also cross
        // column boundaries inside one add.
        const auto known = foldAll(samples, kColumns, 1, frames, 7);
        EXPECT_TRUE(samePeaks(foldAll(samples, kColumns, 1, ColumnPeaks::kUnknownFrames, 7), known)) << frames;
        EXPECT_TRUE(samePeaks(foldAll(samples, kColumns, 1, 0, 7), known)) << frames;
    }
}

TEST(ColumnPeaks, UnknownLengthSpansTheWholeWidthWithSpikesNearTheirPlace)
{
    // Spikes at the first, middle and last frame must show in column 0, within two columns of 274,
    // and in column 547. Every column must still get frames, and at most 9 columns may be hit.
    constexpr int kColumns = 548;
    constexpr std::int64_t kFrames = 100000;  // between two grid sizes: columns in use are stretched
    std::vector<float> samples(kFrames, 0.0f);
    samples[0] = 0.5f;
    samples[kFrames / 2] = 0.5f;
    samples[kFrames - 1] = 0.5f;
    const auto peaks = foldAll(samples, kColumns, 1, ColumnPeaks::kUnknownFrames, 4096);
    for (const ColumnPeak& peak : peaks)
        EXPECT_FALSE(peak.isEmpty());
    const std::vector<int> hits = nonZeroColumns(peaks);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front(), 0);
    EXPECT_EQ(hits.back(), kColumns - 1);
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [](int c) { return std::abs(c - kColumns / 2) <= 2; }));
    EXPECT_LE(hits.size(), 9u) << "a spike covers at most a couple of stretched columns";
}

// For each of these lengths (unknown, declared 0, and a declared 100 that is never reached), an
// add of 0 frames from a null pointer must leave every column empty.
TEST(ColumnPeaks, NoFramesLeavesEveryColumnEmpty)
{
    for (std::int64_t frames : {ColumnPeaks::kUnknownFrames, std::int64_t{0}, std::int64_t{100}}) {
        ColumnPeaks peaks(6, 2, frames);
        peaks.add(nullptr, 0);
        for (const ColumnPeak& peak : peaks.finish())
            EXPECT_TRUE(peak.isEmpty());
    }
}

} // namespace
