// Inputs that once crashed a fuzz target (fuzz/regressions/TARGET/), run the way
// the target runs them but in every open mode, not only the one their first byte
// picks: they must now open or fail with dbf::Error.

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

void runEveryMode(uint8_t first, const std::vector<uint8_t>& dbfBytes, const std::vector<uint8_t>& mdxBytes,
                  bool emptyMdx)
{
    for (dbf::OpenMode mode : {dbf::OpenMode::ReadOnly, dbf::OpenMode::Exclusive, dbf::OpenMode::Repair})
        fuzz::exerciseFiles(mode, fuzz::searchKeyOf(first), dbfBytes, mdxBytes, emptyMdx);
}

}  // namespace

TEST(FuzzRegression, TableInputs)
{
    for (const fs::path& input : cases("dbf_read_fuzzer")) {
        SCOPED_TRACE(input.filename().string());
        const auto data = readBytes(input);
        if (data.size() < 5)
            continue;
        uint32_t dbfSize = 0;
        std::memcpy(&dbfSize, data.data() + 1, 4);
        dbfSize = std::min<uint32_t>(dbfSize, uint32_t(data.size() - 5));
        const auto dbfStart = data.begin() + 5;
        runEveryMode(data[0], {dbfStart, dbfStart + dbfSize}, {dbfStart + dbfSize, data.end()}, false);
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
        const auto data = readBytes(input);
        if (!data.empty())
            runEveryMode(data[0], table, {data.begin() + 1, data.end()}, true);
    }
}
