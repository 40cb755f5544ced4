/*
 * Builds test breaks whose hit times are known exactly. Drum sounds are either synthesised from
 * sines and seeded noise or loaded from a kit folder, resampled to 44.1 kHz mono and normalised;
 * synthesiseBreak places them on a swung, drifting 16th grid, mixes them, adds hiss and clicks,
 * and records each attack as an onset. All randomness comes from seeded std::mt19937 generators,
 * so a recipe and seed always yield the same break. fMeasure scores a detector's onsets against
 * the recorded ones.
 */
#include "tests/chop/breakcorpus.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace corpus {
namespace {

constexpr int kRate = 44100;

// Linear interpolation with a step of rate/44100 input samples per output sample: from 48000 Hz
// the step is about 1.088, so 48000 samples become 44100, and output 1 blends in[1] and in[2] with
// weight 0.088 on in[2]. Past the last input sample the neighbour is taken as 0.
std::vector<float> resampled(const std::vector<float>& in, int rate)
{
    if (rate == kRate)
        return in;
    const double step = double(rate) / kRate;
    std::vector<float> out(std::size_t(double(in.size()) / step));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double at = double(i) * step;
        const std::size_t k = std::size_t(at);
        const double frac = at - double(k);
        const float a = in[k];
        const float b = k + 1 < in.size() ? in[k + 1] : 0.0f;
        out[i] = float(a + (b - a) * frac);
    }
    return out;
}

