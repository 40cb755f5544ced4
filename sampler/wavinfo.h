#pragma once

// What the sampler needs to know of a WAV file, read from its RIFF chunk headers
// and its "fmt " chunk in one pass over the header: what the sampler refuses is
// a property of those bytes (a plain PCM format tag rather than an extensible
// one, chunks besides "fmt " and "data"), which a decoding library hides. The
// audio itself is never read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mpc {

struct WavInfo {
    std::string error;        // not empty: the file could not be read as audio
    bool plainWav = false;    // RIFF WAVE with a plain header (not extensible, not RF64)
    bool pcm = false;
    int bits = 0;             // of PCM
    std::string encoding;     // the sample format's name, for messages
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::vector<std::string> extraChunks;  // chunk ids other than "fmt " and "data", in file order

    // The audio data as the sampler keeps it: 16-bit samples.
    uint64_t audioBytes() const { return uint64_t(frames) * uint64_t(channels) * 2; }
};

// A header that lies is an error naming the lie: a RIFF or "data" size of
// 0xFFFFFFFF, a "data" chunk longer than the file or before "fmt ", 0 channels,
// a block align of 0 or (for PCM and float) not channels x bytes per sample, an
// odd-sized chunk without its pad byte.
WavInfo readWavInfo(const std::filesystem::path& path);

// A chunk id for a message: printable ASCII as it stands, any other byte (and
// '\\', '"') as \xNN, so that no NUL or control byte reaches the output.
std::string chunkIdText(const std::string& id);

// Each thing the sampler would refuse or mangle: not PCM, not 16 bit, not
// 44.1 kHz, more than 2 channels, extra chunks; the read error alone when unreadable.
std::vector<std::string> wavFaults(const WavInfo& info);

}  // namespace mpc
