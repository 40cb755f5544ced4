#include "hookedfiles.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace dbftest;
using dbf::FieldType;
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
        HookedFiles crashing([&](const fs::path&) {
            if (writes++ == stopAfter)
                throw SimulatedCrash{};
        });
        bool crashed = false;
        try {
            auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, nullptr, crashing);
            for (; done < changes.size(); ++done)
                changes[done](*t);
        } catch (const SimulatedCrash&) {
            crashed = true;
        }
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

// A power cut keeps or loses each 512-byte sector of a new row. Rows it tore are
// marked deleted (within the file) or dropped (at its end), whatever their Id bytes
// read as; a whole row without an Id is never dropped but given the next Id.
TEST(Recovery, TornRowsNeverReadAsRowsAndWholeRowsAreKept)
{
    // Row 382 of the small table starts 2 bytes before a sector boundary: its flag
    // and the first byte of its Id (381) sit in one sector, the rest in the next.
    constexpr uint32_t kRows = 400;
    const auto at = [](uint32_t row) { return kHeader + (row - 1) * kRecord; };
    ASSERT_EQ(at(382) % 512, 510u);
    struct Case {
        const char* what;
        bool mark;
        std::function<void(const fs::path&)> damage;
        uint32_t rowsAfter;
        uint32_t deletedRow;    // 0: none
        uint32_t idGivenTo;     // 0: none
        const char* note;
    };
    const std::vector<Case> cases = {
        {"the sector after a row's flag and first Id byte lost", true,
         [&](const fs::path& p) { patch(p, at(382) + 2, std::vector<uint8_t>(kRecord - 2, 0)); }, kRows, 382, 0,
         "row 382 was never completely written and is marked deleted"},
        {"the last two rows all zeros", true,
         [&](const fs::path& p) { patch(p, at(399), std::vector<uint8_t>(2 * kRecord, 0)); }, kRows - 2, 0, 0,
         "rows 399 and 400 were never completely written and are dropped"},
        {"the last row whole without its Id, after a cut", true,
         [&](const fs::path& p) { patch(p, at(400) + 1, {0, 0, 0, 0}); }, kRows, 0, 400, "row 400 has no ID; it is given ID 400"},
        {"a row whole without its Id", false,
         [&](const fs::path& p) { patch(p, at(200) + 1, {0, 0, 0, 0}); }, kRows, 0, 200, "row 200 has no ID; it is given ID 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        smallTable(dir / "T.dbf", int(kRows)).reset();
        c.damage(dir / "T.dbf");
        if (c.mark)
            patch(dir / "T.dbf", 14, {1});
        // (After a cut, the exclusive open has mended the file before a repair looks.)
        const auto modes = c.mark ? std::vector{OpenMode::ReadOnly, OpenMode::Exclusive}
                                  : std::vector{OpenMode::ReadOnly, OpenMode::Exclusive, OpenMode::Repair};
        for (OpenMode mode : modes) {
            dbf::OpenReport report;
            auto t = Table::open(dir / "T.dbf", mode, {}, &report);
            EXPECT_EQ(t->recordCount(), c.rowsAfter);
            const std::string notes = [&] { std::string all; for (const auto& n : report.notes) all += n + "\n"; return all; }();
            if (mode == OpenMode::Exclusive && !c.mark) {
                // A table closed cleanly is taken at its index's word: the Id lost
                // behind its back is what check finds, and a repair mends below.
                EXPECT_FALSE(t->integer(c.idGivenTo, 0).has_value());
                const auto result = t->check();
                EXPECT_FALSE(result.ok);
                EXPECT_NE(result.problems.front().find("row 200 has no ID"), std::string::npos);
                continue;
            }
            if (mode != OpenMode::ReadOnly) {
                EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
                EXPECT_TRUE(t->check().ok);
            } else {
                // A read-only look sees the table as the exclusive open leaves it, and calls it a fault.
                const auto result = t->check();
                EXPECT_FALSE(result.ok);
                EXPECT_FALSE(result.duplicateKeys) << result.problems.front();
            }
            if (c.deletedRow) {
                EXPECT_TRUE(t->isDeleted(c.deletedRow));
            }
            if (c.idGivenTo) {
                EXPECT_EQ(t->integer(c.idGivenTo, 0), 400);
                EXPECT_EQ(t->findByKey("ID", 400), c.idGivenTo);
                EXPECT_EQ(t->text(c.idGivenTo, 1), "row " + std::to_string(c.idGivenTo - 1));
            }
            EXPECT_EQ(t->findByKey("ID", 0), 1u);
        }
        auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly);
        EXPECT_TRUE(t->check().ok) << t->check().problems.front();
    }
}

