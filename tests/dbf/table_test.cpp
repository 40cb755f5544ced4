/*
 * Tests of dbf::Table covering several areas: the bytes a new table is created with, rows that
 * read back after a reopen, text cut to field width and code page, the header and Id counter
 * rewritten on each append, unique keys refused before anything is written, and the index
 * following updates and removes. Further tests cover locking, read-only refusals and bad
 * definitions. Most build their table with smallTable and check it two ways: against the raw bytes
 * through readBytes and le32At, and through the table's own check(). Tests on disk each work in a
 * fresh TempDir; one runs wholly on in-memory file systems.
 */
#include "testutil.h"

#include "dbf/memoryfiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>

using namespace dbftest;
using dbf::FieldType;
using dbf::OpenMode;
using dbf::Table;

namespace {

}  // namespace

TEST(Table, NewFilesHaveTheLayoutTDbfWrites)
{
    TempDir dir;
    Table::create(dir / "disktype.dbf", {{"Id", FieldType::AutoIncrement, 0}, {"Type", FieldType::Character, 80}});
    const auto dbf = readBytes(dir / "disktype.dbf");
    // The file is only the header and the 0x1A end marker, with no rows.
    ASSERT_EQ(dbf.size(), 165u + 1);
    EXPECT_EQ(dbf[0], 0x04);
    // A header of 165 is 68 bytes before the first field descriptor, plus two descriptors of 48
    // (the next one starts at 116), plus the 0x0D terminator at 164.
    EXPECT_EQ(dbf[8] | (dbf[9] << 8), 165);
    // The record length of 85 is 1 deletion flag + 4 for Id + 80 for Type, so an AutoIncrement
    // field declared with width 0 is still stored as 4 bytes.
    EXPECT_EQ(dbf[10] | (dbf[11] << 8), 85);
    EXPECT_EQ(dbf[28], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dbf[32])), "DBWINWE0");
    // Field names are stored upper-cased, whatever case they were declared in.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dbf[68])), "ID");
    EXPECT_EQ(dbf[68 + 32], '+');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dbf[116])), "TYPE");
    EXPECT_EQ(dbf[164], 0x0D);
    EXPECT_EQ(dbf[165], 0x1A);
    // The index starts as a header with an empty tag table, as TDbf's does.
    const auto mdx = readBytes(dir / "disktype.mdx");
    // 2048 bytes are four 512-byte pages, the page size that kTagHeader in testutil.h counts in.
    ASSERT_EQ(mdx.size(), 2048u);
    EXPECT_EQ(mdx[0], 0x03);
    // The index header holds the table's base name without its extension.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&mdx[4])), "disktype");
    EXPECT_EQ(le32At(mdx, 32), 4u);
    EXPECT_EQ(mdx[28], 0);
}

TEST(Table, AppendedRowsReadBackAfterReopen)
{
    TempDir dir;
    {
        auto t = Table::create(dir / "Sample2.dbf", sampleFields());
        t->addIndex(idIndex("idxsampleid2"));
        for (int i = 0; i < 3; ++i) {
            auto row = t->blankRow();
            // fieldIndex matches names without regard to case, as "sampletitle" and later "songid"
            // show.
            row.setText(t->fieldIndex("sampletitle"), "Café " + std::to_string(i));
            row.setInteger(t->fieldIndex("SongID"), i * 10);
            // append returns the 1-based record number and writes the new Id back into the row.
            EXPECT_EQ(t->append(row), uint32_t(i + 1));
            EXPECT_EQ(row.integer(0), i);  // the first row gets Id 0
        }
    }
    // Opening with a tag the file lacks adds it beside the created one, so two tags are present
    // below.
    auto t = Table::open(dir / "Sample2.dbf", OpenMode::Exclusive, {idIndex("IDXSAMPLEID")});
    ASSERT_EQ(t->recordCount(), 3u);
    EXPECT_EQ(t->fields()[1].name, "SAMPLETITLE");
    EXPECT_EQ(t->text(2, 1), "Café 1");
    EXPECT_EQ(t->integer(3, t->fieldIndex("songid")), 20);
    // Fields never set read back as nullopt, for integers and text alike.
    EXPECT_EQ(t->integer(3, t->fieldIndex("DiskID")), std::nullopt);
    EXPECT_EQ(t->text(3, t->fieldIndex("Artist")), std::nullopt);
    // Ids start at 0, so Id 2 is record 3 and no row holds Id 3.
    EXPECT_EQ(t->findByKey("Id", 2), 3u);
    EXPECT_EQ(t->findByKey("ID", 3), std::nullopt);
    EXPECT_EQ(t->indexes().size(), 2u);
    EXPECT_TRUE(t->check().ok);
}

