#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include "chop/audio.h"
#include "chop/breakanalysis.h"
#include "chop/choperror.h"
#include "chop/onsets.h"
#include "chop/tempo.h"
#include "dbf/utf8path.h"
#include "tests/chop/breakcorpus.h"

namespace {

std::vector<double> startTimes(const chop::BreakAnalysis& analysis)
{
    std::vector<double> times;
    for (const chop::Hit& hit : analysis.hits)
        times.push_back(double(hit.start) / analysis.sampleRate);
    return times;
}

chop::Audio monoAudio(std::vector<float> samples)
{
    chop::Audio audio;
    audio.samples = std::move(samples);
    return audio;
}

// Hiss near -48 dBFS with vinyl clicks of a few samples, and nothing else.
chop::Audio hissAndClicks(double seconds, int clicks)
{
    std::mt19937 random(3);
    std::normal_distribution<float> hiss(0.0f, 0.004f);
    std::vector<float> samples(std::size_t(seconds * 44100));
    for (float& v : samples)
        v = hiss(random);
    for (int i = 0; i < clicks; ++i) {
        const std::size_t at = samples.size() * std::size_t(i + 1) / std::size_t(clicks + 1);
        for (std::size_t k = 0; k < 3; ++k)
            samples[at + k] += (i % 2 ? -0.3f : 0.3f) * float(1.0 - 0.2 * double(k));
    }
    return monoAudio(std::move(samples));
}

}  // namespace

// Breaks of the synthesised kit at a slow, a middling and a fast tempo, swung or
// straight, under hiss and crackle: the hits and the tempo come out right.
TEST(BreakAnalysis, FindsTheHitsAndTempoOfSynthesisedBreaks)
{
    const corpus::DrumSounds drums = corpus::synthesisedDrums();
    struct Case {
        double bpm, swing;
        unsigned seed;
    };
    for (const Case c : {Case{74, 0.0, 11}, Case{112, 0.2, 12}, Case{155, 0.1, 13}}) {
        corpus::Recipe recipe;
        recipe.bpm = c.bpm;
        recipe.swing = c.swing;
        recipe.seed = c.seed;
        recipe.cracklePerSecond = 8;
        const corpus::Break br = corpus::synthesiseBreak(drums, recipe);
        const chop::BreakAnalysis analysis = chop::analyseBreak(br.audio, {});
        SCOPED_TRACE("bpm " + std::to_string(c.bpm));
        EXPECT_GE(corpus::fMeasure(br.onsets, startTimes(analysis)), 0.9);
        EXPECT_NEAR(analysis.bpm, c.bpm, 0.04 * c.bpm);
    }
}

TEST(BreakAnalysis, HissAndCrackleAreNoHits)
{
    const chop::Audio audio = hissAndClicks(3.0, 12);
    EXPECT_TRUE(chop::detectOnsets(audio.samples, audio.sampleRate, {}).empty());
    EXPECT_TRUE(chop::detectOnsets(audio.samples, audio.sampleRate, {1.0, 0.03}).empty());
}

TEST(BreakAnalysis, HitsFollowEachOtherAndTheLastEndsWhereTheSoundEnds)
{
    corpus::Recipe recipe;
    recipe.bpm = 96;
    corpus::Break br = corpus::synthesiseBreak(corpus::synthesisedDrums(), recipe);
    const std::size_t sounding = br.audio.samples.size();
    br.audio.samples.resize(sounding + 44100, 0.0f);  // a second of digital silence after it
    const chop::BreakAnalysis analysis = chop::analyseBreak(br.audio, {});
    ASSERT_GE(analysis.hits.size(), 2u);
    for (std::size_t i = 0; i + 1 < analysis.hits.size(); ++i)
        EXPECT_EQ(analysis.hits[i].start + analysis.hits[i].length, analysis.hits[i + 1].start);
    const chop::Hit& last = analysis.hits.back();
    EXPECT_LE(last.start + last.length, int64_t(sounding));
    EXPECT_GT(last.start + last.length, int64_t(sounding) - 4410);
    // Every cut lies on a zero crossing, unless the 2 ms before the onset hold none.
    const auto crossing = [&](int64_t i) {
        const float before = br.audio.samples[std::size_t(i - 1)];
        const float at = br.audio.samples[std::size_t(i)];
        return at == 0 || (before < 0) != (at < 0);
    };
    for (const chop::Hit& hit : analysis.hits) {
        if (hit.start == 0 || crossing(hit.start))
            continue;
        for (int64_t i = hit.start; i > hit.start - 88 && i > 0; --i)
            EXPECT_FALSE(crossing(i)) << "cut at " << hit.start << " passes over a crossing at " << i;
    }
}