std::optional<std::vector<float>> loadSound(const std::filesystem::path& path)
{
    try {
        const chop::Audio audio = chop::readAudio(path);
        std::vector<float> mono = resampled(audio.mono(), audio.sampleRate);
        // Keeps at most 1.5 s (66150 samples), then scales so the loudest sample is ±1; an
        // all-zero sound or any exception while reading gives nullopt.
        mono.resize(std::min<std::size_t>(mono.size(), std::size_t(1.5 * kRate)));
        float peak = 0;
        for (float v : mono)
            peak = std::max(peak, std::fabs(v));
        if (peak <= 0)
            return std::nullopt;
        for (float& v : mono)
            v /= peak;
        return mono;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Where a sound's attack starts: its first sample above a tenth of its peak.
double attackOffset(const std::vector<float>& sound)
{
    for (std::size_t i = 0; i < sound.size(); ++i)
        if (std::fabs(sound[i]) > 0.1f)
            return double(i) / kRate;
    // No sample above 0.1: the attack is taken as the sound's start.
    return 0;
}

// One hit to mix: start in seconds, the drum sound (pointing into the DrumSounds passed in, which
// must outlive the mix), its gain, and the label that ends up in Break::kinds.
struct Placed {
    double time;
    const std::vector<float>* sound;
    float gain;
    const char* kind;
};

}  // namespace

DrumSounds synthesisedDrums()
{
    DrumSounds d;
    d.name = "synthesised";
    // Fixed seed, so the synthesised kit comes out the same on every call; since the noise draws
    // are shared, the order in which the sounds are made below is part of that.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.4f);
    const auto make = [&](double seconds, auto sample) {
        std::vector<float> s(std::size_t(seconds * kRate));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = sample(double(i) / kRate);
        return s;
    };
    double phase = 0;
    d.kick = make(0.35, [&](double t) {
        // Phase is accumulated per sample because the frequency glides, from 170 Hz at the start
        // down towards 50 Hz (about 56 Hz at 0.1 s), under a decay of e^(-9t).
        phase += 2 * std::numbers::pi * (50 + 120 * std::exp(-t * 30)) / kRate;
        return float(std::sin(phase) * std::exp(-t * 9));
    });
    d.snare = make(0.25, [&](double t) {
        return float((0.5 * std::sin(2 * std::numbers::pi * 190 * t) + noise(random)) * std::exp(-t * 18));
    });
    float last = 0;
    // Both hats share last through the reference capture, so the open hat's first difference uses
    // the closed hat's final noise value; decay is per second, 60 for the closed hat and 8 for the
    // open one.
    const auto hat = [&](double decay) {
        return [&, decay](double t) {
            const float n = noise(random);
            const float high = n - last;  // a crude high-pass
            last = n;
            return float(high * std::exp(-t * decay));
        };
    };
    d.hat = make(0.08, hat(60));
    d.openHat = make(0.4, hat(8));
    return d;
}

std::optional<DrumSounds> kitDrums(const std::filesystem::path& folder, const std::string& kick,
                                   const std::string& snare, const std::string& hat, const std::string& openHat)
{
    DrumSounds d;
    // Named after the folder's last path component; the first sound that fails to load makes the
    // whole kit nullopt.
    d.name = folder.filename().string();
    const std::pair<std::vector<float>*, const std::string*> parts[] = {
        {&d.kick, &kick}, {&d.snare, &snare}, {&d.hat, &hat}, {&d.openHat, &openHat}};
    for (const auto& [sound, name] : parts) {
        auto loaded = loadSound(folder / *name);
        if (!loaded)
            return std::nullopt;
        *sound = std::move(*loaded);
    }
    return d;
}

Break synthesiseBreak(const DrumSounds& drums, const Recipe& recipe)
{
    std::mt19937 random(recipe.seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> jitter(0.0, recipe.driftMs / 2000.0);
    const auto chance = [&](double p) { return uniform(random) < p; };
    const auto between = [&](double a, double b) { return a + (b - a) * uniform(random); };

    // A quarter lasts 60/bpm seconds and a 16th a quarter of that, so 100 BPM gives 0.15 s and two
    // bars of 32 steps last 4.8 s.
    const double sixteenth = 15.0 / recipe.bpm;
    const int steps = recipe.bars * 16;
    const double length = steps * sixteenth;
    const double driftPhase = between(0, 2 * std::numbers::pi);
    std::vector<Placed> placed;
    for (int step = 0; step < steps; ++step) {
        const int s = step % 16;
        // Odd steps are pushed late by swing 16ths, e.g. swing 0.2 at 100 BPM delays them 30 ms.
        double t = step * sixteenth + (step % 2 == 1 ? recipe.swing * sixteenth : 0.0);
        // Step 0 stays at 0 so the loop starts on its first hit; later steps follow one slow sine
        // cycle over the whole loop, driftMs at its peak, plus Gaussian jitter with a standard
        // deviation of half driftMs (1.5 ms for 3 ms).
        if (step > 0)
            t += recipe.driftMs / 1000.0 * std::sin(driftPhase + 2 * std::numbers::pi * t / length) + jitter(random);
        t = std::max(0.0, t);
        // Every chance() draws from the same generator, so changing these conditions or their
        // order changes all later random values for a seed. A kick always falls on step 0 of each
        // bar and may fall on 8, 10 and four syncopated steps.
        if (s == 0 || (s == 8 && chance(0.5)) || (s == 10 && chance(0.45)) ||
            ((s == 3 || s == 6 || s == 11 || s == 14) && chance(0.15)))
            placed.push_back({t, &drums.kick, float(between(0.8, 1.0)), "kick"});
        // Snares on the backbeat, steps 4 and 12, at near full gain; any other step may hold a
        // quiet ghost note.
        if (s == 4 || s == 12)
            placed.push_back({t, &drums.snare, float(between(0.85, 1.0)), "snare"});
        else if (chance(0.14))
            placed.push_back({t, &drums.snare, float(between(0.12, 0.25)), "ghost"});
        // Even steps usually carry a closed hat, louder on the quarters, with step 14 sometimes
        // opening; odd steps rarely get a soft one.
        if (s % 2 == 0) {
            if (s == 14 && chance(0.3))
                placed.push_back({t, &drums.openHat, float(between(0.4, 0.6)), "open hat"});
            else if (chance(0.9))
                placed.push_back({t, &drums.hat, float(s % 4 == 0 ? between(0.5, 0.7) : between(0.3, 0.5)), "hat"});
        } else if (chance(0.15)) {
            placed.push_back({t, &drums.hat, float(between(0.2, 0.35)), "soft hat"});
        }
    }

    Break result;
    result.bpm = recipe.bpm;
    result.audio.sampleRate = kRate;
    result.audio.channels = 1;
    std::vector<float>& out = result.audio.samples;
    // Exactly the loop's length: tails that run past the end are cut off there, not wrapped round.
    out.assign(std::size_t(std::llround(length * kRate)), 0.0f);
    std::vector<std::pair<double, const char*>> attacks;
    for (const Placed& p : placed) {
        const auto at = std::size_t(std::llround(p.time * kRate));
        for (std::size_t i = 0; i < p.sound->size() && at + i < out.size(); ++i)
            out[at + i] += p.gain * (*p.sound)[i];
        // The true onset is where the sound's attack begins, not where its first sample is placed.
        attacks.emplace_back(p.time + attackOffset(*p.sound), p.kind);
    }
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    for (float& v : out)
        v *= 0.9f / peak;

    // hissDbfs is taken as an RMS level: -48 dBFS gives a standard deviation of 10^(-2.4), about
    // 0.004.
    std::normal_distribution<double> hiss(0.0, std::pow(10.0, recipe.hissDbfs / 20));
    for (float& v : out)
        v += float(hiss(random));
    // Click times form a Poisson process with exponential gaps of mean 1/cracklePerSecond, so 6
    // averages one click every 0.17 s; each click is 1 to 4 samples wide, ±0.03 to 0.3 high,
    // shrinking by 0.2 of its height per sample.
    std::exponential_distribution<double> gap(recipe.cracklePerSecond);
    if (recipe.cracklePerSecond > 0) {
        for (double t = gap(random); t < length; t += gap(random)) {
            result.clicks.push_back(t);
            const auto at = std::size_t(t * kRate);
            const int width = 1 + int(uniform(random) * 4);
            const float height = float(between(0.03, 0.3) * (chance(0.5) ? 1 : -1));
            for (int i = 0; i < width && at + std::size_t(i) < out.size(); ++i)
                out[at + std::size_t(i)] += height * float(1.0 - 0.2 * i);
        }
    }

    // In time order, attacks at or past the end are dropped and those within 30 ms of the last
    // kept onset fold into it, their kinds joined as in "kick+hat". The distance is measured from
    // the group's first attack, so attacks at 0, 0.02 and 0.04 s give onsets at 0 and 0.04.
    std::sort(attacks.begin(), attacks.end());
    for (const auto& [a, kind] : attacks) {
        if (a >= length)
            continue;
        if (result.onsets.empty() || a - result.onsets.back() >= 0.03) {
            result.onsets.push_back(a);
            result.kinds.emplace_back(kind);
        } else {
            result.kinds.back() += std::string("+") + kind;
        }
    }
    return result;
}

double fMeasure(const std::vector<double>& truth, const std::vector<double>& found, double tolerance)
{
    if (truth.empty() && found.empty())
        return 1;
    // Greedy matching in the order of found: each detection takes the nearest unused true onset
    // within tolerance (on a tie, the later one), so no true onset is counted twice.
    std::vector<bool> used(truth.size(), false);
    int matched = 0;
    for (double f : found) {
        int best = -1;
        double bestDistance = tolerance;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const double distance = std::fabs(truth[i] - f);
            if (!used[i] && distance <= bestDistance) {
                best = int(i);
                bestDistance = distance;
            }
        }
        if (best >= 0) {
            used[std::size_t(best)] = true;
            ++matched;
        }
    }
    const double precision = found.empty() ? 0 : double(matched) / double(found.size());
    const double recall = truth.empty() ? 0 : double(matched) / double(truth.size());
    // Harmonic mean of precision and recall: truth {0, 1, 2} and found {0.01, 1.5} at tolerance
    // 0.025 give one match, precision 0.5, recall 1/3 and F = 0.4; if only one list is empty the
    // result is 0.
    return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
}

}  // namespace corpus
