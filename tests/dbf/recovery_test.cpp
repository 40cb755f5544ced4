#include "testutil.h"

#include "catalogue/dbf/dbffile.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

namespace {

using RowState = std::tuple<bool, std::optional<int32_t>, std::optional<std::string>, std::optional<int32_t>>;
using TableState = std::vector<RowState>;

TableState snapshot(const Table& t)
{
    TableState s;
    for (uint32_t r = 1; r <= t.recordCount(); ++r)
        s.emplace_back(t.isDeleted(r), t.integer(r, 0), t.text(r, 1), t.integer(r, 2));
    return s;
}

void expectSearchable(Table& t)
{
    const auto result = t.check();
    ASSERT_TRUE(result.ok) << result.problems.front();
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
        if (!t.isDeleted(r)) {
            EXPECT_EQ(t.findByKey("ID", *t.integer(r, 0)), r);
        }
    }
}

struct SimulatedCrash {};

}  // namespace

TEST(Recovery, DamagedTableFilesAreRefusedAndLeftAlone)
{
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> apply;
        const char* message;
    };
    const std::vector<Damage> damages = {
        {"short header", [](const fs::path& p) { fs::resize_file(p, 40); }, "too short"},
        {"level 3 version", [](const fs::path& p) { patch(p, 0, {0x03}); }, "not a dBase level 7"},
        {"unknown field type", [](const fs::path& p) { patch(p, 116 + 32, {'X'}); }, "type 'X'"},
        {"character field of width 0", [](const fs::path& p) { patch(p, 116 + 33, {0}); }, "length 0"},
        {"no descriptor end", [](const fs::path& p) { patch(p, kHeader - 1, {0}); }, "damaged header"},
        {"header length past the file", [](const fs::path& p) { patch(p, 8, {0xFF, 0x7F}); }, "header length"},
        {"record length", [](const fs::path& p) { patch(p, 10, {30, 0}); }, "record length 30"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        smallTable(dir / "T.dbf", 5);
        d.apply(dir / "T.dbf");
        const auto dbfBefore = readBytes(dir / "T.dbf");
        const auto mdxBefore = readBytes(dir / "T.mdx");
        for (OpenMode mode : {OpenMode::Exclusive, OpenMode::ReadOnly}) {
            try {
                Table::open(dir / "T.dbf", mode, {idIndex("IDXOTHER")});
                ADD_FAILURE() << "opened";
            } catch (const dbf::Error& e) {
                const std::string msg = e.what();
                EXPECT_NE(msg.find("T.dbf"), std::string::npos) << msg;
                EXPECT_NE(msg.find(d.message), std::string::npos) << msg;
            }
        }
        EXPECT_EQ(readBytes(dir / "T.dbf"), dbfBefore);
        EXPECT_EQ(readBytes(dir / "T.mdx"), mdxBefore);
    }
}

TEST(Recovery, DamagedOrMissingIndexIsRebuiltFromTheRows)
{
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> apply;
    };
    const std::vector<Damage> damages = {
        {"missing", [](const fs::path& p) { fs::remove(p); }},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 1000); }},
        {"cut at a block", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1024); }},
        {"version byte", [](const fs::path& p) { patch(p, 0, {0x02}); }},
        {"tag header page outside", [](const fs::path& p) { patch(p, 0x220, {0x40, 0, 0, 0}); }},
        {"root page outside", [](const fs::path& p) { patch(p, 4 * 512, {0x99, 0, 0, 0}); }},
        {"key type", [](const fs::path& p) { patch(p, 4 * 512 + 9, {0}); }},
        // smallTable()'s Id tag has its root leaf at page 8.
        {"root node count", [](const fs::path& p) { patch(p, 8 * 512, {0xFF, 0xFF, 0, 0}); }},
        {"all zero", [](const fs::path& p) { writeBytes(p, std::vector<uint8_t>(fs::file_size(p), 0)); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        smallTable(dir / "T.dbf", 5);
        d.apply(dir / "T.mdx");
        const auto dbfBefore = readBytes(dir / "T.dbf");
        {
            // Read-only: nothing is written, searches read the rows instead.
            dbf::OpenReport report;
            auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly, {idIndex("IDXID")}, &report);
            EXPECT_FALSE(report.notes.empty());
            EXPECT_FALSE(t->check().ok);
            EXPECT_EQ(t->findByKey("ID", 3), 4u);
        }
        EXPECT_EQ(readBytes(dir / "T.dbf"), dbfBefore);
        dbf::OpenReport report;
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {idIndex("IDXID")}, &report);
        EXPECT_TRUE(report.indexRebuilt);
        EXPECT_EQ(t->recordCount(), 5u);
        EXPECT_EQ(t->text(5, 1), "row 4");
        expectSearchable(*t);
    }
}

