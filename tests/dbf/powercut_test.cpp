// Power cuts, simulated on the in-memory file system: after any cut the table
// opens, every row synced before the cut is there as it was, and the indexes agree
// with the rows. MPC_POWERCUT_CUTS sets the cuts per operation kind (the stress
// run, scripts/powercut-stress.sh, sets thousands); the suite runs a few dozen.

#include "testutil.h"

#include "dbf/memoryfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <cstdlib>
#include <set>
#include <iostream>

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

namespace {

struct Stopped {};

// The in-memory disk under a program that dies at its Nth change (a write, a
// truncation, a sync, a rename or a folder change): what it does after that goes
// nowhere, as the power cut that follows then decides what the disk keeps.
class StoppingFiles : public dbf::FileSystem {
public:
    StoppingFiles(dbf::MemoryFileSystem& disk, int stopAt) : m_disk(disk), m_stopAt(stopAt) {}
    bool stopped() const { return m_done >= m_stopAt; }
    // The program dies now: nothing it does from here on reaches the disk.
    void die() { m_stopAt = m_done; }

    std::unique_ptr<dbf::FileHandle> open(const fs::path& path, dbf::File::Access access, bool create) override
    {
        if (create && !step())
            throw Stopped{};
        return std::make_unique<Handle>(m_disk.open(path, access, create), *this);
    }
    bool exists(const fs::path& path) override { return m_disk.exists(path); }
    void remove(const fs::path& path) override { if (step()) m_disk.remove(path); }
    void syncFolder(const fs::path& folder) override { if (step()) m_disk.syncFolder(folder); }
    void rename(const fs::path& from, const fs::path& to) override { if (step()) m_disk.rename(from, to); }
    void createFolder(const fs::path& folder) override { if (step()) m_disk.createFolder(folder); }
    void removeFolder(const fs::path& folder) override { if (step()) m_disk.removeFolder(folder); }

private:
    // Whether the change may go ahead; the change that reaches the limit throws.
    bool step()
    {
        if (stopped())
            return false;
        if (++m_done == m_stopAt)
            throw Stopped{};
        return true;
    }
    class Handle : public dbf::FileHandle {
    public:
        Handle(std::unique_ptr<dbf::FileHandle> inner, StoppingFiles& files) : m_inner(std::move(inner)), m_files(files) {}
        uint64_t size() const override { return m_inner->size(); }
        std::size_t readSome(uint64_t offset, void* data, std::size_t n) const override
        {
            return m_inner->readSome(offset, data, n);
        }
        void write(uint64_t offset, const void* data, std::size_t n) override
        {
            if (m_files.step())
                m_inner->write(offset, data, n);
        }
        void truncate(uint64_t size) override { if (m_files.step()) m_inner->truncate(size); }
        void sync() override { if (m_files.step()) m_inner->sync(); }

    private:
        std::unique_ptr<dbf::FileHandle> m_inner;
        StoppingFiles& m_files;
    };
    dbf::MemoryFileSystem& m_disk;
    int m_stopAt;
    int m_done = 0;
};

void createSeeded(const fs::path& path, dbf::FileSystem& files)
{
    Table::createWhole(path, {{"Id", dbf::FieldType::AutoIncrement, 4}, {"Type", dbf::FieldType::Character, 80}},
                       [](Table& t) {
                           t.addIndex(idIndex("TYPEID"));
                           for (const char* type : {"Song", "Drumloop", "Drumsample", "Melody", "SingleNote",
                                                    "ChordLoop", "Chord", "Word", "FX"}) {
                               auto row = t.blankRow();
                               row.setText(1, type);
                               t.append(row);
                           }
                       },
                       files);
}

}  // namespace

