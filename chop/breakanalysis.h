#pragma once

// A break cut into hits: where each hit starts and how long it is, and the tempo.

#include <cstdint>
#include <vector>

#include "chop/audio.h"

namespace chop {

struct Hit {
    int64_t start = 0;   // frame
    int64_t length = 0;  // frames
    float peak = 0;      // largest absolute sample, 0-1
};

struct ChopSettings {
    double sensitivity = 0.5;
    double minimumGapSeconds = 0.03;
    int slices = 0;  // 2-64: even slices instead of onsets
};

struct BreakAnalysis {
    int sampleRate = 44100;
    std::vector<Hit> hits;
    double bpm = 0;  // 0: no tempo found
};

constexpr int kMinSlices = 2;
constexpr int kMaxSlices = 64;

// Hits at the onsets (or the even slices), each cut at a zero crossing just before
// it; a hit ends where the next begins, the last where the audible sound ends.
// throws ChopError for settings out of range.
BreakAnalysis analyseBreak(const Audio& audio, const ChopSettings& settings);

// The hits of cuts chosen by hand (frames, any order; duplicates and cuts past the
// end are dropped), each placed on a zero crossing as analyseBreak places them.
std::vector<Hit> hitsAtCuts(const std::vector<float>& mono, int sampleRate, std::vector<int64_t> cuts);

// The tempo the hits give when the break is `seconds` long.
double tempoOfHits(const std::vector<Hit>& hits, int sampleRate, double seconds);

}  // namespace chop