// A node deeper than the root is only read when a search reaches it.
TEST(Recovery, IndexFaultsFoundBySearchesRebuildInsteadOfAnsweringWrong)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 200).reset();  // two levels: leaves of 32 keys
    const auto mdx = readBytes(dir / "T.mdx");
    const uint32_t root = le32At(mdx, 4 * 512);
    const uint32_t firstLeaf = le32At(mdx, root * 512 + 8);

    // A key that names the wrong row: the row found does not have the key sought.
    patch(dir / "T.mdx", firstLeaf * 512 + 8 + 16 * 3, {6, 0, 0, 0});  // Id 3 -> record 6
    {
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
        EXPECT_FALSE(t->check().ok);
        EXPECT_EQ(t->findByKey("ID", 3), 4u);
        expectSearchable(*t);
    }
    // A child pointer outside the file.
    const uint32_t rebuiltRoot = le32At(readBytes(dir / "T.mdx"), 4 * 512);
    patch(dir / "T.mdx", rebuiltRoot * 512 + 8, {0xF0, 0xFF, 0, 0});
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
    EXPECT_EQ(t->findByKey("ID", 1), 2u);
    expectSearchable(*t);
}

// TDbf's own crash: the record is in the file, the header count one behind, the
// index without its key.
TEST(Recovery, RowsPastTheHeaderCountAreKeptAndIndexed)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 5).reset();
    const auto mdxOf5 = readBytes(dir / "T.mdx");
    {
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
        auto row = t->blankRow();
        row.setText(1, "unindexed");
        t->append(row);
    }
    writeBytes(dir / "T.mdx", mdxOf5);
    patch(dir / "T.dbf", 4, {5, 0, 0, 0});
    dbf::OpenReport report;
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, &report);
    EXPECT_TRUE(report.indexRebuilt);
    ASSERT_EQ(t->recordCount(), 6u);
    EXPECT_EQ(t->findByKey("ID", 5), 6u);
    EXPECT_EQ(le32At(readBytes(dir / "T.dbf"), 4), 6u);
    expectSearchable(*t);
}

// Stops the writes of a run of changes after every possible number of writes and
// opens the table again: every change that returned is there, the one that was
// stopped is there entirely or not at all, and the table opens and checks clean.
TEST(Recovery, CrashAtAnyWriteLosesNoPostedRow)
{
    TempDir base;
    smallTable(base / "T.dbf", 58).reset();  // the root leaf splits during the run
    const std::vector<std::function<void(Table&)>> changes = [] {
        std::vector<std::function<void(Table&)>> list;
        for (int i = 0; i < 8; ++i)
            list.push_back([i](Table& t) {
                auto row = t.blankRow();
                row.setText(1, "new " + std::to_string(i));
                row.setInteger(2, i);
                t.append(row);
            });
        list.push_back([](Table& t) { auto row = t.row(5); row.setText(1, "edited"); t.update(5, row); });
        list.push_back([](Table& t) { t.remove(7); });
        list.push_back([](Table& t) { t.addIndex({"IDXN", "N", false, false}); });
        list.push_back([](Table& t) { auto row = t.row(3); row.setInteger(0, 500); t.update(3, row); });
        list.push_back([](Table& t) { auto row = t.row(9); row.setInteger(2, 77); t.update(9, row); });
        list.push_back([](Table& t) { auto row = t.blankRow(); t.append(row); });
        list.push_back([](Table& t) { t.remove(60); });
        return list;
    }();

    // The state after each change, from a run without a crash.
    std::vector<TableState> states;
    {
        TempDir dir;
        fs::copy_file(base / "T.dbf", dir / "T.dbf");
        fs::copy_file(base / "T.mdx", dir / "T.mdx");
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
        states.push_back(snapshot(*t));
        for (const auto& change : changes) {
            change(*t);
            states.push_back(snapshot(*t));
        }
    }

    int crashes = 0;
    for (int stopAfter = 0;; ++stopAfter) {
        TempDir dir;
        fs::copy_file(base / "T.dbf", dir / "T.dbf");
        fs::copy_file(base / "T.mdx", dir / "T.mdx");
        std::size_t done = 0;
        int writes = 0;
        dbf::detail::setWriteHook([&](const fs::path&) {
            if (writes++ == stopAfter)
                throw SimulatedCrash{};
        });
        bool crashed = false;
        try {
            auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
            for (; done < changes.size(); ++done)
                changes[done](*t);
        } catch (const SimulatedCrash&) {
            crashed = true;
        }
        dbf::detail::setWriteHook(nullptr);
        if (!crashed)
            break;
        ++crashes;
        SCOPED_TRACE("stopped after " + std::to_string(stopAfter) + " writes, in change " + std::to_string(done));
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
        const TableState now = snapshot(*t);
        EXPECT_TRUE(now == states[done] || now == states[done + 1]);
        expectSearchable(*t);
        auto row = t->blankRow();
        t->append(row);
        for (uint32_t r = 1; r < t->recordCount(); ++r)
            EXPECT_NE(t->integer(r, 0), row.integer(0));
        expectSearchable(*t);
    }
    EXPECT_GT(crashes, int(changes.size()) * 2);
}
