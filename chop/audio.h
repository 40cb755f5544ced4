#pragma once

// Audio as the chopper reads it: every channel of a sound file, and its mono mix.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace chop {

struct Audio {
    int sampleRate = 44100;
    int channels = 1;
    std::vector<float> samples;  // interleaved, -1..1

    int64_t frames() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    double seconds() const { return sampleRate > 0 ? double(frames()) / sampleRate : 0.0; }
    // The channels' mean, one value per frame.
    std::vector<float> mono() const;
};

// Reads any file libsndfile reads; throws ChopError naming the file and what is wrong.
Audio readAudio(const std::filesystem::path& path);
// Writes 16-bit PCM WAV; throws ChopError naming the file.
void writeWav16(const std::filesystem::path& path, const Audio& audio);

}  // namespace chop
