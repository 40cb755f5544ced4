/*
 * Builds per-column peaks: frames are mapped to columns by integer frame ranges, and each range is
 * folded into its column's low and high by foldRange. add() keeps m_column and m_seen between
 * calls, so the next call finishes a column split across blocks. With an unknown length, the span
 * doubles and column pairs merge whenever the stream passes the current span. finish() then
 * stretches the columns in use over the whole width.
 */
#include "tools/waveform/columnpeaks.h"

#include <algorithm>

namespace {

// Folds [p, last) into low/high. Eight independent lanes let the compiler vectorise (or at least
// overlap) the comparisons, which a single running min/max chain would serialise. Written as
// comparisons so that NaN samples are skipped.
void foldRange(const float* p, const float* last, float& low, float& high)
{
    constexpr int kLanes = 8;
    if (last - p >= kLanes) {
        float lows[kLanes];
        float highs[kLanes];
        // The lanes start from the current bounds, so results from earlier calls carry into this
        // fold.
        std::fill_n(lows, kLanes, low);
        std::fill_n(highs, kLanes, high);
        for (; last - p >= kLanes; p += kLanes) {
            for (int i = 0; i < kLanes; ++i) {
                lows[i] = p[i] < lows[i] ? p[i] : lows[i];
                highs[i] = p[i] > highs[i] ? p[i] : highs[i];
            }
        }
        for (int i = 0; i < kLanes; ++i) {
            low = lows[i] < low ? lows[i] : low;
            high = highs[i] > high ? highs[i] : high;
        }
    }
    // Takes the fewer than eight frames left over, or the whole range when it was short.
    for (; p != last; ++p) {
        low = *p < low ? *p : low;
        high = *p > high ? *p : high;
    }
}

} // namespace

void ColumnPeak::merge(const ColumnPeak& other)
{
    low = std::min(low, other.low);
    high = std::max(high, other.high);
}

// Column and channel counts below 1 become 1, and an unknown length starts with a span of one
// frame per column.
ColumnPeaks::ColumnPeaks(int columns, int channels, std::int64_t frames)
    : m_peaks(static_cast<std::size_t>(std::max(columns, 1))),
      m_channels(std::max(channels, 1)),
      m_knownLength(frames > 0),
      m_span(frames > 0 ? frames : static_cast<std::int64_t>(m_peaks.size()))
{
}

// floor(column * span / width), computed without forming the product, which may not fit.
std::int64_t ColumnPeaks::columnStart(int column) const
{
    const auto width = static_cast<std::int64_t>(m_peaks.size());
    // With a span of 2000 over 548 columns the quotient is 3 and the remainder 356, so column 3
    // starts at 3*3 + 3*356/548 = 9 + 1 = 10, matching floor(6000/548) = 10.
    return column * (m_span / width) + column * (m_span % width) / width;
}

std::int64_t ColumnPeaks::columnEnd(int column) const
{
    // Each column covers at least its first frame: with 5 frames over 8 columns, columns 0 and 1
    // both start and end around frame 0, so neighbouring columns share frames.
    return std::max(columnStart(column + 1), columnStart(column) + 1);
}

void ColumnPeaks::halveResolution()
{
    const std::size_t width = m_peaks.size();
    // Entries 2i and 2i+1 are read before entry i is written, and i never exceeds 2i, so pairs
    // merge in place; entries from (width+1)/2 up become empty.
    for (std::size_t i = 0; i < width; ++i) {
        ColumnPeak merged;
        if (2 * i < width)
            merged = m_peaks[2 * i];
        if (2 * i + 1 < width)
            merged.merge(m_peaks[2 * i + 1]);
        m_peaks[i] = merged;
    }
    m_span *= 2;
    // The column being filled moves with its frames: column 10 of the old layout becomes column 5
    // of the new one.
    m_column /= 2;
}

void ColumnPeaks::add(const float* interleaved, std::size_t frames)
{
    const std::int64_t first = m_seen;
    const std::int64_t end = first + static_cast<std::int64_t>(frames);
    const int width = static_cast<int>(m_peaks.size());
    while (true) {
        // When every column is full, a known length drops all later frames; an unknown one doubles
        // the span only while this block still reaches past it.
        if (m_column == width) {
            if (m_knownLength || end <= m_span)
                break;
            halveResolution();
        }
        const std::int64_t start = columnStart(m_column);
        // The current column starts after this block, so the block's frames have run out.
        if (start >= end)
            break;
        const std::int64_t stop = columnEnd(m_column);
        // Frames before `first` came with an earlier call and are already folded in.
        const float* p = interleaved + (std::max(start, first) - first) * m_channels;
        const float* last = interleaved + (std::min(stop, end) - first) * m_channels;
        foldRange(p, last, m_peaks[m_column].low, m_peaks[m_column].high);
        // A column that ends past this block stays current for the next call.
        if (stop > end)
            break;
        ++m_column;
    }
    m_seen = end;
}

bool ColumnPeaks::isComplete() const
{
    return m_knownLength && m_column == static_cast<int>(m_peaks.size());
}

std::vector<ColumnPeak> ColumnPeaks::finish() const
{
    if (m_knownLength)
        return m_peaks;
    const int width = static_cast<int>(m_peaks.size());
    int used = m_column;
    // A partially filled last column counts as used once any frame has reached it.
    if (used < width && columnStart(used) < m_seen)
        ++used;
    std::vector<ColumnPeak> stretched(m_peaks.size());
    // With no frames at all, the result is a row of empty peaks.
    if (used == 0)
        return stretched;
    for (int x = 0; x < width; ++x)
        stretched[x] = m_peaks[static_cast<std::int64_t>(x) * used / width];
    return stretched;
}
