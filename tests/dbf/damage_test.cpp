// Damaged files and stale indexes: every fault gets an error naming the file or a
// mend from the rows, never a crash or a wrong answer.

#include "hookedfiles.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

namespace {

// Byte offset of 1-based record recno: kHeader for record 1, then kRecord more per record. Callers
// add 1 to step over the record's leading deletion-flag byte and reach the Id field.
std::size_t recordAt(uint32_t recno) { return kHeader + (recno - 1) * kRecord; }

// The stored bytes of an autoincrement or integer value.
std::vector<uint8_t> storedInteger(int32_t v)
{
    // Flips the sign bit and stores big-endian, the form codec::writeInteger gives: 1 becomes 80
    // 00 00 01, 500 becomes 80 00 01 F4.
    const uint32_t u = uint32_t(v) ^ 0x80000000u;
    return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    // True when any line holds text as a substring, so a check message can be matched by its key
    // phrase.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The disk, where writes fail after the first `allowed`.
HookedFiles throwingWrites(int allowed)
{
    // The counter is the lambda's own copy, decremented on each write, and the test is on its old
    // value. With allowed 2 the first two writes pass and the third throws; with allowed 0 the
    // first write throws.
    return HookedFiles([n = allowed](const fs::path&) mutable {
        if (n-- <= 0)
            throw dbf::Error("simulated write failure");
    });
}

}  // namespace

TEST(Damage, TagWithAnImpossibleKeyLengthIsRebuiltWithTheRightOne)
{
    // Lengths far too large, zero, one, and one merely wrong; each must be noticed and replaced.
    for (const uint16_t keyLength : {1020, 8460, 0, 1, 500}) {
        SCOPED_TRACE(keyLength);
        TempDir dir;
        smallTable(dir / "T.dbf", 100).reset();
        // The two little-endian bytes at offset 12 of the tag header hold the key length.
        patch(dir / "T.mdx", kTagHeader + 12, {uint8_t(keyLength), uint8_t(keyLength >> 8)});
        {
            dbf::OpenReport report;
            // A read-only open cannot mend the tag, so check fails, yet findByKey still answers
            // from the rows. Ids here start at 0, so Id 40 is row 41.
            auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly, {}, &report);
            EXPECT_FALSE(t->check().ok);
            EXPECT_EQ(t->findByKey("ID", 40), 41u);
        }
        dbf::OpenReport report;
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, &report);
        EXPECT_TRUE(report.indexRebuilt);
        ASSERT_EQ(t->indexes().size(), 1u);
        EXPECT_EQ(t->indexes()[0].name, "IDXID");
        const auto result = t->check();
        EXPECT_TRUE(result.ok) << result.problems.front();
        EXPECT_EQ(t->findByKey("ID", 99), 100u);
        t.reset();
        // Only the low 16 bits are the key length; the rebuilt tag stores 12, whatever length was
        // patched in.
        EXPECT_EQ(le32At(readBytes(dir / "T.mdx"), kTagHeader + 12) & 0xFFFF, 12u);
    }
}

TEST(Damage, HeaderLengthThatDisagreesWithTheDescriptorsIsAnError)
{
    // Header lengths 1, 2 and 48 bytes past what the field descriptors give; each must be refused
    // in both modes.
    for (const int delta : {1, 2, 48}) {
        SCOPED_TRACE(delta);
        TempDir dir;
        smallTable(dir / "T.dbf", 3).reset();
        const uint16_t length = uint16_t(kHeader + delta);
        // Bytes 8 and 9 of the dBase header hold the header length, little-endian.
        patch(dir / "T.dbf", 8, {uint8_t(length), uint8_t(length >> 8)});
        const auto before = readBytes(dir / "T.dbf");
        for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::Exclusive}) {
            try {
                Table::open(dir / "T.dbf", mode);
                ADD_FAILURE() << "opened";
            } catch (const dbf::Error& e) {
                const std::string msg = e.what();
                EXPECT_NE(msg.find("T.dbf"), std::string::npos) << msg;
                EXPECT_NE(msg.find("header length " + std::to_string(length)), std::string::npos) << msg;
            }
        }
        // Neither open may write to a file it refused, the exclusive one included.
        EXPECT_EQ(readBytes(dir / "T.dbf"), before);
    }
}