namespace {

struct Row {
    bool deleted = false;
    std::optional<int32_t> id;
    std::optional<std::string> title;
    std::optional<int32_t> n;
    bool operator==(const Row&) const = default;
};

std::vector<Row> snapshot(const Table& t)
{
    std::vector<Row> rows;
    for (uint32_t r = 1; r <= t.recordCount(); ++r)
        rows.push_back({t.isDeleted(r), t.integer(r, 0), t.text(r, 1), t.integer(r, 2)});
    return rows;
}

enum class Kind { Append, Update, Remove, Mixed, AddIndex };

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Append: return "append";
    case Kind::Update: return "update";
    case Kind::Remove: return "remove";
    case Kind::Mixed: return "mixed";
    case Kind::AddIndex: return "add index";
    }
    return "?";
}

int cutsPerKind()
{
    const char* v = std::getenv("MPC_POWERCUT_CUTS");
    return v ? std::max(1, std::atoi(v)) : 40;
}

// Every version of a row's fields written since the sync point (its deleted flag
// aside, which is written alone), by record number.
using Versions = std::map<uint32_t, std::vector<Row>>;

Row fieldsOf(Row row)
{
    row.deleted = false;
    return row;
}

// One change of the given kind to a random row; records the rows it touched.
void change(Table& t, Kind kind, std::mt19937& random, std::set<uint32_t>& touched, int& counter,
            Versions* versions = nullptr)
{
    const uint32_t count = t.recordCount();
    Kind k = kind;
    if (k == Kind::Mixed)
        k = std::array{Kind::Append, Kind::Update, Kind::Remove}[random() % 3];
    const uint32_t recno = count ? 1 + random() % count : 0;
    if (k == Kind::Append || recno == 0) {
        auto row = t.blankRow();
        row.setText(1, "new " + std::to_string(++counter));
        row.setInteger(2, int32_t(random() % 50));
        t.append(row);
    } else if (k == Kind::Update) {
        auto row = t.row(recno);
        row.setText(1, "changed " + std::to_string(++counter));
        row.setInteger(2, int32_t(random() % 50));
        t.update(recno, row);
        touched.insert(recno);
        if (versions)
            (*versions)[recno].push_back(fieldsOf({false, t.integer(recno, 0), t.text(recno, 1), t.integer(recno, 2)}));
    } else if (k == Kind::Remove) {
        t.remove(recno);
        touched.insert(recno);
    }
}

struct Figures {
    int cuts = 0;
    int rebuilt = 0;       // opens that rebuilt the index
    int rowsDropped = 0;   // opens that dropped rows beyond the file or never completely written
    int tornRows = 0;      // rows after the sync point left with a key another row has
    int halfWritten = 0;   // rows changed in place that hold neither their old fields nor any written since
    int markedDeleted = 0; // opens that marked rows never completely written deleted
    int unsyncedKept = 0;  // rows appended after the sync point that survived
};