TEST(BreakAnalysis, EvenSlicesAndTheirLimits)
{
    corpus::Recipe recipe;
    recipe.bpm = 100;
    const corpus::Break br = corpus::synthesiseBreak(corpus::synthesisedDrums(), recipe);
    for (int n : {2, 16, 64}) {
        chop::ChopSettings settings;
        settings.slices = n;
        const chop::BreakAnalysis analysis = chop::analyseBreak(br.audio, settings);
        ASSERT_EQ(analysis.hits.size(), std::size_t(n));
        const double slice = double(chop::audibleEnd(br.audio.samples)) / n;
        for (int i = 0; i < n; ++i) {
            EXPECT_LE(analysis.hits[std::size_t(i)].start, std::llround(i * slice));
            EXPECT_GE(analysis.hits[std::size_t(i)].start, std::llround(i * slice) - 90);  // within 2 ms
        }
        EXPECT_NEAR(analysis.bpm, 100, 4);  // the tempo still comes from the onsets
    }
    for (int n : {1, 65, -2}) {
        chop::ChopSettings settings;
        settings.slices = n;
        EXPECT_THROW(chop::analyseBreak(br.audio, settings), chop::ChopError) << n;
    }
    for (double s : {-0.1, 1.5, std::nan("")}) {
        chop::ChopSettings settings;
        settings.sensitivity = s;
        EXPECT_THROW(chop::analyseBreak(br.audio, settings), chop::ChopError) << s;
    }
}

TEST(BreakAnalysis, SensitivityDecidesWhetherAFaintHitCounts)
{
    // Loud snares with a hit 36 dB below them between each pair.
    const corpus::DrumSounds drums = corpus::synthesisedDrums();
    std::vector<float> signal(44100 * 2, 0.0f);
    for (int i = 0; i < 4; ++i) {
        const float gain = i % 2 ? 0.015f : 0.9f;
        for (std::size_t k = 0; k < drums.snare.size(); ++k)
            signal[std::size_t(i) * 22050 + k] += gain * drums.snare[k];
    }
    EXPECT_EQ(chop::detectOnsets(signal, 44100, {0.0, 0.03}).size(), 2u);
    EXPECT_EQ(chop::detectOnsets(signal, 44100, {1.0, 0.03}).size(), 4u);
}

// Loud kicks and hats on a 120 BPM grid; a soft hat one 16th after two of the
// kicks, where the kick's tail is far louder than the hat. The hat is a hit on
// the grid; without it, the kick's decaying tail is none.
TEST(BreakAnalysis, SoftHatUnderAKicksTailIsAHitAndTheTailAloneIsNot)
{
    const corpus::DrumSounds drums = corpus::synthesisedDrums();
    const std::size_t sixteenth = 5512;  // 120 BPM
    std::mt19937 random(5);
    std::normal_distribution<float> hiss(0.0f, 0.004f);
    for (const bool withSoftHats : {true, false}) {
        std::vector<float> signal(sixteenth * 16 + 44100 / 2, 0.0f);
        for (float& v : signal)
            v = hiss(random);
        const auto place = [&](const std::vector<float>& sound, int step, float gain) {
            for (std::size_t k = 0; k < sound.size(); ++k)
                signal[std::size_t(step) * sixteenth + k] += gain * sound[k];
        };
        for (int step : {0, 6, 8, 14})
            place(drums.kick, step, 0.9f);
        for (int step : {4, 12})
            place(drums.hat, step, 0.6f);
        if (withSoftHats)
            for (int step : {1, 9})
                place(drums.hat, step, 0.03f);
        const std::vector<int64_t> onsets = chop::detectOnsets(signal, 44100, {});
        std::vector<int> steps;
        for (int64_t onset : onsets) {
            const int step = int(std::lround(double(onset) / sixteenth));
            EXPECT_LE(std::abs(onset - int64_t(step) * int64_t(sixteenth)), 1102) << onset;  // within 25 ms
            steps.push_back(step);
        }
        const std::vector<int> expected =
            withSoftHats ? std::vector<int>{0, 1, 4, 6, 8, 9, 12, 14} : std::vector<int>{0, 4, 6, 8, 12, 14};
        EXPECT_EQ(steps, expected) << (withSoftHats ? "with" : "without") << " the soft hats";
    }
}

TEST(ZeroCrossingCut, LandsOnTheNearestCrossingWithinTwoMilliseconds)
{
    // A 1 kHz sine: crossings every 22 samples.
    std::vector<float> sine(4410);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2 * std::numbers::pi * 1000 * double(i) / 44100 + 0.3));
    const int64_t cut = chop::zeroCrossingCut(sine, 44100, 1000);
    EXPECT_LE(cut, 1000);
    EXPECT_GE(cut, 1000 - 22);
    EXPECT_NE(sine[std::size_t(cut - 1)] < 0, sine[std::size_t(cut)] < 0);
    // No crossing within 2 ms (a 10 Hz wave far from its crossings): the onset itself.
    std::vector<float> slow(44100);
    for (std::size_t i = 0; i < slow.size(); ++i)
        slow[i] = float(std::sin(2 * std::numbers::pi * 10 * double(i) / 44100));
    EXPECT_EQ(chop::zeroCrossingCut(slow, 44100, 1100), 1100);
    EXPECT_EQ(chop::zeroCrossingCut(slow, 44100, 0), 0);
}

