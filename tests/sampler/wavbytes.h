/*
 * Builds WAV files byte by byte for tests. wav lays out a RIFF header, a 16-byte fmt chunk, any
 * extra chunks named in Format and a data chunk of zero bytes, every number little-endian through
 * put16 and put32. write and writeWav put those bytes on disk and throw when the stream fails.
 */
#pragma once

// Hand-made WAV files for the checks: a plain RIFF header, optional extra chunks
// and silent audio.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wavbytes {

struct Format {
    int rate = 44100;
    int channels = 2;
    int bits = 16;
    int formatTag = 1;  // 1 PCM, 3 float
    uint32_t frames = 10;
    std::vector<std::string> extraChunks = {};  // 4-character ids, each with 2 bytes of content, before "data"
};

inline void put16(std::string& s, uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
inline void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }

inline std::string wav(const Format& f)
{
    // Bytes per frame. For example, 2 channels of 16 bits give 4, so the default 10 frames make a
    // 40-byte data chunk.
    const uint32_t blockAlign = uint32_t(f.channels * f.bits / 8);
    std::string body = "WAVEfmt ";
    put32(body, 16);
    put16(body, uint32_t(f.formatTag));
    put16(body, uint32_t(f.channels));
    put32(body, uint32_t(f.rate));
    put32(body, uint32_t(f.rate) * blockAlign);
    put16(body, blockAlign);
    put16(body, uint32_t(f.bits));
    for (const std::string& id : f.extraChunks) {
        body += id;
        put32(body, 2);
        body += std::string(2, 'x');
    }
    body += "data";
    put32(body, f.frames * blockAlign);
    body += std::string(f.frames * blockAlign, '\0');
    std::string file = "RIFF";
    // The RIFF size counts everything after itself: "WAVE", every chunk and each chunk's 8-byte
    // header, but not "RIFF" or the size field.
    put32(file, uint32_t(body.size()));
    return file + body;
}

inline void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a write that fails when the buffer is flushed on close is caught as
    // well.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline void writeWav(const std::filesystem::path& path, const Format& f = {}) { write(path, wav(f)); }

}  // namespace wavbytes