Figures runCuts(Kind kind, int cuts)
{
    Figures f;
    const fs::path dir = "/cat";
    for (int seed = 0; seed < cuts; ++seed) {
        SCOPED_TRACE(std::string(kindName(kind)) + ", seed " + std::to_string(seed));
        std::mt19937 random(uint32_t(seed) * 7919u + uint32_t(kind));
        dbf::MemoryFileSystem disk;
        int counter = 0;
        std::vector<Row> synced;
        std::set<uint32_t> touched;
        Versions versions;
        {
            StoppingFiles session(disk, INT_MAX);
            auto t = smallTable(dir / "T.dbf", 40 + int(random() % 60), session);
            t->addIndex({"IDXN", "N", false, false});
            for (int i = 0, k = int(random() % 20); i < k; ++i)
                change(*t, Kind::Mixed, random, touched, counter);
            t->flush();  // the sync point
            synced = snapshot(*t);
            touched.clear();
            if (kind == Kind::AddIndex) {
                t->addIndex({"IDXN2", "N", false, false});
            } else {
                for (int i = 0, k = int(random() % 30); i < k; ++i)
                    change(*t, kind, random, touched, counter, &versions);
            }
            if (random() % 4 == 0)
                t->flush();  // sometimes the cut comes after a later sync point
            // The program dies with the power: what the table still does goes nowhere.
            session.die();
            disk.powerCut(random);
        }
        ++f.cuts;
        dbf::OpenReport report;
        std::unique_ptr<Table> t;
        try {
            t = Table::open(dir / "T.dbf", OpenMode::Exclusive, {idIndex("IDXID")}, &report, disk);
        } catch (const dbf::Error& e) {
            ADD_FAILURE() << "the table did not open after a cut: " << e.what();
            continue;
        }
        f.rebuilt += report.indexRebuilt;
        const auto noted = [&](const char* text) {
            return std::any_of(report.notes.begin(), report.notes.end(),
                               [&](const std::string& n) { return n.find(text) != std::string::npos; });
        };
        f.rowsDropped += noted("dropped");
        f.markedDeleted += noted("marked deleted");
        if (t->recordCount() < synced.size()) {
            ADD_FAILURE() << "synced rows were lost: " << t->recordCount() << " of " << synced.size();
            continue;
        }
        const std::vector<Row> now = snapshot(*t);
        for (uint32_t r = 1; r <= synced.size(); ++r) {
            const Row& was = synced[r - 1];
            const Row& is = now[r - 1];
            if (!touched.count(r)) {
                EXPECT_EQ(is, was) << "row " << r;
            } else {
                // Changed in place: as it was, or as one of its changes wrote it.
                const auto& written = versions[r];
                const bool whole = fieldsOf(is) == fieldsOf(was)
                                   || std::find(written.begin(), written.end(), fieldsOf(is)) != written.end();
                f.halfWritten += !whole;
                EXPECT_TRUE(whole) << "row " << r << " is torn: " << is.title.value_or("(null)") << "; the open noted: "
                                   << [&] { std::string all; for (const auto& n : report.notes) all += n + "; "; return all; }();
            }
        }
        f.unsyncedKept += int(now.size() - synced.size());
        const auto result = t->check();
        EXPECT_FALSE(result.indexDisagrees) << result.problems.front();
        if (result.duplicateKeys)
            ++f.tornRows;
        for (uint32_t r = 1; r <= synced.size(); ++r) {
            if (!now[r - 1].deleted) {
                EXPECT_EQ(t->findByKey("ID", *now[r - 1].id), r);
            }
        }
        // And the table takes changes again.
        auto row = t->blankRow();
        row.setText(1, "after the cut");
        const uint32_t added = t->append(row);
        t->flush();
        EXPECT_EQ(t->findByKey("ID", *t->integer(added, 0)), added);
        EXPECT_FALSE(t->check().indexDisagrees);
    }
    return f;
}

}  // namespace

TEST(PowerCut, EverySyncedRowSurvivesAndTheIndexesAgree)
{
    const int cuts = cutsPerKind();
    for (Kind kind : {Kind::Append, Kind::Update, Kind::Remove, Kind::Mixed, Kind::AddIndex}) {
        const Figures f = runCuts(kind, cuts);
        std::cout << "power cuts, " << kindName(kind) << ": " << f.cuts << " cuts, " << f.rebuilt
                  << " index rebuilds, " << f.rowsDropped << " opens dropping rows, " << f.markedDeleted
                  << " opens marking torn rows deleted, " << f.unsyncedKept
                  << " unsynced rows kept, " << f.tornRows << " torn rows with a shared key, " << f.halfWritten
                  << " rows half old, half new\n";
        EXPECT_EQ(f.tornRows, 0);
    }
}

TEST(PowerCut, ANewTableIsThereOnceCreated)
{
    for (int seed = 0; seed < 20; ++seed) {
        std::mt19937 random{uint32_t(seed)};
        dbf::MemoryFileSystem disk;
        smallTable("/cat/T.dbf", 0, disk).reset();
        disk.powerCut(random);
        auto t = Table::open("/cat/T.dbf", OpenMode::Exclusive, {}, nullptr, disk);
        EXPECT_EQ(t->indexes().size(), 1u);
        EXPECT_TRUE(t->check().ok);
    }
}