TEST(Table, TextIsCutToTheFieldWidthAndCodePage)
{
    TempDir dir;
    auto t = Table::create(dir / "Sample2.dbf", sampleFields());
    auto row = t->blankRow();
    const int file = t->fieldIndex("File");
    row.setText(file, std::string(300, 'x'));
    row.setText(1, "  Fantômes 中  ");
    row.setText(t->fieldIndex("BPM"), "1234567890");
    t->append(row);
    // A 300-character value is cut to the field's 255.
    EXPECT_EQ(t->text(1, file), std::string(255, 'x'));
    // 中 is outside Windows-1252 and becomes '?'. The leading spaces are kept, but the trailing
    // ones are not.
    EXPECT_EQ(t->text(1, 1), "  Fantômes ?");
    // BPM is 6 wide, so only "123456" is kept.
    EXPECT_EQ(t->text(1, t->fieldIndex("BPM")), "123456");
    const uint8_t* rec = t->recordBytes(1);
    // Two spaces plus "Fant" put ô at byte 6 of the field, stored as a single byte.
    EXPECT_EQ(rec[t->fieldOffset(1) + 6], 0xF4);  // ô in Windows-1252
}

TEST(Table, HeaderCountAndCounterAreExactAfterEveryPost)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 0).reset();
    // Bytes 1..3 are the last-update date. Setting them to an old one shows that each append
    // rewrites them.
    patch(dir / "T.dbf", 1, {1, 1, 1});  // an old date
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    for (uint32_t i = 1; i <= 3; ++i) {
        auto row = t->blankRow();
        t->append(row);
        const auto bytes = readBytes(dir / "T.dbf");
        // Bytes 4..7 hold the record count, written after each append rather than only on close.
        EXPECT_EQ(le32At(bytes, 4), i);
        // Offset 42 of the Id descriptor (at 68) holds the next Id to give.
        EXPECT_EQ(le32At(bytes, 68 + 42), i);  // next Id
        // kHeader 213 + end marker + i records of kRecord 29 (1 flag + 4 + 20 + 4).
        EXPECT_EQ(bytes.size(), 213 + 1 + i * 29);
        EXPECT_EQ(bytes.back(), 0x1A);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 4),
                  (std::vector<uint8_t>{uint8_t(local->tm_year), uint8_t(local->tm_mon + 1), uint8_t(local->tm_mday)}));
    }
}

TEST(Table, IdsAreNeverGivenTwice)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 5);  // Ids 0..4
    {
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
        // Record 5 holds Id 4, since Ids start at 0.
        t->remove(5);  // the highest Id, 4, is deleted
    }
    // The counter is patched to 1 while Ids up to 4 exist, one of them in a deleted row.
    patch(dir / "T.dbf", 68 + 42, {1, 0, 0, 0});  // the counter says less than the Ids present
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
    EXPECT_FALSE(t->check().ok);
    auto row = t->blankRow();
    t->append(row);
    // The new Id goes above the highest one present, deleted rows included, not where the counter
    // says.
    EXPECT_EQ(row.integer(0), 5);
    EXPECT_EQ(t->findByKey("ID", 5), 6u);
    EXPECT_TRUE(t->check().ok);
}

