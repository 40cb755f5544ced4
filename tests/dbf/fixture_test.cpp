/*
 * Checks this engine against fixture tables TDbf wrote. Each .dbf in four fixture folders must
 * open without notes, pass check() and match the tab-separated dump beside it. Probe tables cover
 * integer key search, a two-level tree that grows, character tags that refuse changes, and a
 * declared tag added byte for byte as TDbf added it. Tests that change files first copy a fixture
 * folder into a TempDir, so the fixtures stay untouched.
 */
#include "testutil.h"

#include "dbf/mdxindex.h"
#include "dbf/numerickey.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

namespace {

std::vector<std::vector<std::string>> readTsv(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            cells.push_back(cell);
        // std::getline drops an empty last cell, so it is pushed back here: "a\tb\t" gives {"a",
        // "b", ""} rather than two cells.
        if (!line.empty() && line.back() == '\t')
            cells.push_back("");
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace

// Every table TDbf wrote opens read-only without a note, passes check() and
// holds exactly what TDbf's own dump of it shows.
TEST(Fixtures, ReadEveryTableAsTDbfDoes)
{
    int compared = 0;
    for (const std::string folder : {"reference-catalogue", "reference-stages/1-created",
                                     "reference-stages/2-opened", "reference-probe"}) {
        for (const auto& entry : fs::directory_iterator(fixtures() / folder)) {
            if (entry.path().extension() != ".dbf")
                continue;
            SCOPED_TRACE(entry.path().string());
            dbf::OpenReport report;
            auto t = Table::open(entry.path(), OpenMode::ReadOnly, {}, &report);
            // The streamed note is only evaluated when the expectation fails, that is when notes
            // is non-empty, so front() never runs on an empty list.
            EXPECT_TRUE(report.notes.empty()) << report.notes.front();
            const auto result = t->check();
            EXPECT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems.front());
            EXPECT_EQ(t->languageDriver(), "DBWINWE0");

            fs::path tsv = entry.path();
            tsv.replace_extension(".tsv");
            // Tables without a dump beside them are only opened and checked.
            if (!fs::exists(tsv))
                continue;
            const auto rows = readTsv(tsv);
            // The dump has one header row and then one row per record. Two leading columns (the
            // second is "*" for a deleted record) come before one column per field.
            ASSERT_EQ(rows.size(), t->recordCount() + 1);
            ASSERT_EQ(rows[0].size(), t->fields().size() + 2);
            for (std::size_t f = 0; f < t->fields().size(); ++f)
                EXPECT_EQ(rows[0][f + 2], t->fields()[f].name);
            for (uint32_t r = 1; r <= t->recordCount(); ++r) {
                EXPECT_EQ(rows[r][1] == "*", t->isDeleted(r));
                for (std::size_t f = 0; f < t->fields().size(); ++f) {
                    const auto value = t->text(r, int(f));
                    // The dump writes a null field as \N.
                    EXPECT_EQ(value.value_or("\\N"), rows[r][f + 2]) << "record " << r << " field " << f;
                }
            }
            ++compared;
        }
    }
    // Across the four folders, six tables have a dump beside them.
    EXPECT_EQ(compared, 6);
}

// INTS holds a plain tag on N over positive, negative and null values; ints.txt
// lists its rows in TDbf's index order.
TEST(Fixtures, IntegerKeysAreSearchedByValue)
{
    auto t = Table::open(fixtures() / "reference-probe/INTS.dbf", OpenMode::ReadOnly);
    const int n = t->fieldIndex("N");
    std::ifstream in(fixtures() / "reference-probe/ints.txt");
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        int id = 0;
        char nullText[8] = {};
        long long value = 0;
        // Lines that do not yield at least an id and a null word are skipped. The width of 5
        // bounds the word to fit in nullText.
        if (std::sscanf(line.c_str(), "id=%d null=%5[a-zA-Z] n=%lld", &id, nullText, &value) < 2)
            continue;
        ++rows;
        if (std::string(nullText) == "True") {
            // Record numbers start at 1, so the row with id 0 is record 1.
            EXPECT_EQ(t->integer(uint32_t(id + 1), n), std::nullopt);
            continue;
        }
        EXPECT_EQ(t->integer(uint32_t(id + 1), n), value) << line;
        // The lower-case name is still expected to find the tag on N.
        EXPECT_EQ(t->findByKey("n", int32_t(value)), uint32_t(id + 1)) << line;  // a null N never matches 0
    }
    EXPECT_EQ(rows, 14);
    // No row of the fixture holds 7.
    EXPECT_EQ(t->findByKey("N", 7), std::nullopt);
}

