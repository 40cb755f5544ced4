/*
 * Turns a break into hits and a tempo. Cuts come either from detected onsets or from even slices
 * of the audible length. Each cut is moved by zeroCrossingCut, and hitsAtCuts turns the sorted
 * cuts into back-to-back hits. The tempo always comes from the onset times through gridTempo, even
 * when slices choose the cuts.
 */
#include "chop/breakanalysis.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "chop/choperror.h"
#include "chop/onsets.h"
#include "chop/tempo.h"

namespace chop {

std::vector<Hit> hitsAtCuts(const std::vector<float>& mono, int sampleRate, std::vector<int64_t> cuts)
{
    const int64_t end = audibleEnd(mono);
    for (int64_t& cut : cuts)
        cut = zeroCrossingCut(mono, sampleRate, cut);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Dropping cuts at or past the audible end, after the duplicates are gone, gives every hit a
    // positive length.
    std::erase_if(cuts, [&](int64_t cut) { return cut < 0 || cut >= end; });
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        Hit hit;
        hit.start = cuts[i];
        hit.length = (i + 1 < cuts.size() ? cuts[i + 1] : end) - hit.start;
        // The peak is the largest absolute mono value within the hit's own frames.
        for (int64_t f = hit.start; f < hit.start + hit.length; ++f)
            hit.peak = std::max(hit.peak, std::fabs(mono[std::size_t(f)]));
        hits.push_back(hit);
    }
    return hits;
}

double tempoOfHits(const std::vector<Hit>& hits, int sampleRate, double seconds)
{
    std::vector<double> times;
    for (const Hit& hit : hits)
        times.push_back(double(hit.start) / sampleRate);
    return gridTempo(times, seconds);
}

BreakAnalysis analyseBreak(const Audio& audio, const ChopSettings& settings)
{
    // A slices value of 0 means onsets; any other value outside 2-64, such as 1 or 65, throws.
    if (settings.slices != 0 && (settings.slices < kMinSlices || settings.slices > kMaxSlices))
        throw ChopError("a break is cut into " + std::to_string(kMinSlices) + " to " + std::to_string(kMaxSlices) +
                        " even slices, not " + std::to_string(settings.slices));
    BreakAnalysis analysis;
    analysis.sampleRate = audio.sampleRate;
    const std::vector<float> mono = audio.mono();
    const std::vector<int64_t> onsets =
        detectOnsets(mono, audio.sampleRate, {settings.sensitivity, settings.minimumGapSeconds});
    std::vector<int64_t> cuts = onsets;
    if (settings.slices != 0) {
        const int64_t end = audibleEnd(mono);
        cuts.clear();
        for (int i = 0; i < settings.slices; ++i)
            cuts.push_back(end * i / settings.slices);
    }
    analysis.hits = hitsAtCuts(mono, audio.sampleRate, cuts);
    std::vector<double> times;
    for (int64_t onset : onsets)
        times.push_back(double(onset) / audio.sampleRate);
    analysis.bpm = gridTempo(times, audio.seconds());
    return analysis;
}

}  // namespace chop
