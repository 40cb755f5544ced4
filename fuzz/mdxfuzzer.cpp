// Feeds arbitrary bytes as the .mdx of a sound table (150 rows, two tags, one of
// them not unique): open read-only, exclusive and for repair, search, check,
// rebuild and change must either work or throw dbf::Error. The files live in memory.
//
// Seed corpus: with MPC_FUZZ_SEED_DIR set, the target writes the table's own
// .mdx there at start-up (fuzz/run.sh does).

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
        std::ofstream out(std::filesystem::path(dir) / "own.mdx", std::ios::binary);
        out.write(reinterpret_cast<const char*>(mdx.data()), std::streamsize(mdx.size()));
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
    const std::vector<uint8_t> mdx(data, data + size);
    for (dbf::OpenMode mode : {dbf::OpenMode::ReadOnly, dbf::OpenMode::Exclusive, dbf::OpenMode::Repair}) {
        dbf::MemoryFileSystem files;
        dbf::ScopedFileSystem use(files);
        files.put(fuzz::kDbf, g_dbf);
        files.put(fuzz::kMdx, mdx);
        fuzz::exercise(mode);
    }
    return 0;
}
