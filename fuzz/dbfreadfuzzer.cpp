// Feeds arbitrary bytes to the table reader as a .dbf and its .mdx: opening,
// reading every row, searching, checking and (exclusive) mending must either work
// or throw dbf::Error, never crash or hang. The files live in memory.
//
// Input: a byte that picks the open mode (read-only, exclusive, repair) and a
// key to search for, the 4-byte little-endian length of the .dbf part, the .dbf,
// then the .mdx.
// Seed corpus: fuzz/makecorpus.sh turns the fixture tables into inputs.

#include "fuzzcommon.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const dbf::OpenMode mode = fuzz::modeOf(data[0]);
    const int32_t key = fuzz::searchKeyOf(data[0]);
    uint32_t dbfSize = 0;
    std::memcpy(&dbfSize, data + 1, 4);
    data += 5;
    size -= 5;
    dbfSize = std::min<uint32_t>(dbfSize, uint32_t(size));
    fuzz::exerciseFiles(mode, key, {data, data + dbfSize}, {data + dbfSize, data + size});
    return 0;
}
