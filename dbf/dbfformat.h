#pragma once

// The on-disk format of a dBase level 7 table and its production index, as the
// TDbf engine writes them. All numbers little-endian unless noted.
//
// TABLE FILE (.dbf)
//
//   Main header, 68 bytes:
//     OFFSET  SIZE  DESCRIPTION
//        0      1   version: 0x04 = level 7 without memo (low three bits 4 = level 7)
//        1      3   date of last update: year - 1900, month, day
//        4      4   number of records, deleted ones included
//        8      2   header length = 68 + 48 * fields + 1 (the 0x0D terminator)
//       10      2   record length = 1 (flag byte) + sum of field lengths
//       14      1   incomplete-transaction flag; this engine sets it while a change
//                   is being written and clears it once the index is current
//       28      1   1 = a production .mdx of the same base name belongs to the table
//       29      1   language driver id (written 0, not read)
//       32     32   language driver name, NUL padded ("DBWINWE0" = Windows-1252)
//   Field descriptors, 48 bytes each, from offset 68:
//        0     32   field name, upper-case, NUL padded
//       32      1   type letter: 'C' character, 'I' integer, '+' autoincrement
//       33      1   length: C 1..255, I and + 4
//       34      1   decimal count (0)
//       37      1   "has a production tag" flag (written 0, not read)
//       42      4   next autoincrement value ('+' fields only)
//   0x0D after the last descriptor; the first record starts at the header length.
//
//   Records: flag byte (0x2A '*' deleted, any other value live; 0x20 written),
//   then the fields in descriptor order without separators:
//     C      bytes in the table's code page, blank padded; all blanks = null
//     I, +   big-endian (value XOR 0x80000000); 00 00 00 00 = null
//   One 0x1A follows the last record.
//
// PRODUCTION INDEX FILE (.mdx)
//
//   Pages of 512 bytes; every pointer is a page number. Space is handed out in
//   blocks of two pages (1024 bytes), appended at the end of the file.
//   File header, page 0:
//     OFFSET  SIZE  DESCRIPTION
//        0      1   version 0x03
//        1      3   creation date YY MM DD
//        4     16   table base name, NUL padded
//       20      2   pages per block (2)
//       22      2   block size in bytes (1024)
//       24      1   production index flag (1)
//       25      1   0x30 (tag table capacity)
//       26      1   0x20 (tag table stride)
//       28      2   number of tags
//       31      1   0x58
//       32      4   number of pages in the file
//       36      4   first free page (0)
//       40      4   free block count (0)
//       44      3   last update date YY MM DD
//      529      1   0x01
//   Tag table, entry i at 0x220 + 32 * i:
//        0      4   page of the tag header
//        4     28   tag name, upper-case, NUL terminated
//     TDbf also writes 0x10, 0x02 and the key type at entry offsets 37, 41 and 42;
//     the next entry's name overwrites them, so only the last tag's copy survives.
//   The first tag header is at page 4.
//   Tag header (one block):
//        0      4   root page
//        4      4   pages allocated to the tag
//        8      1   key format: 0x40 unique, 0x20 primary (drops deleted rows),
//                   0x10 character key, 0x08 descending
//        9      1   key type 'N' or 'C'
//       12      2   key length (12 for N)
//       14      2   maximum keys per node = (1024 - 8) / item length
//       18      2   item length = 4 + key length, rounded up to a multiple of 4
//       20      1   0x02
//       23      1   0x21 primary, 0x01 unique only, 0 otherwise
//       24    ...   key expression, upper-case, NUL terminated
//      246      1   0x01
//   A tag owns three blocks when created: its header, a zero block and the root.
//   B-tree node (one block):
//        0      4   n = number of keys
//        4      4   0
//        8    ...   items of item length: 4-byte pointer, key, padding
//     Leaf: items 0..n-1 = (record number, 1-based; key) in key order, the
//     pointer of item n is 0. Inner node: n keys, n + 1 items; item i = (child
//     page; highest key in that child) and item n points to the last child. Ties
//     are ordered by record number.
//   Numeric key (12 bytes): byte 0 = 0x34 + digits before the decimal point,
//   byte 1 = 0x01 | (BCD bytes used * 8) | 0x80 when negative, bytes 2..11 the
//   significant digits as packed BCD, trailing zeros dropped. Keys compare by value.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dbf::format {

