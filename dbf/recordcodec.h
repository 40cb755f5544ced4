#pragma once

// How a record's fields are stored, read and written in one place: the table, the
// dataset's grids and the filters' scans all decode through here. Inline, since
// scans of many rows call it per field.

#include "dbfformat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace dbf::codec {

// I and + fields: big-endian with the sign bit inverted; all zero bytes are null,
// so -2147483648 cannot be stored.
constexpr int32_t kUnstorableInteger = INT32_MIN;
constexpr uint32_t kSignFlip = 0x80000000u;
constexpr uint32_t kNullInteger = 0;  // the stored form of null

// The four stored bytes as one number, for comparing without decoding.
inline uint32_t rawInteger(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// The stored form of a value (kNullInteger for null).
inline uint32_t rawOf(std::optional<int32_t> value)
{
    return value ? uint32_t(*value) ^ kSignFlip : kNullInteger;
}

inline std::optional<int32_t> readInteger(const uint8_t* p)
{
    const uint32_t raw = rawInteger(p);
    if (raw == kNullInteger)
        return std::nullopt;
    return int32_t(raw ^ kSignFlip);
}

inline void writeInteger(uint8_t* p, std::optional<int32_t> value)
{
    const uint32_t raw = rawOf(value);
    p[0] = uint8_t(raw >> 24);
    p[1] = uint8_t(raw >> 16);
    p[2] = uint8_t(raw >> 8);
    p[3] = uint8_t(raw);
}

// C fields are blank padded; a NUL counts as padding too (other engines leave them).
inline bool isPad(uint8_t b)
{
    return b == format::kBlank || b == 0;
}

inline bool allPad(const uint8_t* begin, const uint8_t* end)
{
    return std::all_of(begin, end, [](uint8_t b) { return isPad(b); });
}

// Eight bytes at once, for skipping padding and testing for ASCII a word at a time.
inline uint64_t readWord(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Length of a C field's text without its trailing padding. Wide fields are mostly
// padding: it is skipped a word at a time.
inline int textLength(const uint8_t* p, int width)
{
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    int end = width;
    // Wide fields are mostly padding: 32 bytes per step first.
    while (end >= 32
           && ((readWord(p + end - 8) ^ kBlanks) | (readWord(p + end - 16) ^ kBlanks)
               | (readWord(p + end - 24) ^ kBlanks) | (readWord(p + end - 32) ^ kBlanks))
                  == 0)
        end -= 32;
    while (end >= 8 && (readWord(p + end - 8) == kBlanks || readWord(p + end - 8) == 0))
        end -= 8;
    while (end > 0 && isPad(p[end - 1]))
        --end;
    return end;
}

// C fields: the stored bytes without their trailing padding; null when all padding.
inline std::optional<std::string_view> readText(const uint8_t* p, int length)
{
    const int end = textLength(p, length);
    if (end == 0)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(p), std::size_t(end));
}

// Stores `bytes` (already in the table's code page) cut to the width and blank padded.
inline void writeText(uint8_t* p, int length, std::string_view bytes)
{
    const std::size_t n = std::min(bytes.size(), std::size_t(length));
    std::memcpy(p, bytes.data(), n);
    std::memset(p + n, format::kBlank, std::size_t(length) - n);
}

}  // namespace dbf::codec