TEST(Fixtures, TwoLevelTreeIsSearchedAndGrown)
{
    TempDir dir;
    copyFixture("reference-probe", dir.path());
    {
        auto t = Table::open(dir / "MANY.dbf", OpenMode::ReadOnly);
        // Record r holds Id r - 1, so every seventh Id of the first 2000 is looked up.
        for (int id = 0; id < 2000; id += 7)
            EXPECT_EQ(t->findByKey("ID", id), uint32_t(id + 1));
    }
    auto t = Table::open(dir / "MANY.dbf", OpenMode::Exclusive);
    for (int i = 0; i < 3000; ++i) {
        auto row = t->blankRow();
        t->append(row);
    }
    // This removes records 1, 98, 195 and so on. Record 98 holds Id 97, which is why Id 97 is then
    // not found.
    for (uint32_t r = 1; r <= 5000; r += 97)
        t->remove(r);
    EXPECT_TRUE(t->check().ok);
    EXPECT_EQ(t->findByKey("ID", 4999), 5000u);
    EXPECT_EQ(t->findByKey("ID", 97), std::nullopt);
}

// Tables holding a character tag: readable, but changes would leave the tag stale.
TEST(Fixtures, CharacterTagsMakeATableReadOnly)
{
    TempDir dir;
    copyFixture("reference-probe", dir.path());
    for (const char* name : {"CHARS.dbf", "TAGS.dbf"}) {
        auto t = Table::open(dir / name, OpenMode::Exclusive);
        EXPECT_TRUE(t->check().ok);
        auto row = t->blankRow();
        try {
            t->append(row);
            // Reached only if append did not throw.
            ADD_FAILURE() << name << " accepted a change";
        } catch (const dbf::Error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot be kept up to date"), std::string::npos) << e.what();
        }
    }
}

// The first open with the declared tag adds it exactly as TDbf did.
TEST(Fixtures, DeclaredTagIsAddedAsTDbfAddsIt)
{
    TempDir dir;
    copyFixture("reference-stages/1-created", dir.path());
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"Sample2", "IDXSAMPLEID"}, {"Song2", "IDXSONGID"}, {"Disk", "IDXDISKID"},
        {"InstrumentType", "INSTRUMENTTYPEID"}, {"sampletype", "SAMPLETYPEID"}};
    for (const auto& [name, tag] : tables) {
        SCOPED_TRACE(name);
        dbf::OpenReport report;
        Table::open(dir / (name + ".dbf"), OpenMode::Exclusive, {idIndex(tag)}, &report);
        // Only Sample2 and Song2 are expected to report the tag as added; the other three report
        // none.
        const bool added = name == "Sample2" || name == "Song2";
        EXPECT_EQ(report.tagsAdded, added ? std::vector<std::string>{tag} : std::vector<std::string>{});
        EXPECT_FALSE(report.indexRebuilt);
        const fs::path opened = fixtures() / "reference-stages/2-opened" / (name + ".mdx");
        EXPECT_EQ(readBytes(dir / (name + ".mdx")), readBytes(opened));
        // The table file is unchanged but for its date of last update (today).
        auto dbfBytes = readBytes(dir / (name + ".dbf"));
        auto tdbfBytes = readBytes(fixtures() / "reference-stages/2-opened" / (name + ".dbf"));
        ASSERT_EQ(dbfBytes.size(), tdbfBytes.size());
        // Bytes 1 to 3 are zeroed in both copies, so the compare ignores the update date.
        std::fill(dbfBytes.begin() + 1, dbfBytes.begin() + 4, 0);
        std::fill(tdbfBytes.begin() + 1, tdbfBytes.begin() + 4, 0);
        EXPECT_EQ(dbfBytes, tdbfBytes);
        // Opening again adds nothing.
        Table::open(dir / (name + ".dbf"), OpenMode::Exclusive, {idIndex(tag)}, &report);
        EXPECT_TRUE(report.tagsAdded.empty());
    }
}
