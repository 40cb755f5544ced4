/*
 * Pins the byte forms the dbf layer writes and reads back: integer fields, padded text fields, the
 * fixed-size numeric index key, and the code page picked from a table's language driver. Each case
 * writes or encodes a value and compares the bytes with an expected hex string built by hex. It
 * then reads or decodes those bytes and expects the original value, so a change to either
 * direction of a codec breaks the test.
 */
#include "dbf/codepage.h"
#include "dbf/numerickey.h"
#include "dbf/recordcodec.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dbf;

namespace {

// Renders n bytes as upper-case hex pairs split by single spaces, e.g. {0x80, 0x01} gives "80 01";
// buf holds a space, two digits and the terminator.
std::string hex(const uint8_t* p, std::size_t n)
{
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", p[i]);
        out += buf;
    }
    return out;
}

}  // namespace

TEST(RecordCodec, IntegersAreBigEndianWithTheSignBitInverted)
{
    // After a big-endian store the top bit is flipped, so 1 becomes 80 00 00 01 and -1 (FF FF FF
    // FF) becomes 7F FF FF FF, and unsigned byte order follows signed order. No value is stored as
    // all zero bytes, below the smallest value listed.
    const std::vector<std::pair<std::optional<int32_t>, std::string>> cases = {
        {0, "80 00 00 00"},          {1, "80 00 00 01"},           {12345, "80 00 30 39"},
        {-1, "7F FF FF FF"},         {-5, "7F FF FF FB"},          {2147483647, "FF FF FF FF"},
        {-2147483647, "00 00 00 01"}, {std::nullopt, "00 00 00 00"},
    };
    for (const auto& [value, bytes] : cases) {
        uint8_t p[4];
        codec::writeInteger(p, value);
        EXPECT_EQ(hex(p, 4), bytes);
        EXPECT_EQ(codec::readInteger(p), value);
    }
}

TEST(RecordCodec, TextIsCutPaddedAndTrimmed)
{
    uint8_t p[6];
    // Text longer than the field is cut to its width; shorter text is padded on the right with
    // blanks (0x20), which readText strips again.
    codec::writeText(p, 6, "abcdefgh");
    EXPECT_EQ(codec::readText(p, 6), "abcdef");
    codec::writeText(p, 6, " ab");
    EXPECT_EQ(hex(p, 6), "20 61 62 20 20 20");
    EXPECT_EQ(codec::readText(p, 6), " ab");  // leading blanks are data
    codec::writeText(p, 6, "");
    // A field holding only padding reads back as no value at all.
    EXPECT_EQ(codec::readText(p, 6), std::nullopt);
}

TEST(NumericKey, MatchesTheStoredDecimalForm)
{
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "34 01"},           {1, "35 09 10"},          {5, "35 09 50"},
        {10, "36 09 10"},       {99, "36 09 99"},         {100, "37 09 10"},
        {123, "37 11 12 30"},   {1000, "38 09 10"},       {12345, "39 19 12 34 50"},
        {2147483647, "3E 29 21 47 48 36 47"},             {-1, "35 89 10"},
        {-5, "35 89 50"},       {-2147483647, "3E A9 21 47 48 36 47"},
    };
    for (const auto& [value, bytes] : cases) {
        const NumericKey key = encodeNumericKey(value);
        std::string expected = bytes;
        // Keys are 12 bytes, so the expected string is padded with " 00" pairs to 35 characters
        // (12 pairs, 11 spaces); "34 01" gains ten zero bytes.
        while (expected.size() < 12 * 3 - 1)
            expected += " 00";
        EXPECT_EQ(hex(key.data(), key.size()), expected) << value;
        EXPECT_EQ(decodeNumericKey(key.data()), double(value));
    }
}

TEST(NumericKey, OrderIsByValueNotByBytes)
{
    // The list is ascending, so each decoded key must come out below the next one.
    const std::vector<int64_t> ascending = {-2147483647, -12345, -5, -1, 0, 1, 5, 10, 99, 101, 110, 1000, 2147483647};
    for (std::size_t i = 1; i < ascending.size(); ++i)
        EXPECT_LT(decodeNumericKey(encodeNumericKey(ascending[i - 1]).data()),
                  decodeNumericKey(encodeNumericKey(ascending[i]).data()));
}

TEST(CodePage, ChosenFromTheLanguageDriver)
{
    struct Case {
        std::string driver;
        int number;
        uint8_t byte;
        std::string utf8;
    };
    // Driver names match regardless of case. An empty or unknown driver gives number 0, under
    // which 0xE9 and 0x80 decode to the code points of the same number.
    const std::vector<Case> cases = {
        {"DBWINWE0", 1252, 0xE9, "é"}, {"dbwinwe0", 1252, 0x80, "€"}, {"DBWINUS0", 1252, 0xF4, "ô"},
        {"DB850WE0", 850, 0x82, "é"},  {"DB437US0", 437, 0x81, "ü"},  {"DB866RU0", 866, 0x80, "А"},
        {"", 0, 0xE9, "é"},            {"XYZ", 0, 0x80, "\u0080"},
    };
    for (const Case& c : cases) {
        const CodePage cp = CodePage::forLanguageDriver(c.driver);
        EXPECT_EQ(cp.number(), c.number) << c.driver;
        EXPECT_EQ(cp.decode(std::string(1, char(c.byte))), c.utf8) << c.driver;
        EXPECT_EQ(cp.encode(c.utf8), std::string(1, char(c.byte))) << c.driver;
    }
}

TEST(CodePage, UnmappableAndMalformedTextBecomesQuestionMarks)
{
    const CodePage cp = CodePage::forLanguageDriver("DBWINWE0");
    EXPECT_EQ(cp.encode("Les Fantômes"), "Les Fant\xF4mes");
    // Each character the code page cannot hold, and each broken UTF-8 sequence, becomes one
    // question mark; a four-byte sequence also gives a single one.
    EXPECT_EQ(cp.encode("a\xE4\xB8\xAD" "b"), "a?b");     // a CJK character
    EXPECT_EQ(cp.encode("a\xC3" "b"), "a?b");              // cut sequence
    EXPECT_EQ(cp.encode("\xF0\x9F\x8E\xB5!"), "?!");       // outside the BMP
    std::string all;
    // Bytes 1 to 255 decoded and encoded again must come back unchanged, so decode never maps two
    // bytes to the same text.
    for (int b = 1; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(cp.encode(cp.decode(all)), all);  // every byte survives a round trip
}