// A row another program wrote without an Id, and indexed under the null key, is
// found through the index (an ordinary open reads no row for it) and given the next Id.
TEST(Recovery, ARowIndexedWithoutItsIdIsGivenOneOnOpening)
{
    TempDir dir;
    const fs::path path = dir / "T.dbf";
    {
        auto t = Table::create(path, {{"Id", FieldType::AutoIncrement, 4}, {"Title", FieldType::Character, 20}});
        t->addIndex(idIndex("IDXID"));
        for (const char* title : {"one", "two", "three"}) {
            auto row = t->blankRow();
            row.setText(1, title);
            t->append(row);
        }
    }
    const auto bytes = readBytes(path);
    const std::size_t headerLength = bytes[8] | bytes[9] << 8;
    const std::size_t recordLength = bytes[10] | bytes[11] << 8;
    patch(path, headerLength + recordLength + 1, {0, 0, 0, 0});  // row 2's Id
    Table::open(path, OpenMode::Exclusive)->rebuildIndexes();     // as the other program's index holds it

    dbf::OpenReport report;
    auto t = Table::open(path, OpenMode::Exclusive, {}, &report);
    const int32_t next = t->integer(3, 0).value() + 1;
    ASSERT_EQ(report.mended.size(), 1u);
    EXPECT_EQ(report.mended.front(), "row 2 has no ID; it is given ID " + std::to_string(next));
    EXPECT_EQ(t->findByKey("ID", next), 2u);
    EXPECT_EQ(t->text(2, 1), "two");
    EXPECT_TRUE(t->check().ok) << t->check().problems.front();
}

// A row overwritten in place whose sectors a cut kept only in part comes back as
// it was; one the cut left whole (or a killed program wrote whole) stays as written.
TEST(Recovery, ARowTornWhileChangedInPlaceComesBackAsItWas)
{
    // Rows of 259 bytes: row 2 (bytes 472 to 730) spans the sector boundary at 512.
    const std::size_t header = 213;
    const std::size_t record = 259;
    TempDir dir;
    auto t = Table::create(dir / "T.dbf", {{"Id", FieldType::AutoIncrement, 4},
                                           {"Title", FieldType::Character, 250},
                                           {"N", FieldType::Integer, 4}});
    t->addIndex(idIndex("IDXID"));
    for (const char* title : {"first", "second", "third"}) {
        auto row = t->blankRow();
        row.setText(1, std::string(200, '.') + title);
        t->append(row);
    }
    t->flush();
    const auto synced = readBytes(dir / "T.dbf");
    auto row = t->row(2);
    row.setText(1, std::string(200, '#') + "changed");
    row.setInteger(2, 7);
    t->update(2, row);
    ASSERT_TRUE(fs::exists(dir / "T.dbf-journal"));
    // The files as the disk holds them when the program dies here.
    const auto written = readBytes(dir / "T.dbf");
    const auto mdx = readBytes(dir / "T.mdx");
    const auto journal = readBytes(dir / "T.dbf-journal");

    struct Case {
        const char* what;
        bool torn;
        const char* title;  // row 2's title after the next open, past its 200 fill characters
    };
    for (const Case& c : {Case{"the first sector new, the rest old", true, "second"},
                          Case{"the whole row new", false, "changed"}}) {
        SCOPED_TRACE(c.what);
        TempDir after;
        auto bytes = written;
        if (c.torn)
            std::copy(synced.begin() + 512, synced.begin() + std::ptrdiff_t(header + 2 * record), bytes.begin() + 512);
        writeBytes(after / "T.dbf", bytes);
        writeBytes(after / "T.mdx", mdx);
        writeBytes(after / "T.dbf-journal", journal);
        {
            auto look = Table::open(after / "T.dbf", OpenMode::ReadOnly);
            EXPECT_EQ(look->text(2, 1)->substr(200), c.title);
            EXPECT_EQ(look->check().ok, !c.torn);
            EXPECT_EQ(readBytes(after / "T.dbf"), bytes);
        }
        dbf::OpenReport report;
        auto again = Table::open(after / "T.dbf", OpenMode::Exclusive, {}, &report);
        EXPECT_EQ(again->text(2, 1)->substr(200), c.title);
        EXPECT_EQ(again->integer(2, 2), c.torn ? std::nullopt : std::optional<int32_t>(7));
        EXPECT_EQ(again->text(3, 1)->substr(200), "third");
        if (c.torn) {
            ASSERT_FALSE(report.mended.empty());
            EXPECT_EQ(report.mended.front(), "row 2 was torn by an interrupted change and is put back as it was");
        }
        EXPECT_TRUE(again->check().ok);
        EXPECT_FALSE(fs::exists(after / "T.dbf-journal"));
    }
    // A sync point ends the need for the old bytes; closing removes the journal.
    t->flush();
    EXPECT_EQ(fs::file_size(dir / "T.dbf-journal"), 0u);
    t.reset();
    EXPECT_FALSE(fs::exists(dir / "T.dbf-journal"));
}
