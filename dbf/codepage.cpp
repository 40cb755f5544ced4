/*
 * Converts text between an 8-bit code page and UTF-8. Bytes below 0x80 pass through unchanged, and
 * the upper half maps through a 128-entry table of code points picked by the number in the driver
 * name. The constructor builds that table and a reverse copy sorted by character: decode indexes
 * the first, and encode reads each UTF-8 code point and binary-searches the second. Without a
 * table, byte 0x80+i stands for U+0080+i, which is Latin-1.
 */
#include "codepage.h"

#include "codepagetables.h"

#include <algorithm>
#include <cctype>

namespace dbf {

namespace {

// Picks one to four bytes by the size of c. For example, U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Reads one code point at `i` and advances it; malformed input yields U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& i)
{
    const auto b0 = uint8_t(s[i++]);
    if (b0 < 0x80)
        return b0;
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0xFFFD;
    }
    // On a missing or wrong continuation byte, i is left on that byte, so it is read again as the
    // start of the next code point.
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (uint8_t(s[i++]) & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogate halves all count as malformed. For
    // example, C0 80 decodes to 0, which is below min 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

const char16_t* tableFor(int number)
{
    for (int i = 0; i < detail::kCodePageTableCount; ++i)
        if (detail::kCodePageTables[i].number == number)
            return detail::kCodePageTables[i].upper;
    return nullptr;
}

}  // namespace

CodePage::CodePage(int number, const char16_t* upper) : m_number(number)
{
    for (int i = 0; i < 128; ++i)
        m_upper[i] = upper ? upper[i] : char16_t(0x80 + i);
    for (int i = 0; i < 128; ++i)
        m_reverse[std::size_t(i)] = {m_upper[std::size_t(i)], char(0x80 + i)};
    // A character held twice keeps its first byte, as the lookup finds the first.
    std::stable_sort(m_reverse.begin(), m_reverse.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

CodePage CodePage::latin1()
{
    return CodePage(0, nullptr);
}

CodePage CodePage::forLanguageDriver(std::string_view name)
{
    std::string upper;
    for (char c : name) {
        if (c == '\0')
            break;
        upper += char(std::toupper(static_cast<unsigned char>(c)));
    }
    // This check runs before the digit form, since this driver names its page by letters.
    if (upper.rfind("DBWIN", 0) == 0)
        return CodePage(1252, tableFor(1252));
    if (upper.size() >= 5 && upper.rfind("DB", 0) == 0 && std::isdigit(uint8_t(upper[2]))
        && std::isdigit(uint8_t(upper[3])) && std::isdigit(uint8_t(upper[4]))) {
        // The three digits after "DB" give the page, e.g. "DB437US0" gives 437. A number with no
        // table falls through to Latin-1.
        const int number = std::stoi(upper.substr(2, 3));
        if (const char16_t* table = tableFor(number))
            return CodePage(number, table);
    }
    return latin1();
}

std::string CodePage::decode(std::string_view bytes) const
{
    // All-ASCII input needs no conversion and is copied as is.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) < 0x80; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = uint8_t(ch);
        if (b < 0x80)
            out += ch;
        else
            appendUtf8(out, m_upper[b - 0x80]);
    }
    return out;
}

std::string CodePage::encode(std::string_view utf8) const
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t c = nextCodePoint(utf8, i);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        const auto it = std::lower_bound(m_reverse.begin(), m_reverse.end(), c,
                                         [](const auto& entry, char32_t key) { return entry.first < key; });
        // The search key is a code point while entries hold char16_t, so a character above U+FFFF
        // never matches and becomes '?'.
        out += it != m_reverse.end() && it->first == c ? it->second : '?';
    }
    return out;
}

}  // namespace dbf
