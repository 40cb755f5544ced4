#pragma once

// Synthetic breaks whose every hit time and tempo are known: two bars of kick,
// snare, hats and ghost notes on a swung 16th grid with drift, under hiss and
// vinyl crackle. The drums come from a drum kit's samples or are synthesised.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chop/audio.h"

namespace corpus {

struct DrumSounds {
    std::string name;
    std::vector<float> kick, snare, hat, openHat;  // mono, 44.1 kHz
};

// Sine-sweep kick, noise snare and hats: no files needed.
DrumSounds synthesisedDrums();
// One sound file per drum from a kit folder; nullopt when a file is missing.
std::optional<DrumSounds> kitDrums(const std::filesystem::path& folder, const std::string& kick,
                                   const std::string& snare, const std::string& hat, const std::string& openHat);

struct Recipe {
    double bpm = 100;
    double swing = 0;        // off-beat 16ths late by this part of a 16th
    double driftMs = 3;      // slow timing drift and jitter
    double hissDbfs = -48;   // RMS
    double cracklePerSecond = 6;
    int bars = 2;
    unsigned seed = 1;
};

struct Break {
    chop::Audio audio;            // mono, 44.1 kHz, exactly `bars` bars long
    std::vector<double> onsets;   // seconds: where each hit's attack starts; closer than 30 ms = one
    std::vector<std::string> kinds;  // what plays at each onset: "kick", "snare", "ghost", "hat", "open hat"
    std::vector<double> clicks;   // seconds: the crackle's clicks
    double bpm = 0;
};

Break synthesiseBreak(const DrumSounds& drums, const Recipe& recipe);

// F-measure of found onsets against the true ones: a detection matches at most
// one true onset within `tolerance` seconds.
double fMeasure(const std::vector<double>& truth, const std::vector<double>& found, double tolerance = 0.025);

}  // namespace corpus
