#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dbf::codec {

// I and + fields: big-endian with the sign bit inverted; all zero bytes are null,
// so -2147483648 cannot be stored.
std::optional<int32_t> readInteger(const uint8_t* p);
void writeInteger(uint8_t* p, std::optional<int32_t> value);
constexpr int32_t kUnstorableInteger = INT32_MIN;

// C fields: the stored bytes without their trailing pad blanks; null when all blank.
std::optional<std::string_view> readText(const uint8_t* p, int length);
// Stores `bytes` (already in the table's code page) cut to the width and blank padded.
void writeText(uint8_t* p, int length, std::string_view bytes);

}  // namespace dbf::codec
