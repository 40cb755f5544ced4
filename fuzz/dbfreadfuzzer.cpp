// Feeds arbitrary bytes to the table reader as a .dbf and its .mdx: opening,
// reading every row, searching, checking and (exclusive) mending must either work
// or throw dbf::Error, never crash or hang. The files live in memory.
//
// Input: 4-byte little-endian length of the .dbf part, the .dbf, then the .mdx.
// Seed corpus: fuzz/makecorpus.sh turns the fixture tables into inputs.

#include "fuzzcommon.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    uint32_t dbfSize = 0;
    std::memcpy(&dbfSize, data, 4);
    data += 4;
    size -= 4;
    dbfSize = std::min<uint32_t>(dbfSize, uint32_t(size));
    const std::vector<uint8_t> dbfBytes(data, data + dbfSize);
    const std::vector<uint8_t> mdxBytes(data + dbfSize, data + size);
    for (dbf::OpenMode mode : {dbf::OpenMode::ReadOnly, dbf::OpenMode::Exclusive, dbf::OpenMode::Repair}) {
        dbf::MemoryFileSystem files;
        dbf::ScopedFileSystem use(files);
        files.put(fuzz::kDbf, dbfBytes);
        if (!mdxBytes.empty())
            files.put(fuzz::kMdx, mdxBytes);
        fuzz::exercise(mode);
    }
    return 0;
}
