#include "chop/onsets.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "chop/choperror.h"
#include "chop/tempo.h"

namespace chop {
namespace {

struct AubioOnsetDeleter {
    void operator()(aubio_onset_t* o) const { del_aubio_onset(o); }
};
struct FvecDeleter {
    void operator()(fvec_t* v) const { del_fvec(v); }
};

constexpr int kHop = 512;  // at 44.1 kHz: 11.6 ms, scaled with the rate
constexpr double kCandidateGapMs = 12;

// libaubio's candidates: a low threshold, since the body test below throws out
// what is not a hit; the sensitivity lowers it further. The detector hears the
// break at half the rate (pairs of samples averaged) when that is 16 kHz or more:
// the onsets of drums stand out as well there, at half the cost.
std::vector<int64_t> aubioCandidates(std::span<const float> mono, int sampleRate, double sensitivity)
{
    const int factor = sampleRate >= 32000 ? 2 : 1;
    const int rate = sampleRate / factor;
    const uint_t hop = uint_t(std::max(32L, std::lround(kHop * rate / 44100.0)));
    const uint_t window = hop * 2;
    std::unique_ptr<aubio_onset_t, AubioOnsetDeleter> onset(
        new_aubio_onset(const_cast<char_t*>("specflux"), window, hop, uint_t(rate)));
    if (!onset)
        throw ChopError("the onset detector cannot run at " + std::to_string(sampleRate) + " Hz");
    aubio_onset_set_threshold(onset.get(), smpl_t(0.12 - 0.1 * sensitivity));
    aubio_onset_set_minioi_ms(onset.get(), smpl_t(kCandidateGapMs));
    aubio_onset_set_silence(onset.get(), smpl_t(-80));
    std::unique_ptr<fvec_t, FvecDeleter> in(new_fvec(hop));
    std::unique_ptr<fvec_t, FvecDeleter> out(new_fvec(1));
    smpl_t* data = fvec_get_data(in.get());
    std::vector<int64_t> candidates;
    const std::size_t frames = mono.size() / std::size_t(factor);
    // A few hops of silence after the end let the last onsets through the detector's delay.
    const std::size_t total = frames + 8 * hop;
    for (std::size_t at = 0; at < total; at += hop) {
        for (uint_t i = 0; i < hop; ++i) {
            const std::size_t k = (at + i) * std::size_t(factor);
            data[i] = at + i < frames ? smpl_t(factor == 2 ? 0.5f * (mono[k] + mono[k + 1]) : mono[k]) : smpl_t(0);
        }
        aubio_onset_do(onset.get(), in.get(), out.get());
        if (fvec_get_sample(out.get(), 0) > 0) {
            const int64_t frame = int64_t(aubio_onset_get_last(onset.get())) * factor;
            if (frame < int64_t(mono.size()))
                candidates.push_back(frame);
        }
    }
    return candidates;
}

// Running sums of squares over half-millisecond blocks of the signal, of its
// first difference and of its second: the RMS of a stretch of whole blocks costs
// two look-ups, and the sums stay small beside the audio.
class BlockEnergy {
public:
    BlockEnergy(std::span<const float> x, int64_t block) : m_block(block)
    {
        const std::size_t blocks = x.size() / std::size_t(block) + 1;
        for (auto& sums : m_sums)
            sums.assign(blocks + 1, 0.0);
        float previous = 0, previousDifference = 0;
        double acc[3] = {0, 0, 0};
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float difference = x[i] - previous;
            const float second = difference - previousDifference;
            previous = x[i];
            previousDifference = difference;
            acc[0] += double(x[i]) * x[i];
            acc[1] += double(difference) * difference;
            acc[2] += double(second) * second;
            if ((i + 1) % std::size_t(block) == 0 || i + 1 == x.size()) {
                const std::size_t k = i / std::size_t(block) + 1;
                for (int band = 0; band < 3; ++band)
                    m_sums[band][k] = acc[band];
            }
        }
        for (auto& sums : m_sums)
            for (std::size_t k = 1; k < sums.size(); ++k)
                sums[k] = std::max(sums[k], sums[k - 1]);
    }
    static constexpr int kBands = 3;
    // RMS of band 0 (the signal), 1 (first difference) or 2 (second) over the
    // blocks [from, to), clipped to the signal.
    double rms(int band, int64_t from, int64_t to) const
    {
        const auto& sums = m_sums[band];
        from = std::max<int64_t>(from, 0);
        to = std::min<int64_t>(to, int64_t(sums.size()) - 1);
        if (to <= from)
            return 0;
        return std::sqrt((sums[std::size_t(to)] - sums[std::size_t(from)]) / double((to - from) * m_block));
    }
    int64_t block() const { return m_block; }

private:
    int64_t m_block;
    std::vector<double> m_sums[kBands];
};

// A band of the signal, filtered by a second-order section (high-pass or
// band-pass, Q 0.71), as RMS over half-millisecond blocks.
struct BandFilter {
    double hz;
    bool bandPass;
};

std::vector<double> bandBlockSums(std::span<const float> x, int sampleRate, int64_t block, BandFilter filter)
{
    const double w0 = 2 * std::numbers::pi * filter.hz / sampleRate;
    const double alpha = std::sin(w0) / (2 * std::numbers::sqrt2 / 2);
    const double cw = std::cos(w0);
    const double a0 = 1 + alpha;
    const double b0 = filter.bandPass ? alpha / a0 : (1 + cw) / 2 / a0;
    const double b1 = filter.bandPass ? 0.0 : -(1 + cw) / a0;
    const double b2 = filter.bandPass ? -alpha / a0 : (1 + cw) / 2 / a0;
    const double a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
    std::vector<double> sums(x.size() / std::size_t(block) + 1, 0.0);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, acc = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double y = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y;
        acc += y * y;
        if ((i + 1) % std::size_t(block) == 0)
            sums[(i + 1) / std::size_t(block)] = acc;
    }
    return sums;
}