TEST(Damage, DuplicateKeysInAUniqueTagAreReportedByRowAndNotMendedByARebuild)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 6).reset();
    patch(dir / "T.dbf", recordAt(5) + 1, storedInteger(1));  // row 5 now also has Id 1 (row 2)
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
    auto result = t->check();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.duplicateKeys);
    EXPECT_TRUE(contains(result.problems, "ID 1 occurs in rows 2 and 5")) << result.problems.front();
    // A rebuild indexes the same duplicate rows, so duplicateKeys stays set, but the index then
    // matches the rows and indexDisagrees clears.
    t->rebuildIndexes();
    result = t->check();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.duplicateKeys);
    EXPECT_FALSE(result.indexDisagrees);
    // Deleted duplicates are no fault: primary tags do not hold deleted rows.
    t->remove(5);
    EXPECT_TRUE(t->check().ok);
}

TEST(Damage, AnOpenWhoseRebuildFailsLeavesTheInProgressMarkSet)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 10).reset();
    patch(dir / "T.dbf", 14, {1});  // a change was interrupted
    // Writes fail after 0 to 3 allowed ones, cutting the rebuild at successive points. Each time
    // the open throws and byte 14 stays 1, so the next open rebuilds again.
    for (int allowed = 0; allowed < 4; ++allowed) {
        SCOPED_TRACE(allowed);
        {
            HookedFiles failing = throwingWrites(allowed);
            EXPECT_THROW(Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, nullptr, failing), dbf::Error);
        }
        EXPECT_EQ(readBytes(dir / "T.dbf")[14], 1);
    }
    dbf::OpenReport report;
    // With every write allowed, the open completes the rebuild and the table checks clean.
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, &report);
    EXPECT_TRUE(report.indexRebuilt);
    EXPECT_TRUE(t->check().ok);
}

TEST(Damage, ADamagedTreeFoundWhileTheCountLagsIsRebuiltNotRaised)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 200).reset();  // a two-level tree
    auto mdx = readBytes(dir / "T.mdx");
    // The first four bytes of the tag header, little-endian, give the root page, which is left
    // intact.
    const uint32_t root = le32At(mdx, kTagHeader);
    // Every node but the root claims more keys than a node holds.
    for (std::size_t page = 8; page * 512 < mdx.size(); page += 2)
        if (page != root)
            patch(dir / "T.mdx", page * 512, {0xFF, 0x00, 0, 0});
    // Offset 4 of the dBase header holds the row count; 199 leaves the header one row behind the
    // file.
    patch(dir / "T.dbf", 4, {199, 0, 0, 0});  // the header lags one row
    dbf::OpenReport report;
    // The open counts the 200 rows on disk and rebuilds the broken tree instead of throwing on it.
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {}, &report);
    EXPECT_TRUE(report.indexRebuilt);
    EXPECT_TRUE(t->check().ok);
    EXPECT_EQ(t->recordCount(), 200u);
}

TEST(Damage, SearchesAndRemovalsDoNotTrustAStaleIndex)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 100).reset();
    // Row 30's Id is changed behind the index's back: the tag still says 29.
    patch(dir / "T.dbf", recordAt(30) + 1, storedInteger(500));
    {
        auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly);
        // Results are checked against the rows: Id 500 is found in row 30 though the tag lacks it,
        // and the tag's entry for 29 is refused because row 30 no longer holds 29.
        EXPECT_EQ(t->findByKey("ID", 500), 30u);
        EXPECT_EQ(t->findByKey("ID", 29), std::nullopt);
        EXPECT_EQ(t->findByKey("ID", 1000), std::nullopt);
    }
    {
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
        EXPECT_EQ(t->findByKey("ID", 500), 30u);
        EXPECT_TRUE(t->check().ok);
    }
    // Removing a row whose key the index does not hold mends the index.
    patch(dir / "T.dbf", recordAt(40) + 1, storedInteger(600));
    auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
    // The tag holds 39 for row 40, not 600. Removing the row must still drop that entry, so check
    // passes and 39 is no longer found.
    t->remove(40);
    const auto result = t->check();
    EXPECT_TRUE(result.ok) << result.problems.front();
    EXPECT_EQ(t->findByKey("ID", 39), std::nullopt);
}

TEST(Damage, FindAllByKeyGivesEveryLiveRowInRecordOrder)
{
    TempDir dir;
    auto t = smallTable(dir / "T.dbf", 30);
    // A second tag, on field N, with both flags false unlike the Id tag, so rows 4 and 20 may both
    // hold 7.
    t->addIndex({"IDXN", "N", false, false});
    for (uint32_t r : {4u, 9u, 20u}) {
        auto row = t->row(r);
        row.setInteger(2, 7);
        t->update(r, row);
    }
    // Row 9 must leave the results; findByKey then gives the first remaining match in record
    // order.
    t->remove(9);
    EXPECT_EQ(t->findAllByKey("N", 7), (std::vector<uint32_t>{4, 20}));
    EXPECT_EQ(t->findByKey("N", 7), 4u);
    EXPECT_TRUE(t->findAllByKey("N", 12345).empty());
}