TEST(PowerCut, AHeaderThatCountsRowsTheFileDoesNotHoldOpensWithANote)
{
    TempDir dir;
    smallTable(dir / "T.dbf", 10).reset();
    fs::resize_file(dir / "T.dbf", 213 + 7 * 29 + 5);  // rows 8..10 lost, row 8 cut short
    {
        dbf::OpenReport report;
        auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly, {}, &report);
        EXPECT_EQ(t->recordCount(), 7u);
        ASSERT_FALSE(report.notes.empty());
        EXPECT_NE(report.notes.front().find("counts 10 records but the file holds only 7"), std::string::npos);
        const auto result = t->check();
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.problems.front().find("rows beyond the file are dropped"), std::string::npos);
        EXPECT_EQ(t->findByKey("ID", 6), 7u);
        EXPECT_EQ(t->findByKey("ID", 8), std::nullopt);
    }
    {
        auto t = Table::open(dir / "T.dbf", OpenMode::Exclusive);
        EXPECT_EQ(t->recordCount(), 7u);
    }
    EXPECT_EQ(fs::file_size(dir / "T.dbf"), 213u + 7 * 29 + 1);
    auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly);
    EXPECT_TRUE(t->check().ok);
}


// Stopped at every step of its creation and then cut off from power, a table is
// either not there (and is created by the next try) or there whole, with its
// index and all its starting rows.
TEST(PowerCut, ATableCreatedWholeIsThereWholeOrNotAtAll)
{
    int absent = 0;
    int whole = 0;
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("stopped at change " + std::to_string(stopAt));
        dbf::MemoryFileSystem disk;
        bool finished = false;
        {
            StoppingFiles files(disk, stopAt);
            try {
                createSeeded("/cat/sampletype.dbf", files);
            } catch (const Stopped&) {
            }
            // A stop inside a destructor is not raised: the program died all the same.
            finished = !files.stopped();
        }
        std::mt19937 random{uint32_t(stopAt)};
        disk.powerCut(random);
        if (!disk.exists("/cat/sampletype.dbf")) {
            ASSERT_FALSE(finished);
            ++absent;
            createSeeded("/cat/sampletype.dbf", disk);
        } else {
            ++whole;
        }
        auto t = Table::open("/cat/sampletype.dbf", OpenMode::Exclusive, {}, nullptr, disk);
        EXPECT_EQ(t->recordCount(), 9u);
        EXPECT_EQ(t->indexes().size(), 1u);
        EXPECT_TRUE(t->check().ok);
        EXPECT_EQ(t->text(9, 1), "FX");
        t.reset();
        if (finished) {
            for (const fs::path& file : disk.files())
                EXPECT_EQ(file.parent_path(), "/cat") << file;
            break;
        }
    }
    EXPECT_GT(absent, 10);
    EXPECT_GT(whole, 0);
}

// A creation an earlier version cut short left a 0-byte table: it is replaced;
// a table with anything in it never is.
TEST(PowerCut, AnEmptyTableFileIsReplacedByACreation)
{
    dbf::MemoryFileSystem disk;
    disk.put("/cat/sampletype.dbf", {});
    createSeeded("/cat/sampletype.dbf", disk);
    EXPECT_EQ(Table::open("/cat/sampletype.dbf", OpenMode::ReadOnly, {}, nullptr, disk)->recordCount(), 9u);
    EXPECT_THROW(createSeeded("/cat/sampletype.dbf", disk), dbf::Error);
    EXPECT_EQ(Table::open("/cat/sampletype.dbf", OpenMode::ReadOnly, {}, nullptr, disk)->recordCount(), 9u);
}
