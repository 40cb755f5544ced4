/*
 * Converts field values to and from the raw bytes of a row: four-byte integers stored big-endian
 * with the sign bit inverted, where all zero bytes mean null, and text fields blank padded to
 * their width.
 */
#include "recordcodec.h"

#include "dbfformat.h"

#include <algorithm>
#include <cstring>

namespace dbf::codec {

namespace {
constexpr uint32_t kSignFlip = 0x80000000u;
}

std::optional<int32_t> readInteger(const uint8_t* p)
{
    const uint32_t raw = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (raw == 0)
        return std::nullopt;
    // Inverting the sign bit makes stored bytes sort like the values: -1 is stored as 0x7FFFFFFF
    // and 0 as 0x80000000.
    return int32_t(raw ^ kSignFlip);
}

void writeInteger(uint8_t* p, std::optional<int32_t> value)
{
    const uint32_t raw = value ? uint32_t(*value) ^ kSignFlip : 0;
    p[0] = uint8_t(raw >> 24);
    p[1] = uint8_t(raw >> 16);
    p[2] = uint8_t(raw >> 8);
    p[3] = uint8_t(raw);
}

std::optional<std::string_view> readText(const uint8_t* p, int length)
{
    int end = length;
    // Trailing zero bytes are trimmed as well as blanks.
    while (end > 0 && (p[end - 1] == format::kBlank || p[end - 1] == 0))
        --end;
    if (end == 0)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(p), std::size_t(end));
}

void writeText(uint8_t* p, int length, std::string_view bytes)
{
    // Input longer than the field is cut to `length` bytes.
    const std::size_t n = std::min(bytes.size(), std::size_t(length));
    std::memcpy(p, bytes.data(), n);
    std::memset(p + n, format::kBlank, std::size_t(length) - n);
}

}  // namespace dbf::codec
