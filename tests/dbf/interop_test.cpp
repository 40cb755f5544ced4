// Files this engine writes must be files TDbf accepts. These tests run the
// reference engine's tools when MPC_REFERENCE_TOOLS names the folder they were
// built into (sh reference-engine/build.sh DIR); otherwise they are skipped.

#include "reftools.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

namespace {

// Runs dbfcheck on the table with the tag declared and three rows appended; exit code 0 means TDbf
// accepted it. The tool's output is shown on failure.
void expectAccepted(const fs::path& dir, const std::string& table, const std::string& tag)
{
    const auto [code, output] = runTool({(referenceTools() / "dbfcheck").string(), dir.string(), table,
                                         "--declare", tag, "--append", "3"});
    EXPECT_EQ(code, 0) << output;
}

}  // namespace

class Interop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test is skipped when the tool folder is unset or lacks dbfcheck.
        if (referenceTools().empty() || !fs::exists(referenceTools() / "dbfcheck"))
            GTEST_SKIP() << "MPC_REFERENCE_TOOLS is not set";
    }
};

TEST_F(Interop, TDbfAcceptsTheCatalogueAfterOurChanges)
{
    TempDir dir;
    copyFixture("reference-catalogue", dir.path());
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"Sample2", "IDXSAMPLEID"}, {"Song2", "IDXSONGID"}, {"Disk", "IDXDISKID"},
        {"InstrumentType", "INSTRUMENTTYPEID"}, {"disktype", "DISKTYPEID"}, {"sampletype", "SAMPLETYPEID"}};
    for (const auto& [name, tag] : tables) {
        {
            auto t = Table::open(dir / (name + ".dbf"), OpenMode::Exclusive, {idIndex(tag)});
            for (int i = 0; i < 150; ++i) {  // enough to split the root leaf
                auto row = t->blankRow();
                row.setText(1, "Ajouté " + std::to_string(i));
                t->append(row);
            }
            auto row = t->row(2);
            row.setText(1, "Édité");
            t->update(2, row);
            t->remove(5);
            // Removes the second-to-last record.
            t->remove(t->recordCount() - 1);
        }
        // The inner block has closed the table before dbfcheck reads and appends to it.
        expectAccepted(dir.path(), name + ".dbf", tag);
        // And we read what TDbf appended.
        auto t = Table::open(dir / (name + ".dbf"), OpenMode::ReadOnly);
        EXPECT_TRUE(t->check().ok);
        const auto [code, dump] = runTool({(referenceTools() / "dbfdump").string(), "-u", (dir / (name + ".dbf")).string()});
        EXPECT_EQ(code, 0);
        // The edited text of record 2 must appear as a cell in TDbf's dump.
        EXPECT_NE(dump.find("\tÉdité"), std::string::npos);
    }
}

TEST_F(Interop, TDbfAcceptsTablesWeCreate)
{
    for (int rows : {0, 1, 70, 5000}) {
        TempDir dir;
        smallTable(dir / "T.dbf", rows).reset();
        expectAccepted(dir.path(), "T.dbf", "IDXID");
        auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly);
        // Three rows above the count created, because expectAccepted appended three.
        EXPECT_EQ(t->recordCount(), uint32_t(rows + 3));
        EXPECT_TRUE(t->check().ok);
    }
}