TEST(HitsAtCuts, SortsDropsDuplicatesAndCutsPastTheSound)
{
    std::vector<float> signal(10000, 0.0f);
    for (std::size_t i = 0; i < 8000; ++i)
        signal[i] = (i / 10) % 2 ? 0.5f : -0.5f;  // crossings every 10 samples, silent after 8000
    const std::vector<chop::Hit> hits = chop::hitsAtCuts(signal, 44100, {5000, 1000, 1000, 9000, 3000});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].start, 1000);
    EXPECT_EQ(hits[1].start, 3000);
    EXPECT_EQ(hits[2].start, 5000);
    EXPECT_EQ(hits[0].length, 2000);
    EXPECT_EQ(hits[2].start + hits[2].length, 8000);
    EXPECT_FLOAT_EQ(hits[0].peak, 0.5f);
}

TEST(GridTempo, FitsTheSixteenthGridAndTheLoopsWholeBars)
{
    // Two bars at 90 BPM of eighths and a few 16ths, swung: the loop's length has
    // 1, 2 and 4 bar readings (45, 90, 180); the grid rules out 45, the slowest
    // that fits is 90.
    const double sixteenth = 15.0 / 90;
    std::vector<double> onsets;
    for (int step = 0; step < 32; ++step)
        if (step % 2 == 0 || step % 8 == 3)
            onsets.push_back(step * sixteenth + (step % 2 ? 0.25 * sixteenth : 0.0));
    EXPECT_NEAR(chop::gridTempo(onsets, 32 * sixteenth), 90, 0.5);
    // Without a loop length (it does not hold whole bars), the fit alone.
    EXPECT_NEAR(chop::gridTempo(onsets, 0), 90, 3.6);
    EXPECT_EQ(chop::gridTempo({0.0, 0.5}, 2.0), 0);
}

TEST(GridTempo, PrefersTheUsualRangeOfBreaks)
{
    // Two bars at 130 BPM of straight eighths: one bar at 65 fits as well, but
    // breaks are played from 70 BPM up.
    const double sixteenth = 15.0 / 130;
    std::vector<double> onsets;
    for (int step = 0; step < 32; step += 2)
        onsets.push_back(step * sixteenth);
    EXPECT_NEAR(chop::gridTempo(onsets, 32 * sixteenth), 130, 0.5);
}

TEST(GridTempo, DistanceToTheSwungGrid)
{
    // Eighths and swung 16ths at 100 BPM (a 16th is 150 ms, off-beats 30 ms late).
    const std::vector<double> onsets = {0.0, 0.18, 0.3, 0.48, 0.6, 0.78, 0.9, 1.08, 1.2};
    const struct {
        double t, distance;
    } cases[] = {{0.9, 0.0}, {0.905, 0.005}, {1.38, 0.0}, {1.35, 0.03}, {1.44, 0.06}};
    std::vector<double> times;
    for (const auto& c : cases)
        times.push_back(c.t);
    const std::vector<double> distances = chop::distancesToGrid(onsets, 100, times);
    ASSERT_EQ(distances.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(distances[i], cases[i].distance, 1e-9) << times[i];
    EXPECT_GT(chop::distancesToGrid({}, 100, {0.5}).at(0), 1);
}

TEST(ReadAudio, NamesTheFileThatCannotBeRead)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "chop_test_damaged.wav";
    std::ofstream(path, std::ios::binary) << "RIFF\x10\0\0\0WAVEjunk";
    try {
        chop::readAudio(path);
        FAIL() << "no error";
    } catch (const chop::ChopError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    std::filesystem::remove(path);
}

// A break in a folder named outside the ANSI code page is written and read back, and a damaged
// one there is named in the error as it is spelt (on Windows only the wide calls reach it).
TEST(ReadAudio, ReachesAFolderNamedInAnyScript)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / mpc::pathFromUtf8("chop_test Сэмплы 鼓");
    std::filesystem::create_directories(folder);
    chop::Audio written = monoAudio({0.0f, 0.5f, -0.5f, 0.25f});
    chop::writeWav16(folder / mpc::pathFromUtf8("break ü.wav"), written);
    const chop::Audio read = chop::readAudio(folder / mpc::pathFromUtf8("break ü.wav"));
    ASSERT_EQ(read.samples.size(), written.samples.size());
    for (std::size_t i = 0; i < read.samples.size(); ++i)
        EXPECT_NEAR(read.samples[i], written.samples[i], 1.0 / 32768) << i;

    const std::filesystem::path damaged = folder / mpc::pathFromUtf8("damaged ü.wav");
    std::ofstream(damaged, std::ios::binary) << "RIFF\x10\0\0\0WAVEjunk";
    try {
        chop::readAudio(damaged);
        ADD_FAILURE() << "no error";
    } catch (const chop::ChopError& e) {
        EXPECT_NE(std::string(e.what()).find("chop_test Сэмплы 鼓"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("damaged ü.wav"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(folder);
}