TEST(Table, UpdateAndRemoveKeepTheIndexCurrent)
{
    TempDir dir;
    auto t = smallTable(dir / "T.dbf", 10);
    // Record 4 holds Id 3, and its N is cleared to null.
    auto row = t->row(4);
    row.setText(1, "changed");
    row.setNull(2);
    t->update(4, row);
    EXPECT_EQ(t->text(4, 1), "changed");
    EXPECT_EQ(t->integer(4, 2), std::nullopt);
    t->remove(7);
    EXPECT_TRUE(t->isDeleted(7));
    // Record 7 held Id 6: once removed, its key leaves the index, while Id 7 in record 8 stays.
    EXPECT_EQ(t->findByKey("ID", 6), std::nullopt);
    EXPECT_EQ(t->findByKey("ID", 7), 8u);
    // Changing the key itself moves its index entry.
    row = t->row(2);
    // Record 2 held Id 1, which must vanish from the index once the key changes.
    row.setInteger(0, 100);
    t->update(2, row);
    EXPECT_EQ(t->findByKey("ID", 1), std::nullopt);
    EXPECT_EQ(t->findByKey("ID", 100), 2u);
    EXPECT_TRUE(t->check().ok);
    t.reset();
    t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
    EXPECT_TRUE(t->check().ok);
    auto fresh = t->blankRow();
    t->append(fresh);
    EXPECT_EQ(fresh.integer(0), 101);  // the counter stays above an Id set by hand
}

TEST(Table, DuplicateKeysInAUniqueTagAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    auto t = smallTable(dir / "T.dbf", 3);
    // N is i * 3, so records 1..3 hold 0, 3 and 6, and IDXN is unique on it.
    t->addIndex({"IDXN", "N", false, true});
    const auto before = readBytes(dir / "T.dbf");
    auto row = t->blankRow();
    row.setInteger(2, 3);  // row 2 holds N = 3
    EXPECT_NE(errorOf([&] { t->append(row); }).find("key violation"), std::string::npos);
    row = t->row(1);
    // Setting 6 on record 1 collides with record 3, and the error names the tag.
    row.setInteger(2, 6);
    EXPECT_NE(errorOf([&] { t->update(1, row); }).find("IDXN"), std::string::npos);
    // Neither refused change touched a byte of the .dbf.
    EXPECT_EQ(readBytes(dir / "T.dbf"), before);
    EXPECT_TRUE(t->check().ok);
}

// A table opens every file of its own on the file system it was given: the .dbf,
// the .mdx, the journal, the staging folder of a creation. Tables on two file
// systems live side by side, under one name.
TEST(Table, EveryFileOfATableIsOnTheFileSystemItWasGiven)
{
    using Names = std::set<std::string>;
    // Collects the paths a MemoryFileSystem holds, in generic form so the expected sets compare as
    // plain strings.
    const auto names = [](const dbf::MemoryFileSystem& files) {
        Names out;
        for (const fs::path& file : files.files())
            out.insert(file.generic_string());
        return out;
    };
    dbf::MemoryFileSystem a;
    dbf::MemoryFileSystem b;
    // The same path on two file systems gives two independent tables.
    auto ta = smallTable("/cat/T.dbf", 12, a);
    auto tb = smallTable("/cat/T.dbf", 5, b);
    // Row 11 spans a sector: changed in place, its old bytes go to the journal.
    auto row = ta->row(11);
    // 213 + 10 × 29 = 503, so record 11 covers bytes 503..531 and crosses the 512 boundary.
    row.setText(1, "changed");
    ta->update(11, row);
    EXPECT_EQ(names(a), (Names{"/cat/T.dbf", "/cat/T.dbf-journal", "/cat/T.mdx"}));
    Table::createWhole(
        "/cat/U.dbf", {{"Id", FieldType::AutoIncrement, 4}}, [](Table& t) { t.addIndex(idIndex("IDXID")); }, b);
    // b also holds T's journal while tb is open, even though tb changed no row after creation.
    EXPECT_EQ(names(b), (Names{"/cat/T.dbf", "/cat/T.dbf-journal", "/cat/T.mdx", "/cat/U.dbf", "/cat/U.mdx"}));
    ta.reset();
    tb.reset();
    // Closing a table removes its journal.
    EXPECT_EQ(names(a), (Names{"/cat/T.dbf", "/cat/T.mdx"}));
    // The update survives the close and reopen.
    EXPECT_EQ(Table::open("/cat/T.dbf", OpenMode::ReadOnly, {}, nullptr, a)->text(11, 1), "changed");
    EXPECT_EQ(Table::open("/cat/T.dbf", OpenMode::ReadOnly, {}, nullptr, b)->recordCount(), 5u);
    // Nothing from the memory file systems reached the real disk.
    EXPECT_FALSE(fs::exists("/cat"));
}

