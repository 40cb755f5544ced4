#include "testutil.h"

#include "dbf/mdxindex.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

// Random appends, key changes and deletes against a plain (non-unique) tag with
// many equal keys and a primary Id tag, compared with a model of the rows. Keeps
// splits, ties ordered by record number, emptied leaves and a shrinking root honest.
TEST(Index, RandomChangesAgreeWithAModel)
{
    TempDir dir;
    auto t = smallTable(dir / "T.dbf", 0);
    t->addIndex({"IDXN", "N", false, false});
    std::mt19937 rng(7);
    std::map<uint32_t, int32_t> live;  // recno -> N
    const auto randomN = [&] { return int32_t(rng() % 40) - 20; };
    for (int step = 0; step < 6000; ++step) {
        const unsigned op = rng() % 10;
        if (op < 5 || live.empty()) {
            auto row = t->blankRow();
            const int32_t n = randomN();
            row.setInteger(2, n);
            live[t->append(row)] = n;
        } else {
            auto it = live.begin();
            std::advance(it, std::ptrdiff_t(rng() % live.size()));
            if (op < 8) {
                auto row = t->row(it->first);
                it->second = randomN();
                row.setInteger(2, it->second);
                t->update(it->first, row);
            } else {
                t->remove(it->first);
                live.erase(it);
            }
        }
        if (step % 1500 == 1499) {
            const auto result = t->check();
            ASSERT_TRUE(result.ok) << "step " << step << ": " << result.problems.front();
        }
    }
    // The first live row with each value, as the plain tag finds it.
    for (int32_t n = -20; n < 20; ++n) {
        std::optional<uint32_t> first;
        for (const auto& [recno, value] : live)
            if (value == n) {
                first = recno;
                break;
            }
        EXPECT_EQ(t->findByKey("N", n), first) << n;
    }
    // Delete everything: the trees shrink back to an empty root.
    for (const auto& [recno, value] : live)
        t->remove(recno);
    EXPECT_TRUE(t->check().ok);
    EXPECT_EQ(t->findByKey("N", 0), std::nullopt);
    auto row = t->blankRow();
    row.setInteger(2, 5);
    const uint32_t recno = t->append(row);
    EXPECT_EQ(t->findByKey("N", 5), recno);
    EXPECT_TRUE(t->check().ok);
}

// Ascending Ids grow the tree by splits and new levels; blocks are appended and
// the page count in the header follows the file.
TEST(Index, GrowsByLevelsAndKeepsTheHeaderCurrent)
{
    TempDir dir;
    auto t = smallTable(dir / "T.dbf", 5000);
    t->remove(1);
    t->remove(2500);
    ASSERT_TRUE(t->check().ok);
    t.reset();
    const auto mdx = readBytes(dir / "T.mdx");
    EXPECT_EQ(mdx.size() % 1024, 0u);
    EXPECT_EQ(le32At(mdx, 32) * 512, mdx.size());
    auto index = dbf::MdxIndex::open(dbf::realFileSystem(), dir / "T.mdx", dbf::File::Access::ReadOnly);
    const auto entries = index.entries(0);
    EXPECT_EQ(entries.size(), 4998u);
    // Three levels: root, inner nodes, leaves.
    const uint32_t root = index.tags()[0].rootPage;
    const uint32_t child = le32At(mdx, root * 512 + 8);
    const uint32_t grandchild = le32At(mdx, child * 512 + 8);
    const uint32_t leafFirst = le32At(mdx, grandchild * 512 + 8);
    EXPECT_EQ(leafFirst, 2u);  // record 2 holds the lowest live Id
}