// Where the sound of one band rises over what it was: the second quietest of
// four 2.5 ms stretches after the rise against the louder of the two stretches
// in the 10 ms before (a vinyl click fills one stretch only; a tail that only
// decays never rises). The largest rise within 10 ms stands for its neighbours.
// A soft hit in a loud hit's tail rises in the band the tail has left: a hat
// or a snare's crack above a kick's tail, a snare's body under a hat's.
std::vector<int64_t> bandRises(std::span<const float> x, int sampleRate, BandFilter filter, double riseNeeded,
                               double levelNeeded)
{
    const int64_t block = std::max(1, sampleRate / 2000);
    const std::vector<double> sums = bandBlockSums(x, sampleRate, block, filter);
    const int64_t n = int64_t(sums.size()) - 1;
    const auto rms = [&](int64_t from, int64_t to) {
        from = std::clamp<int64_t>(from, 0, n);
        to = std::clamp<int64_t>(to, 0, n);
        return to > from ? std::sqrt((sums[std::size_t(to)] - sums[std::size_t(from)]) / double((to - from) * block))
                         : 0.0;
    };
    std::vector<double> rise(std::size_t(std::max<int64_t>(n, 0)), 0.0);
    for (int64_t a = 20; a + 20 < n; ++a) {
        double after[4];
        for (int k = 0; k < 4; ++k)
            after[k] = rms(a + 5 * k, a + 5 * (k + 1));
        std::sort(after, after + 4);
        if (after[1] < levelNeeded)
            continue;
        const double before = std::max(rms(a - 20, a - 10), rms(a - 10, a - 1));
        rise[std::size_t(a)] = after[1] / (before + 1e-6);
    }
    const int64_t reach = 20;
    std::vector<int64_t> found;
    for (int64_t a = 0; a < int64_t(rise.size()); ++a) {
        const double r = rise[std::size_t(a)];
        if (r < riseNeeded)
            continue;
        bool largest = true;
        for (int64_t k = std::max<int64_t>(0, a - reach); largest && k <= std::min(int64_t(rise.size()) - 1, a + reach); ++k)
            largest = rise[std::size_t(k)] < r || (rise[std::size_t(k)] == r && k >= a);
        if (largest)
            found.push_back(a * block);
    }
    return found;
}

// The two bands and how much each must rise: the band around 250 Hz (a snare's
// body) carries the tails of loud hits too, so it needs the larger rise.
constexpr BandFilter kHighBand{1500, false};
constexpr double kHighBandRise = 1.2;
constexpr BandFilter kBodyBand{250, true};
constexpr double kBodyBandRise = 3.0;
// The quietest band rise that counts: half the record's noise, or a quarter of
// the quietest body the sensitivity lets count.
constexpr double kBandNoise = 0.5;
constexpr double kBandFloor = 0.25;