// Table file
constexpr std::size_t kHeaderSize = 68;
constexpr std::size_t kDescriptorSize = 48;
constexpr std::size_t kDateOffset = 1;
constexpr std::size_t kRecordCountOffset = 4;
constexpr std::size_t kHeaderLengthOffset = 8;
constexpr std::size_t kRecordLengthOffset = 10;
constexpr std::size_t kInProgressOffset = 14;
constexpr std::size_t kMdxFlagOffset = 28;
constexpr std::size_t kLanguageDriverOffset = 32;
constexpr std::size_t kLanguageDriverSize = 32;
constexpr std::size_t kFieldNameSize = 32;
constexpr std::size_t kFieldTypeOffset = 32;
constexpr std::size_t kFieldLengthOffset = 33;
constexpr std::size_t kFieldDecimalsOffset = 34;
constexpr std::size_t kFieldAutoIncOffset = 42;
constexpr uint8_t kVersionLevel7 = 0x04;
constexpr uint8_t kLevelMask = 0x07;
constexpr uint8_t kHeaderTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kLiveFlag = 0x20;
constexpr uint8_t kDeletedFlag = 0x2A;
constexpr uint8_t kBlank = 0x20;
constexpr const char* kDefaultLanguageDriver = "DBWINWE0";
constexpr int kMaxCharacterLength = 255;
constexpr int kIntegerLength = 4;

// Index file
constexpr std::size_t kPageSize = 512;
constexpr std::size_t kBlockSize = 1024;
constexpr uint32_t kPagesPerBlock = 2;
constexpr uint32_t kFirstTagPage = 4;  // pages 0..3: file header and tag table
constexpr std::size_t kMdxVersionOffset = 0;
constexpr std::size_t kMdxCreatedOffset = 1;
constexpr std::size_t kMdxNameOffset = 4;
constexpr std::size_t kMdxNameSize = 16;
constexpr std::size_t kMdxPagesPerBlockOffset = 20;
constexpr std::size_t kMdxBlockSizeOffset = 22;
constexpr std::size_t kMdxProductionOffset = 24;
constexpr std::size_t kMdxTagCapacityOffset = 25;
constexpr std::size_t kMdxTagStrideOffset = 26;
constexpr std::size_t kMdxTagCountOffset = 28;
constexpr std::size_t kMdxUnknown31Offset = 31;
constexpr std::size_t kMdxPageCountOffset = 32;
constexpr std::size_t kMdxUpdatedOffset = 44;
constexpr std::size_t kMdxUnknown529Offset = 0x211;
constexpr uint8_t kMdxVersion = 0x03;
constexpr uint8_t kMdxTagCapacity = 0x30;
constexpr uint8_t kMdxUnknown31 = 0x58;
constexpr std::size_t kTagTableOffset = 0x220;
constexpr std::size_t kTagEntrySize = 32;
constexpr std::size_t kTagNameOffset = 4;
constexpr std::size_t kMaxTagNameLength = 27;  // name + NUL within one 32-byte entry
constexpr std::size_t kMaxTags = (kFirstTagPage * kPageSize - kTagTableOffset) / kTagEntrySize;
constexpr std::size_t kTagEntryExtra37 = 37;
constexpr std::size_t kTagEntryExtra41 = 41;
constexpr std::size_t kTagEntryKeyType = 42;

constexpr std::size_t kTagRootOffset = 0;
constexpr std::size_t kTagPagesOffset = 4;
constexpr std::size_t kTagFormatOffset = 8;
constexpr std::size_t kTagKeyTypeOffset = 9;
constexpr std::size_t kTagKeyLengthOffset = 12;
constexpr std::size_t kTagMaxKeysOffset = 14;
constexpr std::size_t kTagItemLengthOffset = 18;
constexpr std::size_t kTagUnknown20Offset = 20;
constexpr std::size_t kTagUniqueOffset = 23;
constexpr std::size_t kTagExpressionOffset = 24;
constexpr std::size_t kTagExpressionSize = 220;
constexpr std::size_t kTagUnknown246Offset = 246;

constexpr uint8_t kFormatUnique = 0x40;
constexpr uint8_t kFormatPrimary = 0x20;
constexpr uint8_t kFormatCharacter = 0x10;
constexpr uint8_t kFormatDescending = 0x08;
constexpr uint8_t kUniquePrimary = 0x21;
constexpr uint8_t kUniqueOnly = 0x01;

constexpr std::size_t kNodeCountOffset = 0;
constexpr std::size_t kNodeItemsOffset = 8;
constexpr std::size_t kNumericKeyLength = 12;

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Field names, tag names and tag expressions are kept upper-case.
inline std::string upperCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace dbf::format
