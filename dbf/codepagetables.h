#pragma once

namespace dbf::detail {

struct CodePageTable {
    int number;
    const char16_t* upper;  // code points of the bytes 0x80..0xFF
};

extern const CodePageTable kCodePageTables[];
extern const int kCodePageTableCount;

}  // namespace dbf::detail
