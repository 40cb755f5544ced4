#include "mpcprogram/wavinfo.h"

#include <sndfile.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>

namespace mpc {

namespace {

constexpr int kSamplerRate = 44100;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

uint32_t le32(const char* p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

// The chunk ids after the "WAVE" form type, up to the end of the file or of the
// RIFF size; a truncated chunk ends the walk.
std::vector<std::string> riffChunks(const std::filesystem::path& path)
{
    std::vector<std::string> chunks;
    std::ifstream in(path, std::ios::binary);
    std::array<char, 12> header{};
    if (!in.read(header.data(), header.size()) || std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(header.data() + 8, "WAVE", 4) != 0)
        return chunks;
    const uint64_t riffEnd = uint64_t(le32(header.data() + 4)) + 8;
    uint64_t at = 12;
    std::array<char, 8> chunk{};
    while (at + 8 <= riffEnd && in.seekg(std::streamoff(at)) && in.read(chunk.data(), chunk.size())) {
        chunks.emplace_back(chunk.data(), 4);
        at += 8 + uint64_t(le32(chunk.data() + 4)) + (le32(chunk.data() + 4) & 1);  // chunks are word-aligned
    }
    return chunks;
}

int pcmBits(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

}  // namespace

WavInfo readWavInfo(const std::filesystem::path& path)
{
    WavInfo info;
    SF_INFO sfinfo{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.string().c_str(), SFM_READ, &sfinfo));
    if (!file) {
        info.error = std::string("not readable as audio: ") + sf_strerror(nullptr);
        return info;
    }
    const int major = sfinfo.format & SF_FORMAT_TYPEMASK;
    const int subtype = sfinfo.format & SF_FORMAT_SUBMASK;
    SF_FORMAT_INFO format{};
    format.format = subtype;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 && format.name)
        info.encoding = format.name;
    info.plainWav = major == SF_FORMAT_WAV;
    info.bits = pcmBits(subtype);
    info.pcm = info.bits != 0;
    info.sampleRate = sfinfo.samplerate;
    info.channels = sfinfo.channels;
    info.frames = sfinfo.frames;
    file.reset();
    for (std::string& id : riffChunks(path)) {
        if (id != "fmt " && id != "data")
            info.extraChunks.push_back(std::move(id));
    }
    return info;
}

std::vector<std::string> wavFaults(const WavInfo& info)
{
    if (!info.error.empty())
        return {info.error};
    std::vector<std::string> faults;
    if (!info.plainWav)
        faults.push_back("not a plain WAV file (an extensible or other header)");
    if (!info.pcm)
        faults.push_back("not PCM (" + info.encoding + ")");
    else if (info.bits != 16)
        faults.push_back("not 16 bit (" + std::to_string(info.bits) + " bit)");
    if (info.sampleRate != kSamplerRate)
        faults.push_back("not 44.1 kHz (" + std::to_string(info.sampleRate) + " Hz)");
    if (info.channels > 2)
        faults.push_back("more than 2 channels (" + std::to_string(info.channels) + ")");
    if (!info.extraChunks.empty()) {
        std::string ids;
        for (const std::string& id : info.extraChunks)
            ids += (ids.empty() ? "\"" : ", \"") + id + "\"";
        faults.push_back("extra chunks: " + ids);
    }
    return faults;
}

}  // namespace mpc
