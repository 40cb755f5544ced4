/*
 * Reads a WAV file's RIFF chunk headers and its "fmt " chunk without reading the audio, and fills
 * a WavInfo that wavFaults turns into the list of things the sampler would refuse. readWavInfo
 * opens the file through ChunkReader and checks the 12-byte RIFF or RF64 WAVE header. It then
 * walks the chunks from offset 12 until the RIFF end or the file end, whichever comes first. A
 * header lie sets WavInfo::error and returns at once, so the other fields may be only partly
 * filled, and wavFaults then reports that error alone. chunkIdText makes chunk ids fit for both
 * kinds of message.
 */
#include "sampler/wavinfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace mpc {

namespace {

constexpr int kSamplerRate = 44100;
constexpr int kFormatPcm = 0x0001;
constexpr int kFormatFloat = 0x0003;
constexpr int kFormatExtensible = 0xFFFE;
constexpr uint32_t kUnfinishedSize = 0xFFFFFFFF;

// Little-endian, as RIFF stores its numbers: the bytes 24 00 00 00 give 36.
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Builds a message name from a format tag. Only PCM and float carry the bit depth; an unlisted tag
// such as 0x0050 gives "format tag 0x0050".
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

std::string chunkIdText(const std::string& id)
{
    std::string text;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        // The quote and the backslash are escaped as well, so an id written inside quotes in a
        // message cannot end them early. For example, the bytes a b NUL " give ab\x00\x22.
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(byte));
            text += escaped;
        }
    }
    return text;
}

