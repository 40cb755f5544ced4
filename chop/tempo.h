#pragma once

// A break's tempo from its hits: breaks are loops of whole bars played on a
// 16th-note grid (the off-beat 16ths perhaps swung), so the tempo is the one whose
// grid, started on the first hit, the hits fit best, the loop's length in whole
// bars deciding between tempos that fit alike. A generic beat tracker gets short
// breaks wrong by an octave more often than not.

#include <vector>

namespace chop {

// Onset times in seconds, ascending; `loopSeconds` the break's length. 0 when
// fewer than 3 onsets give no grid.
double gridTempo(const std::vector<double>& onsetSeconds, double loopSeconds);

// How well the onsets fit the 16th grid of `bpm` started at the first onset (the
// best swing tried), 0-1.
double gridFit(const std::vector<double>& onsetSeconds, double bpm);

// How far (seconds) each of `times` lies from the nearest point of the 16th grid
// of `bpm` started at the first onset, with the swing that fits the onsets best.
std::vector<double> distancesToGrid(const std::vector<double>& onsetSeconds, double bpm,
                                    const std::vector<double>& times);

constexpr double kSlowestTempo = 60.0;
constexpr double kFastestTempo = 190.0;
// Where nearly every break is played.
constexpr double kUsualSlowest = 70.0;
constexpr double kUsualFastest = 160.0;

}  // namespace chop
