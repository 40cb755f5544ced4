#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace dbf {

// An 8-bit code page of a table, chosen from its language driver name, and the
// conversions between its bytes and UTF-8.
class CodePage {
public:
    // "DBWIN..." drivers are Windows-1252, "DB437..."/"DB850..." and the like the
    // OEM page of that number; anything else falls back to Latin-1.
    static CodePage forLanguageDriver(std::string_view driverName);
    static CodePage latin1();

    int number() const { return m_number; }  // 0 for the Latin-1 fallback
    std::string decode(std::string_view bytes) const;
    // Characters the code page cannot hold and malformed UTF-8 become '?'.
    std::string encode(std::string_view utf8) const;

private:
    explicit CodePage(int number, const char16_t* upper);
    int m_number = 0;
    std::array<char16_t, 128> m_upper{};
    // Characters of the upper half and their bytes, sorted by character; an array
    // rather than a hash map since every table open builds one.
    std::array<std::pair<char16_t, char>, 128> m_reverse{};
};

}  // namespace dbf
