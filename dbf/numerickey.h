#pragma once

#include "dbfformat.h"

#include <array>
#include <cstdint>

namespace dbf {

// The 12-byte decimal key of a numeric tag (normalised BCD, see dbfformat.h).
using NumericKey = std::array<uint8_t, format::kNumericKeyLength>;

NumericKey encodeNumericKey(int64_t value);
// The key's value; keys compare by value, never by bytes.
double decodeNumericKey(const uint8_t* key);

}  // namespace dbf