namespace {

// Used only for the pad-byte check, which asks whether four bytes could be the start of a chunk
// id.
bool printableId(const unsigned char* id)
{
    return std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

// Reads chunk headers from a file opened by its path in the platform's own form
// (wide characters on Windows), so that any name the file system holds opens.
class ChunkReader {
public:
    explicit ChunkReader(const std::filesystem::path& path) : m_in(path, std::ios::binary) {}
    bool isOpen() const { return m_in.is_open(); }
    bool read(uint64_t at, unsigned char* into, std::size_t count)
    {
        // A short read sets eof and fail, and a seek on a failed stream does nothing, so the flags
        // are cleared before every seek.
        m_in.clear();
        m_in.seekg(std::streamoff(at));
        m_in.read(reinterpret_cast<char*>(into), std::streamsize(count));
        // A read past the end gives fewer bytes and returns false, which callers treat as a file
        // cut short.
        return m_in.gcount() == std::streamsize(count);
    }

private:
    std::ifstream m_in;
};

}  // namespace

WavInfo readWavInfo(const std::filesystem::path& path)
{
    WavInfo info;
    ChunkReader file(path);
    if (!file.isOpen()) {
        info.error = std::string("cannot be opened: ") + std::strerror(errno);
        return info;
    }
    std::error_code sizeError;
    const uint64_t fileSize = std::filesystem::file_size(path, sizeError);
    unsigned char header[12];
    if (!file.read(0, header, sizeof header) ||
        (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        info.error = "not a WAV file (no RIFF WAVE header)";
        return info;
    }
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    const auto lies = [&](const std::string& what) { info.error = "its header lies: " + what; };
    // RF64 marks its sizes 0xFFFFFFFF on purpose (they are in its "ds64" chunk).
    if (!rf64 && le32(header + 4) == kUnfinishedSize) {
        lies("RIFF size 0xFFFFFFFF (a writer that never finished)");
        return info;
    }
    // UINT64_MAX marks an unknown file size. It switches off the data-beyond-file check below and
    // leaves the RIFF size alone to bound the walk.
    const uint64_t fileEnd = sizeError ? UINT64_MAX : fileSize;
    // A RIFF size beyond the file (a file cut short) is no lie about the chunks:
    // the walk ends at whichever end comes first.
    const uint64_t riffEnd = std::min<uint64_t>(uint64_t(le32(header + 4)) + 8, fileEnd);
    uint64_t at = 12;
    bool haveFormat = false;
    bool haveData = false;
    int tag = 0;
    int blockAlign = 0;
    uint64_t dataBytes = 0;
    // A duplicate "fmt " or "data" chunk matches none of the branches below. It is skipped, and it
    // is not listed as an extra chunk.
    while (at + 8 <= riffEnd) {
        unsigned char chunk[8];
        if (!file.read(at, chunk, sizeof chunk))
            break;
        const std::string id(reinterpret_cast<const char*>(chunk), 4);
        const uint32_t size = le32(chunk + 4);
        if (id == "fmt " && !haveFormat) {
            // Zero-filled, so a 16-byte chunk leaves the cbSize and sub-format bytes at 0. The
            // sub-format is read only when the chunk holds all 26 bytes.
            unsigned char format[26]{};
            const std::size_t wanted = std::min<std::size_t>(size, sizeof format);
            if (size < 16 || !file.read(at + 8, format, wanted)) {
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
            // This uses the tag as written rather than the resolved sub-format, so an extensible
            // header that wraps PCM still counts as not plain.
            info.plainWav = !rf64 && le16(format) != kFormatExtensible;
        } else if (id == "data" && !haveData) {
            haveData = true;
            if (!haveFormat) {
                lies("its \"data\" chunk comes before its \"fmt \" chunk");
                return info;
            }
            if (!rf64 && size == kUnfinishedSize) {
                lies("\"data\" size 0xFFFFFFFF (a writer that never finished)");
                return info;
            }
            // Only plain RIFF is held to this rule, because an RF64 "data" size is 0xFFFFFFFF by
            // design.
            if (!rf64 && fileEnd != UINT64_MAX && at + 8 + size > fileEnd) {
                lies("its \"data\" chunk claims " + std::to_string(size) + " bytes, but the file ends after " +
                     std::to_string(fileEnd - at - 8));
                return info;
            }
            // The size is clamped to the bytes left before riffEnd, so frames never count past
            // what the walk could reach. With riffEnd 1044 and the data header at 36, at most 1000
            // bytes count.
            dataBytes = std::min<uint64_t>(size, riffEnd > at + 8 ? riffEnd - at - 8 : 0);
        } else if (id != "fmt " && id != "data") {
            info.extraChunks.push_back(id);
        }
        const uint64_t next = at + 8 + uint64_t(size);
        // The bound keeps next + 9 and next + 1 from overflowing in the checks below.
        if ((size & 1) != 0 && next < UINT64_MAX - 9) {
            // Chunks are word-aligned: an odd chunk is followed by a pad byte. Without
            // it the file ends right after the chunk, or the next id stands one byte early.
            unsigned char padded[4];
            unsigned char unpadded[4];
            // An odd chunk "LIST" of size 5 at offset 36 gives next = 49. The pad is judged
            // missing when the file ends at 49, or when the bytes at 50 are no id but the bytes at
            // 49 are one.
            const bool missing = next == fileEnd ||
                                 (next + 9 <= riffEnd && file.read(next + 1, padded, 4) &&
                                  file.read(next, unpadded, 4) && !printableId(padded) && printableId(unpadded));
            if (missing) {
                lies("its chunk \"" + chunkIdText(id) + "\" of odd size " + std::to_string(size) +
                     " has no pad byte after it");
                return info;
            }
        }
        at = next + (size & 1);
    }
    if (!haveFormat || !haveData) {
        info.error = std::string("not a usable WAV file: no \"") + (haveFormat ? "data" : "fmt ") + "\" chunk";
        return info;
    }
    if (info.channels == 0) {
        lies("0 channels");
        return info;
    }
    const bool pcmOrFloat = tag == kFormatPcm || tag == kFormatFloat;
    // Bytes per sample round up: with 2 channels at 24 bits this gives 2 x 3 = 6. The check
    // applies only to PCM and float, since compressed formats have their own block sizes.
    const int frameBytes = info.channels * ((info.bits + 7) / 8);
    if (blockAlign == 0 || (pcmOrFloat && blockAlign != frameBytes)) {
        lies("block align " + std::to_string(blockAlign) + (pcmOrFloat ? ", not channels x bytes per sample (" +
                                                                             std::to_string(frameBytes) + ")"
                                                                       : ""));
        return info;
    }
    info.pcm = tag == kFormatPcm;
    info.encoding = encodingName(tag, info.bits);
    // The bit depth is kept only for PCM. Float still shows its depth through the encoding name
    // built just above.
    if (!info.pcm)
        info.bits = 0;
    // For example, 176400 data bytes with block align 4 give 44100 frames. A trailing partial
    // block is dropped.
    info.frames = int64_t(dataBytes / uint64_t(blockAlign));
    return info;
}

std::vector<std::string> wavFaults(const WavInfo& info)
{
    // After a read error the other fields may be partly filled, so they are not judged.
    if (!info.error.empty())
        return {info.error};
    std::vector<std::string> faults;
    if (!info.plainWav)
        faults.push_back("not a plain WAV file (an extensible or other header)");
    // The bit depth is judged only for PCM, because readWavInfo zeroes it for every other format.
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
            ids += (ids.empty() ? "\"" : ", \"") + chunkIdText(id) + "\"";
        faults.push_back("extra chunks: " + ids);
    }
    return faults;
}

}  // namespace mpc
