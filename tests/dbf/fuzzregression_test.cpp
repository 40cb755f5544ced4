// Inputs that once crashed a fuzz target (fuzz/regressions/TARGET/), run the way
// the target runs them: they must now open or fail with dbf::Error.

#include "testutil.h"

#include "fuzz/fuzzcommon.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dbftest;

namespace {

std::vector<fs::path> cases(const std::string& target)
{
    std::vector<fs::path> out;
    const fs::path dir = fs::path(MPC_SOURCE_DIR) / "fuzz" / "regressions" / target;
    if (fs::exists(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            out.push_back(entry.path());
    return out;
}

void runEveryMode(const std::vector<uint8_t>& dbfBytes, const std::vector<uint8_t>& mdxBytes)
{
    for (dbf::OpenMode mode : {dbf::OpenMode::ReadOnly, dbf::OpenMode::Exclusive, dbf::OpenMode::Repair}) {
        dbf::MemoryFileSystem files;
        dbf::ScopedFileSystem use(files);
        files.put(fuzz::kDbf, dbfBytes);
        if (!mdxBytes.empty())
            files.put(fuzz::kMdx, mdxBytes);
        fuzz::exercise(mode);
    }
}

}  // namespace

TEST(FuzzRegression, TableInputs)
{
    for (const fs::path& input : cases("dbf_read_fuzzer")) {
        SCOPED_TRACE(input.filename().string());
        const auto data = readBytes(input);
        if (data.size() < 4)
            continue;
        uint32_t dbfSize = 0;
        std::memcpy(&dbfSize, data.data(), 4);
        dbfSize = std::min<uint32_t>(dbfSize, uint32_t(data.size() - 4));
        runEveryMode({data.begin() + 4, data.begin() + 4 + dbfSize}, {data.begin() + 4 + dbfSize, data.end()});
    }
}

TEST(FuzzRegression, IndexInputsBesideASoundTable)
{
    const auto inputs = cases("mdx_fuzzer");
    if (inputs.empty())
        GTEST_SKIP() << "no regression inputs";
    const std::vector<uint8_t> table = fuzz::soundTable();
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        runEveryMode(table, readBytes(input));
    }
}
