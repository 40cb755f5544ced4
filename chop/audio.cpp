/*
 * Moves audio between files and the Audio struct through libsndfile. readAudio fills interleaved
 * float samples, writeWav16 writes them as 16-bit PCM WAV, and mono() averages the channels frame
 * by frame. Both file routines open through openSoundFile, which uses the wide-character open on
 * Windows. After a successful open, they close the handle before throwing any later error.
 */
#include "chop/audio.h"

#ifdef _WIN32
// Must be defined before sndfile.h is included, or sf_wchar_open is not declared.
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <windows.h>
#endif
#include <sndfile.h>

#include "chop/choperror.h"
#include "dbf/utf8path.h"

namespace chop {
namespace {

SNDFILE* openSoundFile(const std::filesystem::path& path, int mode, SF_INFO* info)
{
#ifdef _WIN32
    // The 8-bit call reaches only names in the ANSI code page; the wide one reaches every name.
    return sf_wchar_open(path.c_str(), mode, info);
#else
    return sf_open(path.c_str(), mode, info);
#endif
}

}  // namespace

std::vector<float> Audio::mono() const
{
    // A single channel is returned as a copy of samples, already the mono mix.
    if (channels == 1)
        return samples;
    std::vector<float> mix(static_cast<std::size_t>(frames()));
    for (std::size_t f = 0; f < mix.size(); ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += samples[f * std::size_t(channels) + std::size_t(c)];
        mix[f] = sum / float(channels);
    }
    return mix;
}

Audio readAudio(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* file = openSoundFile(path, SFM_READ, &info);
    if (!file)
        throw ChopError(mpc::utf8Text(path) + ": cannot be read as audio (" + sf_strerror(nullptr) + ")");
    Audio audio;
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    // Refuses no channels, rates under 1000 Hz and a negative frame count before any buffer is
    // sized from them.
    if (info.channels < 1 || info.samplerate < 1000 || info.frames < 0) {
        sf_close(file);
        throw ChopError(mpc::utf8Text(path) + ": no audio in it (" + std::to_string(info.channels) + " channels at " +
                        std::to_string(info.samplerate) + " Hz)");
    }
    // One float per channel per frame, interleaved as sf_readf_float writes them.
    audio.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t read = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    // A short read is an error, not a truncated result.
    if (read != info.frames)
        throw ChopError(mpc::utf8Text(path) + ": the audio data ends early (" + std::to_string(read) + " of " +
                        std::to_string(info.frames) + " frames)");
    return audio;
}

void writeWav16(const std::filesystem::path& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = openSoundFile(path, SFM_WRITE, &info);
    if (!file)
        throw ChopError(mpc::utf8Text(path) + ": cannot be written (" + sf_strerror(nullptr) + ")");
    // With clipping on, floats beyond -1..1 saturate at the 16-bit limits instead of wrapping.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t written = sf_writef_float(file, audio.samples.data(), audio.frames());
    const int closed = sf_close(file);
    // A failed close counts as a failed write, since buffered data may not have reached the file.
    if (written != audio.frames() || closed != 0)
        throw ChopError(mpc::utf8Text(path) + ": cannot be written in full");
}

}  // namespace chop