TEST(Table, ExclusiveUseLocksOutEveryOtherOpen)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 1);
    {
        auto owner = Table::open(dir / "T.dbf", OpenMode::Exclusive);
        for (OpenMode mode : {OpenMode::Exclusive, OpenMode::ReadOnly}) {
            // While an exclusive owner is open, even a read-only open is refused.
            const std::string msg = errorOf([&] { Table::open(dir / "T.dbf", mode); });
            EXPECT_NE(msg.find("T.dbf is in use by another program"), std::string::npos) << msg;
        }
    }
    // Readers share; a writer is kept out while one reads.
    auto a = Table::open(dir / "T.dbf", OpenMode::ReadOnly);
    auto b = Table::open(dir / "T.dbf", OpenMode::ReadOnly);
    // One open reader is enough to keep an exclusive open out.
    EXPECT_NE(errorOf([&] { Table::open(dir / "T.dbf", OpenMode::Exclusive); }).find("in use"), std::string::npos);
}

TEST(Table, ReadOnlyRefusesEveryChangeAndWritesNothing)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 2);
    const auto dbfBefore = readBytes(dir / "T.dbf");
    const auto mdxBefore = readBytes(dir / "T.mdx");
    auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly);
    EXPECT_TRUE(t->readOnly());
    auto row = t->row(1);
    // Each change that would write, including adding or rebuilding indexes, must throw an error
    // naming the file and "read-only".
    const std::vector<std::function<void()>> changes = {
        [&] { t->append(row); }, [&] { t->update(1, row); }, [&] { t->remove(1); },
        [&] { t->addIndex({"IDXN", "N", false, false}); }, [&] { t->rebuildIndexes(); }};
    for (const auto& change : changes) {
        const std::string msg = errorOf(change);
        EXPECT_NE(msg.find("T.dbf"), std::string::npos) << msg;
        EXPECT_NE(msg.find("read-only"), std::string::npos) << msg;
    }
    // smallTable numbers titles from 0, so record 2 holds "row 1".
    EXPECT_EQ(t->text(2, 1), "row 1");
    t.reset();
    EXPECT_EQ(readBytes(dir / "T.dbf"), dbfBefore);
    EXPECT_EQ(readBytes(dir / "T.mdx"), mdxBefore);
}