struct Attack {
    int64_t frame = 0;   // where the attack begins
    double body = 0;     // how much louder the sound after the attack is than before it
    double level = 0;    // RMS of the body
};

// How much louder the 25 ms after block `at` are than the 12 ms before it, in
// one band. After: the second quietest of four stretches, so that a click in one
// of them is no body; before: the quieter half, so that a click there hides no hit.
// Blocks are half a millisecond.
double bodyAt(const BlockEnergy& e, int band, int64_t at)
{
    double after[4];
    for (int k = 0; k < 4; ++k)
        after[k] = e.rms(band, at + 3 + 12 * k, at + 3 + 12 * (k + 1));
    std::sort(after, after + 4);
    const double before = std::min(e.rms(band, at - 24, at - 12), e.rms(band, at - 12, at - 1));
    return after[1] / (before + 1e-5);
}

// Looks around a candidate for the moment the sound rises most, in the waveform
// or in its differences, and places the attack's start there. A vinyl click is
// over within a millisecond and leaves only the hiss it stood in: no body.
Attack measureAttack(std::span<const float> x, const BlockEnergy& e, int64_t candidate)
{
    const int64_t block = e.block();
    const int64_t centre = candidate / block;
    Attack best;
    best.frame = candidate;
    for (int64_t at = centre - 30; at <= centre + 20; ++at) {
        if (at < 0 || at * block >= int64_t(x.size()))
            continue;
        double body = 0;
        for (int band = 0; band < BlockEnergy::kBands; ++band)
            body = std::max(body, bodyAt(e, band, at));
        if (body > best.body)
            best = {at * block, body, e.rms(0, at, at + 50)};
    }
    // The rise that scored best may begin a few milliseconds before the attack:
    // the attack starts at the first sample that stands out both of the sound
    // before and of a tenth of the hit's first peak.
    const int64_t at = best.frame / block;
    const double before = std::min(e.rms(0, at - 24, at - 12), e.rms(0, at - 12, at - 1));
    const int64_t end = std::min<int64_t>(int64_t(x.size()), best.frame + 20 * block);
    float peak = 0;
    for (int64_t i = best.frame; i < end; ++i)
        peak = std::max(peak, std::fabs(x[std::size_t(i)]));
    const double threshold = std::max(3 * before + 1e-4, 0.1 * peak);
    for (int64_t i = best.frame; i < end; ++i) {
        if (std::fabs(x[std::size_t(i)]) > threshold) {
            best.frame = i;
            break;
        }
    }
    return best;
}

// A hit nearly as loud as the loudest one that follows a loud hit rises little
// over its tail, yet a tail only decays: a loud body that rises at all is a hit.
constexpr double kLoudBody = 1.5;
constexpr double kLoudLevel = 0.3;  // of the break's peak sample, body RMS

constexpr double kSoftBody = 1.3;        // a soft hit's rise over the tail it stands in
constexpr double kSoftGridReach = 0.008;  // seconds: how close to the grid a soft hit lies

// Adds the soft attacks that lie on the 16th grid of the clear ones (ascending):
// crackle and the wobble of a tail fall anywhere, a ghost note or a soft hat on the grid.
void addSoftOnGrid(std::vector<Attack>& clear, const std::vector<Attack>& soft, int sampleRate, double seconds)
{
    if (clear.size() < 3)
        return;
    std::vector<double> times;
    for (const Attack& a : clear)
        times.push_back(double(a.frame) / sampleRate);
    const double bpm = gridTempo(times, seconds);
    if (bpm <= 0)
        return;
    std::vector<double> softTimes;
    for (const Attack& a : soft)
        softTimes.push_back(double(a.frame) / sampleRate);
    const std::vector<double> distances = distancesToGrid(times, bpm, softTimes);
    for (std::size_t i = 0; i < soft.size(); ++i)
        if (distances[i] <= kSoftGridReach)
            clear.push_back(soft[i]);
}

}  // namespace

