// Feeds arbitrary bytes as the .mdx of a sound table (80 rows, two tags, one of
// them not unique): open read-only, exclusive or for repair, search, check,
// rebuild and change must either work or throw dbf::Error. The files live in memory.
//
// Input: a byte that picks the open mode (read-only, exclusive, repair) and a key
// to search for, then the .mdx.
// Seed corpus: with MPC_FUZZ_SEED_DIR set, the target writes the table's own
// .mdx there at start-up, once per mode (fuzz/run.sh does).

#include "fuzzcommon.h"

#include <cstdlib>
#include <fstream>

namespace {

std::vector<uint8_t> g_dbf;

void makeTable()
{
    std::vector<uint8_t> mdx;
    g_dbf = fuzz::soundTable(&mdx);
    if (const char* dir = std::getenv("MPC_FUZZ_SEED_DIR")) {
        for (char mode : {'0', '1', '2'}) {
            std::ofstream out(std::filesystem::path(dir) / (std::string("own-") + mode + ".mdx"), std::ios::binary);
            out.put(char(mode - '0'));
            out.write(reinterpret_cast<const char*>(mdx.data()), std::streamsize(mdx.size()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    makeTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::exerciseFiles(fuzz::modeOf(data[0]), fuzz::searchKeyOf(data[0]), g_dbf, {data + 1, data + size}, true);
    return 0;
}