TEST(Table, BadDefinitionsAndArgumentsAreRefused)
{
    TempDir dir;
    // The cases are: no fields, width 0, width 256, names that differ only in case, two
    // AutoIncrement fields, and a 32-character name.
    const std::vector<std::vector<dbf::FieldDef>> bad = {
        {},
        {{"Name", FieldType::Character, 0}},
        {{"Name", FieldType::Character, 256}},
        {{"A", FieldType::Integer, 4}, {"a", FieldType::Integer, 4}},
        {{"A", FieldType::AutoIncrement, 4}, {"B", FieldType::AutoIncrement, 4}},
        {{std::string(32, 'N'), FieldType::Integer, 4}},
    };
    for (const auto& fields : bad)
        EXPECT_NE(errorOf([&] { Table::create(dir / "Bad.dbf", fields); }), "");
    // No refused definition leaves a file behind.
    EXPECT_FALSE(fs::exists(dir / "Bad.dbf"));

    auto t = smallTable(dir / "T.dbf", 2);
    EXPECT_NE(errorOf([&] { Table::create(dir / "T.dbf", sampleFields()); }).find("already exists"), std::string::npos);
    // Record 3 is past the 2 rows and record 0 is before the first, since records count from 1.
    // Field 9 does not exist in a 3-field table.
    EXPECT_NE(errorOf([&] { t->text(3, 1); }), "");
    EXPECT_NE(errorOf([&] { t->text(0, 1); }), "");
    EXPECT_NE(errorOf([&] { t->integer(1, 9); }), "");
    auto row = t->blankRow();
    // INT32_MIN is refused by setInteger itself, before any append.
    EXPECT_NE(errorOf([&] { row.setInteger(2, INT32_MIN); }), "");
    EXPECT_NE(errorOf([&] { row.setText(2, "twelve"); }), "");
    EXPECT_NE(errorOf([&] { t->addIndex({"IDXT", "TITLE", false, false}); }), "");  // character keys
    // smallTable already added IDXID.
    EXPECT_NE(errorOf([&] { t->addIndex({"IDXID", "ID", true, true}); }).find("already exists"), std::string::npos);
    // Text set on an integer field is parsed with its surrounding spaces ignored.
    row.setText(2, " 42 ");
    EXPECT_EQ(row.integer(2), 42);
}

// A blank key would be indexed as 0 and, after the next open, read as a row never
// completely written: it is refused before anything is written, naming the field.
TEST(Table, ABlankKeyIsRefusedAndABlankIntegerIsStoredAsNull)
{
    TempDir dir;
    {
        auto t = smallTable(dir / "T.dbf", 3);
        t->addIndex({"IDXN", "N", false, false});
        // A unique tag on N makes a blank N a key error too.
        t->addIndex({"IDXCODE", "N", false, true});
        t->flush();
        const auto dbfBefore = readBytes(dir / "T.dbf");
        // Blanking Id is refused for both the first and the last record.
        for (uint32_t recno : {1u, 3u}) {
            auto row = t->row(recno);
            row.setText(0, "");
            EXPECT_NE(errorOf([&] { t->update(recno, row); }).find(
                          "T.dbf: field \"ID\" must hold a whole number: it is the table's unique key"),
                      std::string::npos);
        }
        auto noCode = t->blankRow();
        noCode.setText(1, "no code");
        // A blank row leaves N blank, which IDXCODE refuses, naming the field.
        EXPECT_NE(errorOf([&] { t->append(noCode); }).find("field \"N\" must hold a whole number"), std::string::npos);
        // Flushing first makes the byte comparison see anything the refused calls might have
        // written.
        t->flush();
        EXPECT_EQ(readBytes(dir / "T.dbf"), dbfBefore);
    }
    {
        // Without a unique tag on it, a blank N is stored as a null, which the index
        // keys as 0 (its check agrees) and a search tells apart from 0.
        TempDir other;
        auto t = smallTable(other / "U.dbf", 3);
        t->addIndex({"IDXN", "N", false, false});
        auto row = t->row(3);
        // Record 3's N is blanked with only the non-unique IDXN on it, so the blank is stored as
        // null.
        row.setText(2, "");
        t->update(3, row);
        auto added = t->blankRow();
        added.setText(1, "blank n");
        t->append(added);
        t.reset();
        dbf::OpenReport report;
        // No notes means the open found nothing to repair in the nulls written above.
        auto again = Table::open(other / "U.dbf", OpenMode::Exclusive, {}, &report);
        EXPECT_TRUE(report.notes.empty()) << report.notes.front();
        EXPECT_EQ(again->recordCount(), 4u);
        EXPECT_EQ(again->integer(3, 2), std::nullopt);
        EXPECT_TRUE(again->check().ok);
        // A search for 0 finds the row holding 0, never a null one.
        EXPECT_EQ(again->findAllByKey("N", 0), (std::vector<uint32_t>{1}));
    }
}