std::vector<int64_t> detectOnsets(std::span<const float> mono, int sampleRate, const OnsetSettings& settings)
{
    if (!(settings.sensitivity >= 0 && settings.sensitivity <= 1))
        throw ChopError("the sensitivity is " + std::to_string(settings.sensitivity) + "; it lies between 0 and 1");
    if (!(settings.minimumGapSeconds >= 0))
        throw ChopError("the minimum gap between hits cannot be negative");
    if (mono.empty())
        return {};
    const BlockEnergy energy(mono, std::max(1, sampleRate / 2000));
    // The record's own noise (hiss, rumble): the level of its quietest stretches.
    std::vector<double> stretches;
    for (int64_t at = 0; at * energy.block() < int64_t(mono.size()); at += 24)
        stretches.push_back(energy.rms(0, at, at + 24));
    std::nth_element(stretches.begin(), stretches.begin() + std::ptrdiff_t(stretches.size() / 10), stretches.end());
    const double noise = stretches[stretches.size() / 10];
    float peak = 0;
    for (float v : mono)
        peak = std::max(peak, std::fabs(v));
    // The quietest body that counts, below the break's loudest sample.
    const double levelFloor = peak * std::pow(10.0, -(30 + 25 * settings.sensitivity) / 20);
    const double bodyNeeded = 1.5 + 1.5 * (1 - settings.sensitivity);
    const double levelNeeded = std::max(levelFloor, 3 * noise);

    // A soft hit in the tail of a loud one rises little above it: it counts when
    // it lies on the 16th grid the clear hits make.
    const double softLevelNeeded = std::max(levelFloor, 1.5 * noise);
    std::vector<Attack> attacks, soft;
    // Rises in a band are soft candidates only, placed where the band rises; a
    // clear attack near one stands for it (it rises more).
    for (const auto& [filter, rise] : {std::pair{kHighBand, kHighBandRise}, std::pair{kBodyBand, kBodyBandRise}})
        for (int64_t frame :
             bandRises(mono, sampleRate, filter, rise, std::max(kBandNoise * noise, kBandFloor * levelFloor)))
            soft.push_back({frame, 1.0, 0.0});
    for (int64_t candidate : aubioCandidates(mono, sampleRate, settings.sensitivity)) {
        const Attack attack = measureAttack(mono, energy, candidate);
        if ((attack.body >= bodyNeeded && attack.level >= levelNeeded) ||
            (attack.body >= kLoudBody && attack.level >= kLoudLevel * peak))
            attacks.push_back(attack);
        else if (attack.body >= kSoftBody && attack.level >= softLevelNeeded)
            soft.push_back(attack);
    }
    std::sort(attacks.begin(), attacks.end(), [](const Attack& a, const Attack& b) { return a.frame < b.frame; });
    if (!soft.empty()) {
        addSoftOnGrid(attacks, soft, sampleRate, double(mono.size()) / sampleRate);
        std::sort(attacks.begin(), attacks.end(), [](const Attack& a, const Attack& b) { return a.frame < b.frame; });
    }
    // Of attacks closer than the gap, the one that rises most stands for them.
    const int64_t gap = std::max<int64_t>(1, std::llround(settings.minimumGapSeconds * sampleRate));
    std::vector<Attack> kept;
    for (const Attack& attack : attacks) {
        if (!kept.empty() && attack.frame - kept.back().frame < gap) {
            if (attack.body > kept.back().body)
                kept.back() = attack;
            continue;
        }
        kept.push_back(attack);
    }
    std::vector<int64_t> onsets;
    for (const Attack& attack : kept)
        onsets.push_back(attack.frame);
    return onsets;
}

int64_t zeroCrossingCut(std::span<const float> mono, int sampleRate, int64_t frame)
{
    const int64_t reach = std::max<int64_t>(1, sampleRate / 500);
    frame = std::clamp<int64_t>(frame, 0, int64_t(mono.size()));
    for (int64_t i = frame; i > 0 && i >= frame - reach; --i) {
        if (i >= int64_t(mono.size()))
            continue;
        const float a = mono[std::size_t(i - 1)];
        const float b = mono[std::size_t(i)];
        if (b == 0 || (a < 0) != (b < 0))
            return i;
    }
    return frame;
}

int64_t audibleEnd(std::span<const float> mono)
{
    const float threshold = 0.001f;  // -60 dBFS
    for (int64_t i = int64_t(mono.size()); i > 0; --i) {
        if (std::fabs(mono[std::size_t(i - 1)]) > threshold)
            return i;
    }
    return 0;
}

}  // namespace chop
