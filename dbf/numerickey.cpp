/*
 * Converts an int64 into a numeric index key and a key back into a double. Byte 0 holds a base
 * plus the digit count, byte 1 holds the BCD byte count with a sign bit, and the later bytes hold
 * packed decimal digits without trailing zeros. For 1200, the digits are "1200", so byte 0 is
 * kExponentBase+4. The digits are trimmed to "12", giving one BCD byte 0x12 and byte 1 of 0x09.
 * Decoding reads mantissa 12 over 2 digits and scales by 10^(4-2) back to 1200.
 */
#include "numerickey.h"

#include <string>

namespace dbf {

namespace {
constexpr uint8_t kExponentBase = 0x34;
constexpr uint8_t kLengthBit = 0x01;
constexpr uint8_t kNegativeBit = 0x80;
constexpr uint8_t kByteCountMask = 0x78;
constexpr int kMaxBcdBytes = 10;
}  // namespace

NumericKey encodeNumericKey(int64_t value)
{
    NumericKey key{};
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    std::string digits = magnitude == 0 ? std::string() : std::to_string(magnitude);
    key[0] = uint8_t(kExponentBase + digits.size());
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    // An odd digit count leaves a zero low nibble; for 5 the BCD byte is 0x50.
    const int bytes = int(digits.size() + 1) / 2;
    key[1] = uint8_t(kLengthBit | (bytes << 3) | (negative ? kNegativeBit : 0));
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto d = uint8_t(digits[i] - '0');
        key[2 + i / 2] |= (i % 2 == 0) ? uint8_t(d << 4) : d;
    }
    return key;
}

double decodeNumericKey(const uint8_t* key)
{
    const int exponent = int(key[0]) - kExponentBase;
    int bytes = (key[1] & kByteCountMask) >> 3;
    // The mask allows up to 15 bytes, and clamping keeps reads within the ten digit bytes a key
    // holds.
    if (bytes > kMaxBcdBytes)
        bytes = kMaxBcdBytes;
    double mantissa = 0;
    int digits = 0;
    // Nibbles above 9 read as 9, so damaged bytes still decode to a finite number.
    const auto digit = [](int nibble) { return nibble > 9 ? 9 : nibble; };
    for (int i = 0; i < bytes; ++i) {
        mantissa = mantissa * 10 + digit(key[2 + i] >> 4);
        mantissa = mantissa * 10 + digit(key[2 + i] & 0x0F);
        digits += 2;
    }
    // value = 0.d1d2d3... * 10^exponent
    double value = mantissa;
    int scale = exponent - digits;
    for (; scale > 0; --scale)
        value *= 10;
    for (; scale < 0; ++scale)
        value /= 10;
    return (key[1] & kNegativeBit) ? -value : value;
}

}  // namespace dbf
