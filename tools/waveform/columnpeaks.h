#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Lowest and highest sample value seen in one picture column, over every channel.
struct ColumnPeak {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();

    bool isEmpty() const { return low > high; }
    void merge(const ColumnPeak& other);
};

// Folds a stream of interleaved frames into per-column peaks in one pass, with memory bounded by
// the column count. Channels are not mixed: a column spans the samples of all channels, so a clip
// or a spike in any one channel shows and out-of-phase channels cannot cancel out.
//
// With a known frame count N over W columns, column c covers frames [c*N/W, (c+1)*N/W), and at
// least the frame c*N/W, so a file shorter than the picture is stretched rather than gapped.
// With an unknown count the columns start at one frame each and pairs merge whenever the stream
// outgrows them (exact, since floor(x/2) == floor(floor(x)/2)); finish() then stretches the
// columns in use, between half and all of them, over the full width.
class ColumnPeaks {
public:
    static constexpr std::int64_t kUnknownFrames = -1;

    // frames <= 0 counts as unknown: a header that claims no frames may still be followed by some.
    ColumnPeaks(int columns, int channels, std::int64_t frames);

    void add(const float* interleaved, std::size_t frames);
    // True once every column of a known count is filled; later frames would be ignored.
    bool isComplete() const;
    std::vector<ColumnPeak> finish() const;

private:
    std::int64_t columnStart(int column) const;
    std::int64_t columnEnd(int column) const;
    void halveResolution();

    std::vector<ColumnPeak> m_peaks;
    int m_channels;
    bool m_knownLength;
    std::int64_t m_span;  // frames the columns cover: the known count, or the current guess
    std::int64_t m_seen = 0;
    int m_column = 0;  // first column that is not yet complete
};
