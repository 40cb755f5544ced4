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

namespace {

// The files of a table as the disk holds them when the program dies with the table
// open: `rows` rows closed cleanly, then `appended` more appended by the session.
void leftBySession(const fs::path& path, int rows, int appended)
{
    smallTable(path, rows).reset();
    TempDir live;
    fs::copy_file(path, live / "T.dbf");
    fs::copy_file(fs::path(path).replace_extension(".mdx"), live / "T.mdx");
    auto t = Table::open(live / "T.dbf", OpenMode::Exclusive);
    for (int i = 0; i < appended; ++i) {
        auto row = t->blankRow();
        row.setText(1, "row " + std::to_string(rows + i));
        row.setInteger(2, (rows + i) * 3);
        t->append(row);
    }
    for (const char* name : {"T.dbf", "T.mdx", "T.dbf-journal"})
        if (fs::exists(live / name))
            fs::copy_file(live / name, path.parent_path() / name, fs::copy_options::overwrite_existing);
}

}  // namespace

// A power cut keeps or loses each 512-byte sector of a new row. Rows the
// interrupted session appended and the cut tore are marked deleted (within the
// file) or dropped (at its end), whatever their Id bytes read as; a whole row
// without an Id is never dropped but given the next Id. The same bytes in rows the
// session did not append are rows another program wrote: they are read as it reads them.
TEST(Recovery, TornRowsNeverReadAsRowsAndWholeRowsAreKept)
{
    // Row 382 of the small table starts 2 bytes before a sector boundary: its flag
    // and the first byte of its Id (381) sit in one sector, the rest in the next.
    constexpr uint32_t kRows = 400;
    const auto at = [](uint32_t row) { return kHeader + (row - 1) * kRecord; };
    ASSERT_EQ(at(382) % 512, 510u);
    struct Case {
        const char* what;
        int appended;  // rows the interrupted session appended (-1: none, closed cleanly)
        std::function<void(const fs::path&)> damage;
        uint32_t rowsAfter;
        uint32_t deletedRow;    // 0: none
        uint32_t idGivenTo;     // 0: none
        const char* note;       // "": the open mends nothing
    };
    const auto lostSector = [&](const fs::path& p) { patch(p, at(382) + 2, std::vector<uint8_t>(kRecord - 2, 0)); };
    const auto lastTwoZero = [&](const fs::path& p) { patch(p, at(399), std::vector<uint8_t>(2 * kRecord, 0)); };
    const std::vector<Case> cases = {
        {"the sector after a row's flag and first Id byte lost", 30, lostSector, kRows, 382, 0,
         "row 382 was never completely written and is marked deleted"},
        {"the last two rows all zeros", 30, lastTwoZero, kRows - 2, 0, 0,
         "rows 399 and 400 were never completely written and are dropped"},
        {"the last row whole without its Id, after a cut", 30,
         [&](const fs::path& p) { patch(p, at(400) + 1, {0, 0, 0, 0}); }, kRows, 0, 400, "row 400 has no ID; it is given ID 400"},
        {"a row whole without its Id", -1,
         [&](const fs::path& p) { patch(p, at(200) + 1, {0, 0, 0, 0}); }, kRows, 0, 200, "row 200 has no ID; it is given ID 400"},
        // The session appended rows 391 to 400 only: rows before are not its own.
        {"a row the session did not append, its flag byte 0", 10, [&](const fs::path& p) { patch(p, at(382), {0}); },
         kRows, 0, 0, ""},
        {"a row whose flag is the end-of-file byte, after a session", 30,
         [&](const fs::path& p) { patch(p, at(390), {0x1A}); }, kRows, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.appended < 0)
            smallTable(dir / "T.dbf", int(kRows)).reset();
        else
            leftBySession(dir / "T.dbf", int(kRows) - c.appended, c.appended);
        c.damage(dir / "T.dbf");
        const bool cut = c.appended >= 0;
        // (After a cut, the exclusive open has mended the file before a repair looks.)
        const auto modes = cut ? std::vector{OpenMode::ReadOnly, OpenMode::Exclusive}
                               : std::vector{OpenMode::ReadOnly, OpenMode::Exclusive, OpenMode::Repair};
        for (OpenMode mode : modes) {
            dbf::OpenReport report;
            auto t = Table::open(dir / "T.dbf", mode, {}, &report);
            EXPECT_EQ(t->recordCount(), c.rowsAfter);
            const std::string notes = [&] { std::string all; for (const auto& n : report.notes) all += n + "\n"; return all; }();
            if (mode == OpenMode::Exclusive && !cut) {
                // A table closed cleanly is taken at its index's word: the Id lost
                // behind its back is what check finds, and a repair mends below.
                EXPECT_FALSE(t->integer(c.idGivenTo, 0).has_value());
                const auto result = t->check();
                EXPECT_FALSE(result.ok);
                EXPECT_NE(result.problems.front().find("row 200 has no ID"), std::string::npos);
                continue;
            }
            if (!*c.note) {
                EXPECT_EQ(notes.find("never completely written"), std::string::npos) << notes;
                for (uint32_t r = 1; r <= kRows; ++r)
                    EXPECT_FALSE(t->isDeleted(r)) << r;
                // (A look still finds the mark the session left.)
                EXPECT_TRUE(mode == OpenMode::ReadOnly || t->check().ok);
            } else if (mode != OpenMode::ReadOnly) {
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
        EXPECT_FALSE(fs::exists(dir / "T.dbf-journal"));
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

namespace {

// A table of rows of 259 bytes: row 2 (bytes 472 to 730) spans the sector boundary at 512.
constexpr std::size_t kWideHeader = 213;
constexpr std::size_t kWideRecord = 259;

std::unique_ptr<Table> wideTable(const fs::path& path, const std::vector<std::string>& titles,
                                 dbf::FileSystem& files = dbf::realFileSystem())
{
    auto t = Table::create(path, {{"Id", FieldType::AutoIncrement, 4},
                                  {"Title", FieldType::Character, 250},
                                  {"N", FieldType::Integer, 4}}, files);
    t->addIndex(idIndex("IDXID"));
    for (const std::string& title : titles) {
        auto row = t->blankRow();
        row.setText(1, std::string(200, '.') + title);
        t->append(row);
    }
    t->flush();
    return t;
}

// The files a session leaves when it dies right after changing row 2 in place.
void leftByAnUpdate(const fs::path& dir)
{
    TempDir live;
    auto t = wideTable(live / "T.dbf", {"first", "second", "third"});
    auto row = t->row(2);
    row.setText(1, std::string(200, '#') + "changed");
    row.setInteger(2, 7);
    t->update(2, row);
    for (const char* name : {"T.dbf", "T.mdx", "T.dbf-journal"})
        fs::copy_file(live / name, dir / name, fs::copy_options::overwrite_existing);
}

std::vector<std::vector<uint8_t>> rowsOf(const std::vector<uint8_t>& dbf)
{
    std::vector<std::vector<uint8_t>> rows;
    for (std::size_t at = kWideHeader; at + kWideRecord <= dbf.size(); at += kWideRecord)
        rows.emplace_back(dbf.begin() + std::ptrdiff_t(at), dbf.begin() + std::ptrdiff_t(at + kWideRecord));
    return rows;
}

std::string allNotes(const dbf::OpenReport& report)
{
    std::string all;
    for (const std::string& note : report.notes)
        all += note + "\n";
    return all;
}

}  // namespace

// A journal is applied only to the table state it was written for. One that
// another program's changes, a backup put back or a copy made a stranger to the
// table is set aside (never applied, never removed); a row changed in place whose
// sectors are not all the journal's own is another program's row, left as it is.
TEST(Recovery, AJournalOfAnotherStateOfTheTableIsSetAsideAndNeverApplied)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> change;
        const char* why;  // "": the journal fits the table and is applied
    };
    const std::vector<Case> cases = {
        {"the other program edited the row the session changed",
         [](const fs::path& dir) { patch(dir / "T.dbf", kWideHeader + kWideRecord + 10, {'o', 't', 'h', 'e', 'r'}); }, ""},
        {"the other program deleted row 1 and packed",
         [](const fs::path& dir) {
             auto bytes = readBytes(dir / "T.dbf");
             bytes.erase(bytes.begin() + std::ptrdiff_t(kWideHeader), bytes.begin() + std::ptrdiff_t(kWideHeader + kWideRecord));
             bytes[4] = 2;
             writeBytes(dir / "T.dbf", bytes);
             // Its index, built for the packed rows.
             fs::rename(dir / "T.dbf-journal", dir / "kept");
             Table::open(dir / "T.dbf", OpenMode::Exclusive)->rebuildIndexes();
             fs::rename(dir / "kept", dir / "T.dbf-journal");
         },
         "it was written when the table held 3 rows, and it holds 2"},
        {"a journal copied beside another table of the same fields",
         [](const fs::path& dir) {
             TempDir other;
             wideTable(other / "T.dbf", {"uno", "dos", "tres"}).reset();
             fs::copy_file(other / "T.dbf", dir / "T.dbf", fs::copy_options::overwrite_existing);
             fs::copy_file(other / "T.mdx", dir / "T.mdx", fs::copy_options::overwrite_existing);
         },
         "row 3 is not the row it was written for"},
        {"a journal of an earlier version of this program",
         [](const fs::path& dir) {
             std::vector<uint8_t> earlier = {'D', 'B', 'F', 'J', 'R', 'N', 'L', '1', 3, 1, 0, 0, 9, 9, 9, 9, 2, 0, 0, 0, 0};
             earlier.resize(earlier.size() + kWideRecord - 1 + 4, '.');
             writeBytes(dir / "T.dbf-journal", earlier);
         },
         "written by an earlier version of this program"},
        {"a file that is not a journal", [](const fs::path& dir) { writeBytes(dir / "T.dbf-journal", std::vector<uint8_t>(700, 'x')); },
         "not a journal this program writes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        leftByAnUpdate(dir.path());
        c.change(dir.path());
        // Row 2 read as half the session's version and half another's: what the old
        // bytes would wrongly be put back over.
        const auto rows = rowsOf(readBytes(dir / "T.dbf"));
        const auto journal = readBytes(dir / "T.dbf-journal");
        {
            dbf::OpenReport report;
            auto look = Table::open(dir / "T.dbf", OpenMode::ReadOnly, {}, &report);
            for (uint32_t r = 1; r <= look->recordCount(); ++r)
                EXPECT_EQ(std::vector<uint8_t>(look->recordBytes(r), look->recordBytes(r) + kWideRecord), rows[r - 1]) << r;
            const std::string notes = allNotes(report);
            EXPECT_EQ(notes.find("put back"), std::string::npos) << notes;
            if (*c.why) {
                EXPECT_NE(notes.find("T.dbf-journal was not written for the table as it is now"), std::string::npos) << notes;
                EXPECT_NE(notes.find(c.why), std::string::npos) << notes;
                EXPECT_FALSE(look->check().ok);
            }
        }
        dbf::OpenReport report;
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, &report);
        for (uint32_t r = 1; r <= t->recordCount(); ++r)
            EXPECT_EQ(std::vector<uint8_t>(t->recordBytes(r), t->recordBytes(r) + kWideRecord), rows[r - 1]) << r;
        EXPECT_FALSE(fs::exists(dir / "T.dbf-journal"));
        if (*c.why) {
            ASSERT_FALSE(report.mended.empty());
            EXPECT_NE(report.mended.front().find("it is not applied and is kept as T.dbf-journal.aside"), std::string::npos)
                << report.mended.front();
            EXPECT_EQ(readBytes(dir / "T.dbf-journal.aside"), journal);
        }
        t.reset();
        EXPECT_TRUE(Table::open(dir / "T.dbf", OpenMode::ReadOnly)->check().ok);
    }
}

// Only its header is read before a journal is judged: a huge stray file costs no memory.
TEST(Recovery, AHugeStrayJournalIsJudgedByItsHeader)
{
    TempDir dir;
    wideTable(dir / "T.dbf", {"first", "second"}).reset();
    {
        std::ofstream(dir / "T.dbf-journal").put('\0');
    }
    fs::resize_file(dir / "T.dbf-journal", uint64_t(64) << 30);  // sparse: 64 GB of zeros
    dbf::OpenReport report;
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, &report);
    EXPECT_EQ(t->text(2, 1)->substr(200), "second");
    EXPECT_NE(allNotes(report).find("T.dbf-journal was not written for the table as it is now (it is not a journal"),
              std::string::npos)
        << allNotes(report);
    EXPECT_FALSE(fs::exists(dir / "T.dbf-journal"));
    EXPECT_TRUE(fs::exists(dir / "T.dbf-journal.aside"));
}

namespace {

// The real file system, in a folder where nothing can be created, removed or renamed
// (as a read-only folder; tests may run as a user whom permissions do not stop).
class LockedFolder : public dbf::FileSystem {
public:
    std::unique_ptr<dbf::FileHandle> open(const fs::path& path, dbf::File::Access access, bool create) override
    {
        if (create)
            throw dbf::Error(path.string() + ": cannot be created: Permission denied");
        return m_real.open(path, access, create);
    }
    bool exists(const fs::path& path) override { return m_real.exists(path); }
    void remove(const fs::path& path) override { throw dbf::Error(path.string() + ": cannot be removed: Permission denied"); }
    void syncFolder(const fs::path& folder) override { m_real.syncFolder(folder); }
    void rename(const fs::path& from, const fs::path&) override
    {
        throw dbf::Error(from.string() + ": cannot be renamed: Permission denied");
    }
    void createFolder(const fs::path& folder) override { throw dbf::Error(folder.string() + ": Permission denied"); }
    void removeFolder(const fs::path& folder) override { throw dbf::Error(folder.string() + ": Permission denied"); }

private:
    dbf::FileSystem& m_real = dbf::realFileSystem();
};

}  // namespace

// In a folder where the journal can be neither created nor removed, a table opens
// and reads; a change that needs the journal is refused naming the folder, and one
// that does not (a delete) is made. An empty journal left there is written over.
TEST(Recovery, AFolderWhereTheJournalCannotBeCreatedOrRemovedLeavesTheTableReadable)
{
    for (const bool emptyJournalLeft : {false, true}) {
        SCOPED_TRACE(emptyJournalLeft ? "an empty journal left" : "no journal");
        TempDir dir;
        wideTable(dir / "T.dbf", {"first", "second", "third"}).reset();
        if (emptyJournalLeft)
            writeBytes(dir / "T.dbf-journal", {});
        LockedFolder locked;
        dbf::OpenReport report;
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, &report, locked);
        EXPECT_EQ(t->text(2, 1)->substr(200), "second");
        auto row = t->row(2);
        row.setText(1, "changed");
        const std::string refused = errorOf([&] { t->update(2, row); });
        if (emptyJournalLeft) {
            EXPECT_EQ(refused, "");
            EXPECT_NE(allNotes(report).find("T.dbf-journal cannot be removed"), std::string::npos) << allNotes(report);
        } else {
            EXPECT_EQ(refused, dir.path().string() + ": changes to T.dbf are refused, since its journal T.dbf-journal "
                                                     "cannot be written in that folder (" + (dir / "T.dbf-journal").string()
                                   + ": cannot be created: Permission denied); the table can still be read");
            EXPECT_EQ(t->text(2, 1)->substr(200), "second");
        }
        t->remove(3);
        t->flush();
        EXPECT_TRUE(t->isDeleted(3));
        EXPECT_TRUE(t->check().ok);
    }
}
