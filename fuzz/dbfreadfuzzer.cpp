// Feeds arbitrary bytes to the table reader as a .dbf and its .mdx: opening,
// reading every row, searching, checking and (exclusive) mending must either work
// or throw dbf::Error, never crash or hang.
//
// Input: 4-byte little-endian length of the .dbf part, the .dbf, then the .mdx.
// Seed corpus: fuzz/makecorpus.sh turns the fixture tables into inputs.

#include "catalogue/dbf/dbftable.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void exercise(const fs::path& dbfPath, dbf::OpenMode mode)
{
    try {
        auto table = dbf::Table::open(dbfPath, mode, {{"IDXFUZZ", "ID", true, false}});
        const uint32_t rows = std::min<uint32_t>(table->recordCount(), 5000);
        for (uint32_t r = 1; r <= rows; ++r) {
            table->isDeleted(r);
            for (int f = 0; f < int(table->fields().size()); ++f) {
                table->text(r, f);
                try {
                    table->integer(r, f);
                } catch (const dbf::Error&) {
                }
            }
        }
        for (int32_t key : {0, 1, 5, -1, 1000})
            table->findByKey("ID", key);
        table->check();
        if (mode == dbf::OpenMode::Exclusive) {
            auto row = table->blankRow();
            table->append(row);
            table->check();
        }
    } catch (const dbf::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    uint32_t dbfSize = 0;
    std::memcpy(&dbfSize, data, 4);
    data += 4;
    size -= 4;
    dbfSize = std::min<uint32_t>(dbfSize, uint32_t(size));
    static const fs::path dir = fs::temp_directory_path() / ("dbf_fuzz_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path dbfPath = dir / "T.dbf";
    const fs::path mdxPath = dir / "T.mdx";
    for (dbf::OpenMode mode : {dbf::OpenMode::ReadOnly, dbf::OpenMode::Exclusive}) {
        writeFile(dbfPath, data, dbfSize);
        if (size > dbfSize)
            writeFile(mdxPath, data + dbfSize, size - dbfSize);
        else
            fs::remove(mdxPath);
        exercise(dbfPath, mode);
    }
    return 0;
}
