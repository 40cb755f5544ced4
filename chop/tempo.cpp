#include "chop/tempo.h"

#include <algorithm>
#include <cmath>

namespace chop {
namespace {

constexpr double kTimingSpread = 0.012;  // seconds: a player's and a record's wobble
constexpr double kSwings[] = {0.0, 0.1, 0.2, 0.3};  // off-beat 16ths late by this part of a 16th
constexpr double kCloseFit = 0.04;       // fits this close count as alike

double distanceOnGrid(double t, double t0, double sixteenth, double swing)
{
    const double p = (t - t0) / sixteenth;
    const double pair = std::floor(p / 2) * 2;
    const double points[] = {pair, pair + 1 + swing, pair + 2};
    double deviation = 1e9;
    for (double point : points)
        deviation = std::min(deviation, std::fabs(p - point) * sixteenth);
    return deviation;
}

double fitWithSwing(const std::vector<double>& onsets, double sixteenth, double swing)
{
    const double t0 = onsets.front();
    double sum = 0;
    for (double t : onsets) {
        const double deviation = distanceOnGrid(t, t0, sixteenth, swing);
        sum += std::exp(-0.5 * (deviation / kTimingSpread) * (deviation / kTimingSpread));
    }
    return sum / double(onsets.size());
}

}  // namespace

double gridFit(const std::vector<double>& onsetSeconds, double bpm)
{
    if (onsetSeconds.empty() || bpm <= 0)
        return 0;
    const double sixteenth = 15.0 / bpm;
    double best = 0;
    for (double swing : kSwings)
        best = std::max(best, fitWithSwing(onsetSeconds, sixteenth, swing));
    return best;
}

std::vector<double> distancesToGrid(const std::vector<double>& onsetSeconds, double bpm,
                                    const std::vector<double>& times)
{
    if (onsetSeconds.empty() || bpm <= 0)
        return std::vector<double>(times.size(), 1e9);
    const double sixteenth = 15.0 / bpm;
    double bestSwing = 0, bestFit = -1;
    for (double swing : kSwings) {
        const double fit = fitWithSwing(onsetSeconds, sixteenth, swing);
        if (fit > bestFit) {
            bestFit = fit;
            bestSwing = swing;
        }
    }
    std::vector<double> distances;
    for (double t : times)
        distances.push_back(distanceOnGrid(t, onsetSeconds.front(), sixteenth, bestSwing));
    return distances;
}

double gridTempo(const std::vector<double>& onsetSeconds, double loopSeconds)
{
    if (onsetSeconds.size() < 3)
        return 0;
    // The best fit anywhere in the range, on a grid fine enough not to step over a peak.
    double bestFit = 0;
    std::vector<std::pair<double, double>> fits;  // bpm, fit
    for (double bpm = kSlowestTempo; bpm <= kFastestTempo; bpm *= 1.002) {
        const double fit = gridFit(onsetSeconds, bpm);
        fits.emplace_back(bpm, fit);
        bestFit = std::max(bestFit, fit);
    }
    // A loop of whole bars: its length gives the tempo exactly. Of the bar counts
    // whose grid fits as well as the best, the slowest: a faster grid holds every
    // hit of a slower one, never the other way round.
    // Tempos where breaks are usually played come first.
    if (loopSeconds > 0) {
        for (const auto& [slowest, fastest] : {std::pair{kUsualSlowest, kUsualFastest}, std::pair{kSlowestTempo, kFastestTempo}}) {
            for (int bars = 1; bars <= 16; ++bars) {
                const double bpm = bars * 4 * 60.0 / loopSeconds;
                if (bpm < slowest || bpm > fastest)
                    continue;
                if (gridFit(onsetSeconds, bpm) >= bestFit - kCloseFit)
                    return bpm;
            }
        }
    }
    // Otherwise the slowest peak of the fit that comes close to the best.
    for (std::size_t i = 0; i < fits.size(); ++i) {
        const bool peak = (i == 0 || fits[i - 1].second <= fits[i].second) &&
                          (i + 1 == fits.size() || fits[i + 1].second <= fits[i].second);
        if (peak && fits[i].second >= bestFit - kCloseFit)
            return fits[i].first;
    }
    return 0;
}

}  // namespace chop
