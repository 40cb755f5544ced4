/*
 * Reads just enough of a WAV file's RIFF structure to describe its format, and turns that
 * description into the fault lines of the sampler check. readWavInfo walks the chunks after the
 * 12-byte header, takes the first "fmt " and the first "data" chunk and records the id of every
 * other chunk. It reports an unopenable or malformed file in the error field instead of throwing.
 * wavFaults reads only that WavInfo: an error stands alone as the single fault, and otherwise each
 * format rule that fails adds one line.
 */
#include "mpcprogram/wavinfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mpc {

namespace {

// The one sample rate wavFaults accepts.
constexpr int kSamplerRate = 44100;
// Tags as stored in the first two bytes of the "fmt " chunk; for an extensible header the tag is
// swapped for its sub-format's before the PCM test.
constexpr int kFormatPcm = 0x0001;
constexpr int kFormatFloat = 0x0003;
constexpr int kFormatExtensible = 0xFFFE;

// Deleter for the unique_ptr, so the file is closed on every return path of readWavInfo.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// RIFF stores its integers little-endian: bytes 0x44 0xAC 0x00 0x00 give 0xAC44 = 44100.
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Names a format tag for the "not PCM" fault; the bit depth is shown only for PCM and float, and
// an unknown tag is shown in hex, so tag 0x1234 gives "format tag 0x1234".
std::string encodingName(int tag, int bits)
{
    switch (tag) {
    case kFormatPcm: return std::to_string(bits) + " bit PCM";
    case kFormatFloat: return std::to_string(bits) + " bit float";
    case 0x0002: return "Microsoft ADPCM";
    case 0x0006: return "A-law";
    case 0x0007: return "u-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0055: return "MPEG layer 3";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "format tag 0x%04X", unsigned(tag));
        return text;
    }
    }
}

}  // namespace

WavInfo readWavInfo(const std::filesystem::path& path)
{
    WavInfo info;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "rb"));
    if (!file) {
        info.error = std::string("cannot be opened: ") + std::strerror(errno);
        return info;
    }
    // Read with an error code so that a failing size query does not throw; the walk then rests on
    // the RIFF size alone (UINT64_MAX in the min below).
    std::error_code sizeError;
    const uint64_t fileSize = std::filesystem::file_size(path, sizeError);
    unsigned char header[12];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header ||
        (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        info.error = "not a WAV file (no RIFF WAVE header)";
        return info;
    }
    // An RF64 file is walked like RIFF but never counts as a plain WAV.
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    // The RIFF size may be wrong (a file cut short, a writer that never finished):
    // the walk ends at whichever end comes first.
    const uint64_t riffEnd = std::min<uint64_t>(uint64_t(le32(header + 4)) + 8, sizeError ? UINT64_MAX : fileSize);
    uint64_t at = 12;
    bool haveFormat = false;
    bool haveData = false;
    int tag = 0;
    int blockAlign = 0;
    uint64_t dataBytes = 0;
    // Each chunk is an 8-byte head (four-letter id, 32-bit size) and its body; the loop stops when
    // a full head no longer fits before riffEnd or a seek or read fails, keeping whatever was
    // found so far.
    while (at + 8 <= riffEnd) {
        unsigned char chunk[8];
        if (std::fseek(file.get(), long(at), SEEK_SET) != 0 || std::fread(chunk, 1, sizeof chunk, file.get()) != sizeof chunk)
            break;
        const std::string id(reinterpret_cast<const char*>(chunk), 4);
        const uint32_t size = le32(chunk + 4);
        // A second "fmt " or "data" chunk is skipped, and it is not listed as extra either,
        // because the last branch excludes both ids.
        if (id == "fmt " && !haveFormat) {
            // 16 basic bytes plus the extensible header's sub-format tag at offset 24;
            // zero-filled, so a shorter chunk leaves those bytes 0.
            unsigned char format[26]{};
            const std::size_t wanted = std::min<std::size_t>(size, sizeof format);
            if (size < 16 || std::fread(format, 1, wanted, file.get()) != wanted) {
                info.error = "not a usable WAV file: its \"fmt \" chunk is cut short";
                return info;
            }
            haveFormat = true;
            tag = le16(format);
            info.channels = le16(format + 2);
            info.sampleRate = int(le32(format + 4));
            blockAlign = le16(format + 12);
            info.bits = le16(format + 14);
            // An extensible header names the real format in its sub-format.
            if (tag == kFormatExtensible && size >= 26)
                tag = le16(format + 24);
            // Tested on the raw tag, so an extensible header counts as not plain even when its
            // sub-format is PCM.
            info.plainWav = !rf64 && le16(format) != kFormatExtensible;
        } else if (id == "data" && !haveData) {
            haveData = true;
            // The stated size is clipped to what lies before the walk's end, so a cut-short file
            // counts only the bytes it holds.
            dataBytes = std::min<uint64_t>(size, riffEnd > at + 8 ? riffEnd - at - 8 : 0);
        } else if (id != "fmt " && id != "data") {
            info.extraChunks.push_back(id);
        }
        // A 3-byte chunk at 36 puts the next head at 36 + 8 + 3 + 1 = 48.
        at += 8 + uint64_t(size) + (size & 1);  // chunks are word-aligned
    }
    if (!haveFormat || !haveData) {
        // When both chunks are missing, the message names "fmt ".
        info.error = std::string("not a usable WAV file: no \"") + (haveFormat ? "data" : "fmt ") + "\" chunk";
        return info;
    }
    info.pcm = tag == kFormatPcm;
    info.encoding = encodingName(tag, info.bits);
    // The bit depth survives only for PCM; encodingName has already used it for the other
    // encodings.
    if (!info.pcm)
        info.bits = 0;
    // 176400 data bytes with a block align of 4 (16-bit stereo) give 44100 frames; a block align
    // of 0 gives 0 frames instead of a division.
    info.frames = blockAlign > 0 ? int64_t(dataBytes / uint64_t(blockAlign)) : 0;
    return info;
}

std::vector<std::string> wavFaults(const WavInfo& info)
{
    if (!info.error.empty())
        return {info.error};
    std::vector<std::string> faults;
    if (!info.plainWav)
        faults.push_back("not a plain WAV file (an extensible or other header)");
    // The encoding test and the 16-bit test exclude each other, so a non-PCM file gets one line
    // about its encoding and none about its bits.
    if (!info.pcm)
        faults.push_back("not PCM (" + info.encoding + ")");
    else if (info.bits != 16)
        faults.push_back("not 16 bit (" + std::to_string(info.bits) + " bit)");
    if (info.sampleRate != kSamplerRate)
        faults.push_back("not 44.1 kHz (" + std::to_string(info.sampleRate) + " Hz)");
    // Mono and stereo pass; a count of 0 is not flagged here.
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
