#pragma once

// Where the hits of a break begin. libaubio's spectral onset function proposes
// candidates; each is then placed on the start of its attack in the waveform and
// kept only when sound with a body follows it: a vinyl click (a few samples, then
// the hiss it stood in) and hiss are not hits.

#include <cstdint>
#include <span>
#include <vector>

namespace chop {

struct OnsetSettings {
    double sensitivity = 0.5;       // 0 finds only the loudest hits, 1 the faintest
    double minimumGapSeconds = 0.03;  // onsets closer than this are one hit
};

// Onset frames of the mono signal, ascending. throws ChopError for a sensitivity
// outside 0-1 or a negative gap.
std::vector<int64_t> detectOnsets(std::span<const float> mono, int sampleRate, const OnsetSettings& settings);

// The nearest zero crossing at or before `frame`, no further back than 2 ms;
// `frame` itself when there is none.
int64_t zeroCrossingCut(std::span<const float> mono, int sampleRate, int64_t frame);

// The frame after the last one above -60 dBFS (0 for silence).
int64_t audibleEnd(std::span<const float> mono);

}  // namespace chop
