/*
 * Tests Dataset, a cursor over a dBase table, through its whole surface. That covers walking the
 * live rows, the Browse, Edit and Insert states, post and cancel writing through to the file,
 * filters, locate and lookup. It also covers the after-scroll and after-post callbacks and the
 * notices DataLink controls receive, including notices held back while controls are disabled. Each
 * DatasetTest builds T.dbf from kRows in a temporary folder, configures a unique index on ID,
 * hooks counters into afterScroll and afterPost, and opens the dataset. stored() closes it and
 * rereads the file with a fresh dataset. Failure paths use a file-size limit, or an in-memory file
 * system whose reads fail on demand.
 */
#include "catalogue/dataset.h"

#include "dbf/memoryfiles.h"
#include "catalogue/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// A row to seed. An empty type leaves the integer field blank. A deleted row is appended and then
// removed, so it takes a record number but is never shown.
struct SeedRow {
    const char* title;
    const char* artist;
    std::optional<int32_t> type;
    bool deleted = false;
};

// Ids 0..5; Id 2 deleted; "Alpha" twice (Ids 0 and 5); Gamma's type and Delta's artist empty.
const std::vector<SeedRow> kRows = {
    {"Alpha", "Abba", 1},        {"alpha", "abba", 2}, {"Beta", "Abba", 1, true},
    {"Gamma", "Abba", std::nullopt}, {"Delta", "", 0},  {"Alpha", "Zed", 3},
};

std::filesystem::path fsPath(const QString& path)
{
    // encodeName turns the path into the file system's 8-bit encoding.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Field 0 is the auto-increment Id, and fields 1 to 3 (Title, Artist, TypeID) are set by index. In
// kRows, record numbers from append run one ahead of the Ids: Id 3 is record 4. The table closes
// when this function returns, before any dataset opens it.
void makeTable(const QString& path, const std::vector<SeedRow>& rows,
               dbf::FileSystem& files = dbf::realFileSystem())
{
    auto table = dbf::Table::create(fsPath(path),
                                    {{"Id", dbf::FieldType::AutoIncrement, 4},
                                     {"Title", dbf::FieldType::Character, 20},
                                     {"Artist", dbf::FieldType::Character, 20},
                                     {"TypeID", dbf::FieldType::Integer, 4}},
                                    files);
    for (const SeedRow& seed : rows) {
        dbf::Table::Row row = table->blankRow();
        row.setText(1, seed.title);
        row.setText(2, seed.artist);
        row.setInteger(3, seed.type);
        const uint32_t recno = table->append(row);
        if (seed.deleted)
            table->remove(recno);
    }
}

// Records what a bound control hears, one letter per event.
class RecordingLink : public DataLink {
public:
    // One letter per notice, so a test can compare what a control hears, in order, as a string.
    void activeChanged(Dataset&) override { events += 'a'; }
    void recordChanged(Dataset&) override { events += 'r'; }
    void dataChanged(Dataset&) override { events += 'd'; }
    void stateChanged(Dataset&) override { events += 's'; }
    void layoutChanged(Dataset&) override { events += 'l'; }
    std::string events;
};

class DatasetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        makeTable(m_dir.filePath("T.dbf"), kRows);
        configure(ds);
        // The callbacks are set before open, so the scroll that opening a non-empty table fires is
        // counted.
        ds.afterScroll = [this](Dataset&) { ++scrolls; };
        ds.afterPost = [this](Dataset&) { ++posts; };
        ds.open();
    }

    // The test dataset and stored()'s second reader share the same folder, table and unique ID
    // index.
    void configure(Dataset& d)
    {
        d.setFilePath(m_dir.path());
        d.setTableName(QStringLiteral("T.dbf"));
        d.addIndexDef(QStringLiteral("IDXT"), QStringLiteral("ID"), true);
    }

    // Titles of the visible rows as a grid shows them.
    QString shown() const
    {
        QStringList titles;
        for (int row = 0; row < ds.displayRowCount(); ++row)
            titles << ds.displayText(row, 1);
        return titles.join(u'|');
    }

    // What is on disk, read by a fresh dataset after this one is closed.
    QString stored()
    {
        ds.close();
        Dataset again(QStringLiteral("Again"));
        configure(again);
        again.open();
        QStringList rows;
        for (again.first(); !again.eof(); again.next())
            rows << again.asString("Id") + ':' + again.asString("Title");
        return rows.join(u'|');
    }

    QTemporaryDir m_dir;
    Dataset ds{QStringLiteral("TestDbf")};
    int scrolls = 0;
    int posts = 0;
};

// recordCount and recNo count live rows only; Beta, deleted, is skipped.
TEST_F(DatasetTest, BrowsesLiveRowsInAppendOrder)
{
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.recordCount(), 5);
    EXPECT_EQ(shown(), "Alpha|alpha|Gamma|Delta|Alpha");
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    EXPECT_EQ(scrolls, 1);  // open with rows

    ds.next();
    ds.next();
    EXPECT_EQ(ds.asString("title"), "Gamma");
    EXPECT_EQ(ds.asInteger("ID"), 3);
    // Gamma is the third row shown but record 4 on disk, because deleted Beta holds record 3.
    EXPECT_EQ(ds.physicalRecNo(), 4u);
    EXPECT_TRUE(ds.isNull("TypeID"));
    // An empty integer reads as 0 through asInteger, but value() gives an invalid QVariant.
    EXPECT_EQ(ds.asInteger("TypeID"), 0);
    EXPECT_FALSE(ds.value("TypeID").isValid());

    // moveBy returns how far it actually moved. From row 3, +5 reaches only row 5 (2 moves). From
    // row 5, -10 reaches row 1 (-4 moves).
    EXPECT_EQ(ds.moveBy(5), 2);  // stops on the last row
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.moveBy(1), 0);
    EXPECT_EQ(ds.moveBy(-10), -4);
    EXPECT_TRUE(ds.bof());
    ds.setRecNo(4);
    EXPECT_EQ(ds.asString("TITLE"), "Delta");
    EXPECT_TRUE(ds.isNull("Artist"));
    EXPECT_EQ(ds.asString("Artist"), "");
    ds.last();
    EXPECT_EQ(ds.asInteger("Id"), 5);
    // eof is true here, on the last row itself, after last().
    EXPECT_TRUE(ds.eof());

    int rows = 0;
    for (ds.first(); !ds.eof(); ds.next())
        ++rows;
    EXPECT_EQ(rows, 5);
    EXPECT_THROW(ds.asString("NoSuchField"), CatalogueError);
}

// A new row shows in the grid (6 rows) before it is posted. Its Id stays null until the post,
// which gives it the next auto-increment value, 6.
TEST_F(DatasetTest, AppendEditPostCancelWriteThrough)
{
    ds.append();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(ds.displayRowCount(), 6);
    EXPECT_TRUE(ds.isNull("Id"));
    ds.setAsString("title", "Epsilon");
    ds.setAsInteger("TypeID", 4);
    EXPECT_EQ(ds.displayText(5, 1), "Epsilon");
    ds.post();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.asInteger("Id"), 6);
    EXPECT_EQ(ds.recNo(), 6);

    ds.first();
    ds.edit();
    ds.setAsString("Title", "Changed");
    EXPECT_EQ(ds.displayText(0, 1), "Changed");
    // Cancelling an edit restores the values read from the file.
    ds.cancel();
    EXPECT_EQ(ds.asString("Title"), "Alpha");

    ds.setRecNo(2);
    ds.append();
    // Cancelling an append returns to the row that was current before it, and the row count is
    // unchanged.
    ds.cancel();  // back on the row that was current
    EXPECT_EQ(ds.asString("Title"), "alpha");
    EXPECT_EQ(ds.recordCount(), 6);

    ds.edit();
    ds.setAsString("Title", "Beta2");
    ds.post();
    // The two posts are Epsilon and Beta2; the cancelled edit and append posted nothing.
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(stored(), "0:Alpha|1:Beta2|3:Gamma|4:Delta|5:Alpha|6:Epsilon");
}

#ifdef Q_OS_UNIX
// The engine refuses the write (the file may not grow): the edit stays pending
// with its values, no after-post fires, and the rows already stored are kept.
TEST_F(DatasetTest, RefusedPostLeavesTheRowInInsertState)
{
    // The file-size limit is set to the table's current size, so the append's write cannot grow
    // the file.
    ds.append();
    ds.setAsString("Title", "Refused");
    posts = 0;
    const rlim_t size = rlim_t(QFileInfo(m_dir.filePath("T.dbf")).size());
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so the failing write returns an error instead of ending the process. The
    // limit and the signal handler are restored before the assertions.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = size;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_THROW(ds.post(), dbf::Error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(ds.asString("Title"), "Refused");
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(ds.recordCount(), 5);
    ds.cancel();
    EXPECT_EQ(stored(), "0:Alpha|1:alpha|3:Gamma|4:Delta|5:Alpha");
}
#endif

// Clearing the Id of a row and posting: refused with the field named, the row kept
// as typed and every row still there after the next open (the last row too).
TEST_F(DatasetTest, ABlankIdIsRefusedAtThePostAndTheRowStaysInEdit)
{
    for (int recNo : {1, ds.recordCount()}) {
        ds.setRecNo(recNo);
        ds.edit();
        ds.setValue("Id", QVariant());
        ds.setAsString("Title", "Typed");
        posts = 0;
        try {
            ds.post();
            ADD_FAILURE() << "posted";
        } catch (const dbf::Error& e) {
            // The message names the field in upper case and gives the reason.
            EXPECT_NE(std::string(e.what()).find("field \"ID\" must hold a whole number: it is the table's unique key"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(ds.state(), DatasetState::Edit);
        EXPECT_TRUE(ds.isNull("Id"));
        EXPECT_EQ(ds.asString("Title"), "Typed");
        EXPECT_EQ(posts, 0);
        ds.cancel();
    }
    EXPECT_EQ(stored(), "0:Alpha|1:alpha|3:Gamma|4:Delta|5:Alpha");
}

TEST_F(DatasetTest, SettingFieldsOutsideEditIsRefused)
{
    // Setting a field in Browse state and posting without an edit both throw.
    EXPECT_THROW(ds.setAsString("Title", "x"), CatalogueError);
    EXPECT_THROW(ds.post(), CatalogueError);
    ds.edit();
    EXPECT_THROW(ds.setAsString("TypeID", "twelve"), CatalogueError);
    // Both a non-number and INT_MIN are refused for the integer field.
    EXPECT_THROW(ds.setAsInteger("TypeID", std::numeric_limits<int>::min()), CatalogueError);
    ds.setValue("TypeID", QVariant());
    EXPECT_TRUE(ds.isNull("TypeID"));
    // A string value is converted for the integer field.
    ds.setValue("TypeID", QStringLiteral("7"));
    EXPECT_EQ(ds.asInteger("TypeID"), 7);
}

TEST_F(DatasetTest, ReadOnlyTableRefusesChangesNamingTheTable)
{
    ds.close();
    // The dataset's name appears in error messages together with the table's file name, as
    // "DiskTypeDbf (T.dbf)".
    Dataset ro(QStringLiteral("DiskTypeDbf"));
    configure(ro);
    ro.setReadOnly(true);
    ro.open();
    EXPECT_EQ(ro.recordCount(), 5);
    // Append, edit and remove are each tried, and each must throw without leaving Browse state.
    const std::function<void()> changes[] = {[&] { ro.append(); }, [&] { ro.edit(); }, [&] { ro.remove(); }};
    for (const auto& change : changes) {
        try {
            change();
            ADD_FAILURE() << "a read-only table accepted a change";
        } catch (const CatalogueError& e) {
            EXPECT_NE(std::string(e.what()).find("DiskTypeDbf (T.dbf)"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(ro.state(), DatasetState::Browse);
}

// A relative folder is resolved against the folder set by setProgramFolder.
TEST_F(DatasetTest, RelativeFolderCountsFromProgramFolder)
{
    ds.close();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("data"));
    // The index file is copied along with the table.
    for (const char* file : {"T.dbf", "T.mdx"})
        ASSERT_TRUE(QFile::copy(m_dir.filePath(file), m_dir.filePath(QStringLiteral("data/") + file)));
    setProgramFolder(m_dir.path());
    Dataset rel(QStringLiteral("Rel"));
    rel.setFilePath(QStringLiteral("data"));
    rel.setTableName(QStringLiteral("T.dbf"));
    EXPECT_EQ(rel.fullPath(), QDir(m_dir.path()).filePath("data/T.dbf"));
    rel.open();
    EXPECT_EQ(rel.recordCount(), 5);
    // The program folder is reset at the end so later tests resolve paths as before.
    setProgramFolder(QString());
}

// Removing a row moves to the row after it and fires one scroll. Removing the last row moves to
// the new last row.
TEST_F(DatasetTest, DeleteMovesToTheNextRowAndHidesTheRow)
{
    ds.setRecNo(2);
    scrolls = 0;
    ds.remove();
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(ds.asString("Title"), "Gamma");
    ds.last();
    ds.remove();
    EXPECT_EQ(ds.asString("Title"), "Delta");  // the new last row
    EXPECT_EQ(shown(), "Alpha|Gamma|Delta");
    while (!ds.isEmpty())
        ds.remove();
    // With no rows left, fields read as empty text, and a further remove throws.
    EXPECT_EQ(ds.asString("Title"), "");
    EXPECT_THROW(ds.remove(), CatalogueError);
    EXPECT_FALSE(ds.locate("Id", 1));
    EXPECT_EQ(stored(), "");
}

// Which operations fire after-scroll and after-post.
TEST_F(DatasetTest, EventsPerOperation)
{
    const auto noSetup = [](Dataset&) {};
    const auto editTitle = [](Dataset& d) {
        d.edit();
        d.setAsString("Title", "Edited");
    };
    const struct {
        const char* name;
        std::function<void(Dataset&)> setup;
        std::function<void(Dataset&)> op;
        int scrolls;
        int posts;
    } cases[] = {
        {"first", noSetup, [](Dataset& d) { d.first(); }, 1, 0},
        {"next", noSetup, [](Dataset& d) { d.next(); }, 1, 0},
        {"prior", [](Dataset& d) { d.last(); }, [](Dataset& d) { d.prior(); }, 1, 0},
        {"last", noSetup, [](Dataset& d) { d.last(); }, 1, 0},
        {"moveBy", noSetup, [](Dataset& d) { d.moveBy(3); }, 1, 0},
        {"setRecNo", noSetup, [](Dataset& d) { d.setRecNo(3); }, 1, 0},
        {"locate found", noSetup, [](Dataset& d) { d.locate("Title", "Gamma"); }, 1, 0},
        {"locate missing", noSetup, [](Dataset& d) { d.locate("Title", "Omega"); }, 0, 0},
        {"lookup", noSetup, [](Dataset& d) { d.lookup("Id", 3, "Title"); }, 0, 0},
        {"append", noSetup, [](Dataset& d) { d.append(); }, 1, 0},
        {"remove", noSetup, [](Dataset& d) { d.remove(); }, 1, 0},
        {"edit", noSetup, [](Dataset& d) { d.edit(); }, 0, 0},
        {"post", editTitle, [](Dataset& d) { d.post(); }, 0, 1},
        {"cancel", editTitle, [](Dataset& d) { d.cancel(); }, 0, 0},
        {"refresh", noSetup, [](Dataset& d) { d.refresh(); }, 0, 0},
        {"refresh posts a modified edit", editTitle, [](Dataset& d) { d.refresh(); }, 0, 1},
        {"filter", noSetup,
         [](Dataset& d) {
             d.setFilter(R"(Title = "A*")");
             d.setFiltered(true);
         },
         0, 0},
        {"move posts a modified edit", editTitle, [](Dataset& d) { d.next(); }, 1, 1},
        {"move drops an unchanged edit", [](Dataset& d) { d.edit(); }, [](Dataset& d) { d.next(); }, 1, 0},
        {"locate posts a modified edit", editTitle, [](Dataset& d) { d.locate("Id", 4); }, 1, 1},
        {"close", editTitle, [](Dataset& d) { d.close(); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ds.close();
        // Turned off because the filter case leaves it on, and reopening keeps it.
        ds.setFiltered(false);
        ds.open();
        c.setup(ds);
        scrolls = posts = 0;
        c.op(ds);
        EXPECT_EQ(scrolls, c.scrolls);
        EXPECT_EQ(posts, c.posts);
    }
}

// Opening an empty table fires no scroll, and bof and eof are both true.
TEST_F(DatasetTest, OpeningAnEmptyTableFiresNoScroll)
{
    makeTable(m_dir.filePath("E.dbf"), {});
    Dataset empty(QStringLiteral("Empty"));
    empty.setFilePath(m_dir.path());
    empty.setTableName(QStringLiteral("E.dbf"));
    int emptyScrolls = 0;
    empty.afterScroll = [&](Dataset&) { ++emptyScrolls; };
    empty.open();
    EXPECT_EQ(emptyScrolls, 0);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.bof() && empty.eof());
    empty.edit();  // typing into an empty table starts a new row
    EXPECT_EQ(empty.state(), DatasetState::Insert);
}

// A post rule edits and posts the same row again from inside after-post.
TEST_F(DatasetTest, AfterPostReentersForTheSecondPost)
{
    bool inRule = false;
    std::vector<DatasetState> statesSeen;
    ds.afterPost = [&](Dataset& d) {
        ++posts;
        statesSeen.push_back(d.state());
        if (inRule) {
            inRule = false;
            return;
        }
        inRule = true;
        d.edit();
        d.setAsString("Artist", "MPC" + d.asString("Id"));
        d.post();
    };
    ds.append();
    ds.setAsString("Title", "New");
    ds.post();
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(statesSeen, (std::vector<DatasetState>{DatasetState::Browse, DatasetState::Browse}));
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    // The callback's second post wrote "MPC" plus the Id, 6, that the first post gave the new row.
    EXPECT_EQ(ds.asString("Artist"), "MPC6");
    EXPECT_EQ(ds.recordCount(), 6);
    EXPECT_EQ(stored(), "0:Alpha|1:alpha|3:Gamma|4:Delta|5:Alpha|6:New");
}

// A filter compares a field with a quoted pattern in which * is a wildcard. Field names are
// case-insensitive and the comparison is case-sensitive: "A*" admits both Alphas but not "alpha".
TEST_F(DatasetTest, FilterNarrowsAndRestores)
{
    ds.setFilter(R"(Title = "A*")");
    EXPECT_EQ(shown(), "Alpha|alpha|Gamma|Delta|Alpha");  // not yet on
    ds.setFiltered(true);
    EXPECT_EQ(shown(), "Alpha|Alpha");
    ds.setFilter(R"(artist="Abba*")");
    // Changing the text while filtered applies at once: Artist "Abba*" admits Alpha (Id 0) and
    // Gamma, not lowercase "abba" or Zed.
    EXPECT_EQ(shown(), "Alpha|Gamma");
    ds.setFilter(R"(Title = "*")");
    EXPECT_EQ(ds.recordCount(), 5);
    ds.setFilter("TypeID=0");
    // In a filter an empty integer matches 0, so Gamma (empty) and Delta (0) are both admitted.
    EXPECT_EQ(shown(), "Gamma|Delta");  // an empty integer is 0 here
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 5);
    // Turning the filter off keeps its text.
    EXPECT_EQ(ds.filter(), "TypeID=0");
}

TEST_F(DatasetTest, UnreadableFilterIsRefusedAndTheOldOneStays)
{
    ds.setFilter(R"(Title = "A*")");
    ds.setFiltered(true);
    // The three bad filters are an unknown field name, an unclosed quote, and a wildcard pattern
    // against an integer field.
    for (const char* bad : {R"(Titel = "A*")", R"(Title = "A*)", R"(TypeID = "1*")"}) {
        SCOPED_TRACE(bad);
        try {
            ds.setFilter(QString::fromUtf8(bad));
            ADD_FAILURE() << "accepted";
        } catch (const CatalogueError& e) {
            const std::string message = e.what();
            // The error quotes the bad filter and names the table file; the old filter and its
            // rows stay in force.
            EXPECT_NE(message.find(bad), std::string::npos) << message;
            EXPECT_NE(message.find("T.dbf"), std::string::npos) << message;
        }
        EXPECT_EQ(ds.filter(), R"(Title = "A*")");
        EXPECT_EQ(shown(), "Alpha|Alpha");
    }
}

TEST_F(DatasetTest, FilterChangePostsModifiedEditAndDropsUnchangedOne)
{
    RecordingLink link;
    ds.addLink(&link);

    ds.edit();
    ds.setAsString("Title", "Aleph");
    // Setting the text while unfiltered leaves the edit alone. Turning the filter on posts the
    // modified edit, and then Aleph is admitted.
    ds.setFilter(R"(Title = "Al*")");  // not filtered yet: the edit stays
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    ds.setFiltered(true);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(shown(), "Aleph|Alpha");

    ds.edit();
    link.events.clear();
    // The same text on an already filtered dataset is ignored: no notices, and the edit stays
    // open.
    ds.setFilter(R"(Title = "Al*")");  // the same text: nothing at all
    ds.setFiltered(true);
    EXPECT_EQ(link.events, "");
    EXPECT_EQ(ds.state(), DatasetState::Edit);

    // The new text drops the unchanged edit, and the current row (Aleph, Id 0) no longer matches.
    // The cursor moves to the next admitted row, Id 5.
    ds.setFilter(R"(Title = "Alp*")");  // unchanged edit: dropped, not posted
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(shown(), "Alpha");
    EXPECT_EQ(ds.asInteger("Id"), 5);  // the current row had dropped out: the next one shown

    ds.setFiltered(false);
    // The second call changes nothing, and the cursor stays on its row.
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 5);
    EXPECT_EQ(ds.asInteger("Id"), 5);  // stays on its row
    ds.removeLink(&link);
}

// A posted row stays shown even when the filter no longer admits it, until refresh re-reads the
// rows. Appended "Outside", with an empty artist, stays shown the same way.
TEST_F(DatasetTest, PostedRowStaysCurrentUntilRefresh)
{
    ds.setFilter(R"(Artist = "Abba*")");
    ds.setFiltered(true);
    ds.next();
    ds.edit();
    ds.setAsString("Artist", "Other");
    ds.post();
    EXPECT_EQ(ds.asString("Title"), "Gamma");
    EXPECT_EQ(shown(), "Alpha|Gamma");
    // locate checks the filter, so the shown but unadmitted row is not found.
    EXPECT_FALSE(ds.locate("Artist", "Other"));  // shown, but the filter does not admit it
    ds.append();
    ds.setAsString("Title", "Outside");
    ds.post();
    EXPECT_EQ(ds.asString("Title"), "Outside");
    EXPECT_EQ(shown(), "Alpha|Gamma|Outside");
    ds.refresh();
    EXPECT_EQ(shown(), "Alpha");
    EXPECT_EQ(ds.asString("Title"), "Alpha");
}

// locate matches exactly and case-sensitively, takes the first match in record order, skips
// deleted rows, and leaves the cursor in place when nothing matches.
TEST_F(DatasetTest, LocateAndLookupMatchExactlyOverAdmittedRows)
{
    EXPECT_TRUE(ds.locate("title", "Alpha"));
    EXPECT_EQ(ds.asInteger("Id"), 0);  // first in record order
    EXPECT_TRUE(ds.locate("Title", "alpha"));
    EXPECT_EQ(ds.asInteger("Id"), 1);  // case-sensitive
    EXPECT_FALSE(ds.locate("Title", "Alph"));
    EXPECT_FALSE(ds.locate("Title", "Beta"));  // deleted
    EXPECT_FALSE(ds.locate("Id", 2));
    EXPECT_EQ(ds.asInteger("Id"), 1);  // stays put
    EXPECT_TRUE(ds.locate("Id", 4));
    EXPECT_EQ(ds.asString("Title"), "Delta");
    // A string key is converted for the integer Id field.
    EXPECT_TRUE(ds.locate("Id", QStringLiteral("5")));
    EXPECT_TRUE(ds.locate("TypeID", 3));
    EXPECT_FALSE(ds.locate("TypeID", 4));

    // lookup returns another field of the first matching row without moving the cursor. An empty
    // field comes back as an invalid QVariant.
    EXPECT_EQ(ds.lookup("Title", "Gamma", "Id"), QVariant(3));
    EXPECT_EQ(ds.lookup("Id", 0, "Artist"), QVariant(QStringLiteral("Abba")));
    EXPECT_FALSE(ds.lookup("Id", 4, "Artist").isValid());    // empty text
    EXPECT_FALSE(ds.lookup("Id", 3, "TypeID").isValid());    // never-set integer
    EXPECT_FALSE(ds.lookup("Title", "Beta", "Id").isValid());
    // Unlike a filter, lookup keeps 0 apart from an empty integer: key 0 finds Delta, and a null
    // key finds Gamma.
    EXPECT_EQ(ds.lookup("TypeID", 0, "Title"), QVariant(QStringLiteral("Delta")));  // not Gamma's empty one
    EXPECT_EQ(ds.lookup("TypeID", QVariant(), "Title"), QVariant(QStringLiteral("Gamma")));
    EXPECT_EQ(ds.lookup("Artist", "", "Title"), QVariant(QStringLiteral("Delta")));
    EXPECT_EQ(ds.asString("Title"), "Alpha");  // lookup moved nothing

    ds.setFilter(R"(Artist = "Abba*")");
    ds.setFiltered(true);
    // Id 5 is found through the index but belongs to Zed, which the filter rejects. "alpha" has
    // artist "abba", which "Abba*" does not admit either.
    EXPECT_FALSE(ds.locate("Id", 5));  // through the index, then the filter
    EXPECT_FALSE(ds.lookup("Title", "alpha", "Id").isValid());
    EXPECT_EQ(ds.lookup("Title", "Alpha", "Id"), QVariant(0));
    EXPECT_TRUE(ds.locate("Id", 3));
}

// The cases run one after another on the same dataset, so each starts where the previous one left
// it. The letters are a for active, s for state, d for data, l for layout and r for record.
TEST_F(DatasetTest, LinksHearWhatBoundControlsNeed)
{
    RecordingLink link;
    ds.addLink(&link);
    const struct {
        const char* name;
        std::function<void(Dataset&)> op;
        const char* events;
    } cases[] = {
        {"move", [](Dataset& d) { d.next(); }, "r"},
        {"edit", [](Dataset& d) { d.edit(); }, "s"},
        {"set a field", [](Dataset& d) { d.setAsString("Title", "x"); }, "d"},
        {"post", [](Dataset& d) { d.post(); }, "sd"},
        {"append", [](Dataset& d) { d.append(); }, "slr"},
        {"cancel the new row", [](Dataset& d) { d.cancel(); }, "slr"},
        {"delete", [](Dataset& d) { d.remove(); }, "lr"},
        {"filter",
         [](Dataset& d) {
             d.setFilter("TypeID=1");
             d.setFiltered(true);
         },
         "lr"},
        {"close", [](Dataset& d) { d.close(); }, "as"},
        {"open", [](Dataset& d) { d.open(); }, "as"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.events.clear();
        c.op(ds);
        EXPECT_EQ(link.events, c.events);
    }
    ds.removeLink(&link);
}

// A walk with the controls disabled: links hear nothing until the outermost
// enable, then each kind of notice they missed once; events still fire.
TEST_F(DatasetTest, DisabledControlsHearOneNoticeWhenTheWalkEnds)
{
    RecordingLink link;
    ds.addLink(&link);
    scrolls = 0;

    ds.disableControls();
    for (ds.first(); !ds.eof(); ds.next()) {
    }
    ds.disableControls();  // walks nest
    ds.locate("Title", "Gamma");
    ds.enableControls();
    EXPECT_EQ(link.events, "");
    // first, four nexts and the locate alone make six scrolls.
    EXPECT_GE(scrolls, 6) << "after-scroll fires at every move as ever";
    EXPECT_TRUE(ds.controlsDisabled());
    ds.enableControls();
    EXPECT_EQ(link.events, "r");
    EXPECT_FALSE(ds.controlsDisabled());

    link.events.clear();
    {
        // ControlsDisabled disables on construction and enables when it leaves scope. The missed
        // notices then arrive once each, in the order state, record, data.
        ControlsDisabled still(ds);
        ds.edit();
        ds.setAsString("Title", "Gamma 2");
        ds.post();
        ds.next();
    }
    EXPECT_EQ(link.events, "srd") << "state, record, data: each once, in that order";

    link.events.clear();
    ds.disableControls();
    ds.enableControls();
    // An enable without a matching disable has no effect, and the next move is heard at once.
    ds.enableControls();  // one too many changes nothing
    EXPECT_EQ(link.events, "");
    ds.next();
    EXPECT_EQ(link.events, "r");
    ds.removeLink(&link);
}

// Reads a prepared table and its index from the fixtures folder; the copies are made writable for
// the owner.
TEST(DatasetFixture, ReadsTheReferenceSampleTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = QStringLiteral(MPC_FIXTURES_DIR "/reference-catalogue/");
    for (const char* file : {"Sample2.dbf", "Sample2.mdx"}) {
        ASSERT_TRUE(QFile::copy(source + file, dir.filePath(file)));
        QFile(dir.filePath(file)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    Dataset sample(QStringLiteral("SampleDbf"));
    sample.setFilePath(dir.path());
    sample.setTableName(QStringLiteral("Sample2.dbf"));
    sample.addIndexDef(QStringLiteral("IDXSAMPLEID"), QStringLiteral("ID"), true);
    sample.open();

    EXPECT_EQ(sample.recordCount(), 11);
    // Field names come back in upper case.
    EXPECT_EQ(sample.fieldName(1), "SAMPLETITLE");
    EXPECT_TRUE(sample.locate("SampleTitle", QStringLiteral("Café Noir horn")));
    EXPECT_EQ(sample.asInteger("Id"), 5);
    EXPECT_EQ(sample.asString("Artist"), QStringLiteral("Les Fantômes"));
    EXPECT_FALSE(sample.locate("Id", 3));  // deleted
    EXPECT_EQ(sample.lookup("Id", 10, "MPC"), QVariant(QStringLiteral("KI002")));
    // Id 11's MPC field is empty, so the lookup is invalid; Id 3 is deleted.
    EXPECT_FALSE(sample.lookup("Id", 11, "MPC").isValid());
    EXPECT_FALSE(sample.lookup("Id", 3, "MPC").isValid());

    sample.setFilter(R"(MPC = "KI*")");
    sample.setFiltered(true);
    EXPECT_EQ(sample.recordCount(), 2);
    // Turning the filter on moves to the first admitted row after the current one (Id 5), because
    // Id 5 itself is not admitted.
    EXPECT_EQ(sample.asString("SampleTitle"), "Kick 909ish");  // the first admitted row after the current one
    sample.setFilter(R"(Artist = "Les Fant*")");
    EXPECT_EQ(sample.recordCount(), 2);
    sample.setFilter("InstrumentTypeID=0");
    EXPECT_EQ(sample.recordCount(), 2);  // Funky Walk full, and the untyped scrap
}

}  // namespace

// Rows added to the table behind the dataset's back show by a lazy scan, but
// none of them is current: edit and delete must not act on a row nobody chose.
TEST_F(DatasetTest, EditAndDeleteWithoutACurrentRowAreRefused)
{
    makeTable(m_dir.filePath("E.dbf"), {});
    Dataset empty(QStringLiteral("Empty"));
    empty.setFilePath(m_dir.path());
    empty.setTableName(QStringLiteral("E.dbf"));
    empty.open();
    for (const char* title : {"one", "two"}) {
        dbf::Table::Row row = empty.table()->blankRow();
        row.setText(1, title);
        empty.table()->append(row);
    }
    EXPECT_FALSE(empty.isEmpty());
    EXPECT_EQ(empty.recNo(), 0);
    EXPECT_THROW(empty.edit(), CatalogueError);
    EXPECT_EQ(empty.state(), DatasetState::Browse);
    EXPECT_THROW(empty.remove(), CatalogueError);
    // The refused remove did not delete record 1.
    EXPECT_FALSE(empty.table()->isDeleted(1));
    empty.first();
    empty.edit();
    EXPECT_EQ(empty.state(), DatasetState::Edit);
    EXPECT_EQ(empty.asString("Title"), "one");
}

// TypeID gets a tag that is not unique, and 1 is held by Alpha (Abba) and, once
// changed here, by Alpha (Zed).
TEST_F(DatasetTest, LocateThroughAKeyThatIsNotUniqueFindsTheFirstRowTheFilterAdmits)
{
    // The dataset is closed while the table is opened on its own to add a non-unique TYPEID index.
    // The table is also changed so record 6 (Alpha, Zed) holds TypeID 1. The inner scope closes
    // the table before the dataset reopens it.
    ds.close();
    {
        auto t = dbf::Table::open(fsPath(m_dir.filePath("T.dbf")), dbf::OpenMode::Exclusive);
        t->addIndex({"IDXTYPE", "TYPEID", false, false});
        auto row = t->row(6);
        row.setInteger(3, 1);
        t->update(6, row);
    }
    ds.open();
    ds.setFilter(R"(Artist = "Zed")");
    ds.setFiltered(true);
    // The key 1 first finds Id 0, which the Zed filter rejects; the search goes on to Id 5.
    EXPECT_TRUE(ds.locate("TypeID", 1));
    EXPECT_EQ(ds.asString("Title"), "Alpha");
    EXPECT_EQ(ds.asInteger("Id"), 5);
    EXPECT_EQ(ds.lookup("TypeID", 1, "Id"), QVariant(5));
    EXPECT_FALSE(ds.locate("TypeID", 2));
}

namespace {

// The in-memory file system with reads that fail on demand.
class FailingReads : public dbf::FileSystem {
public:
    bool failing = false;

    std::unique_ptr<dbf::FileHandle> open(const std::filesystem::path& path, dbf::File::Access access, bool create) override
    {
        return std::make_unique<Handle>(m_files.open(path, access, create), failing);
    }
    bool exists(const std::filesystem::path& path) override { return m_files.exists(path); }
    void remove(const std::filesystem::path& path) override { m_files.remove(path); }
    void syncFolder(const std::filesystem::path& folder) override { m_files.syncFolder(folder); }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override { m_files.rename(from, to); }
    void createFolder(const std::filesystem::path& folder) override { m_files.createFolder(folder); }
    void removeFolder(const std::filesystem::path& folder) override { m_files.removeFolder(folder); }

private:
    class Handle : public dbf::FileHandle {
    public:
        Handle(std::unique_ptr<dbf::FileHandle> inner, const bool& failing) : m_inner(std::move(inner)), m_failing(failing) {}
        uint64_t size() const override { return m_inner->size(); }
        std::size_t readSome(uint64_t offset, void* data, std::size_t n) const override
        {
            // Only reads fail; writes, truncation and syncing still go through.
            if (m_failing)
                throw dbf::Error("simulated read failure");
            return m_inner->readSome(offset, data, n);
        }
        void write(uint64_t offset, const void* data, std::size_t n) override { m_inner->write(offset, data, n); }
        void truncate(uint64_t size) override { m_inner->truncate(size); }
        void sync() override { m_inner->sync(); }

    private:
        std::unique_ptr<dbf::FileHandle> m_inner;
        const bool& m_failing;
    };
    dbf::MemoryFileSystem m_files;
};

}  // namespace

// The row is stored, then reading the rows that show before it fails: the dataset
// must not stay in insert state, or posting again would store the row twice.
TEST(DatasetFailure, APostedInsertIsNeverWrittenTwice)
{
    FailingReads files;
    makeTable(QStringLiteral("/mem/T.dbf"), kRows, files);
    Dataset ds(QStringLiteral("MemDbf"));
    ds.setFilePath(QStringLiteral("/mem"));
    ds.setTableName(QStringLiteral("T.dbf"));
    ds.open(files);
    ds.append();
    ds.setAsString("Title", QStringLiteral("posted once"));
    // A row added behind the dataset's back is read when the posted row is placed.
    dbf::Table::Row other = ds.table()->blankRow();
    other.setText(1, "behind");
    ds.table()->append(other);
    files.failing = true;
    EXPECT_THROW(ds.post(), dbf::Error);
    files.failing = false;
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_THROW(ds.post(), CatalogueError);
    int stored = 0;
    // Record numbers start at 1; exactly one record may hold the posted title.
    for (uint32_t r = 1; r <= ds.table()->recordCount(); ++r)
        stored += ds.table()->text(r, 1) == std::optional<std::string>("posted once");
    EXPECT_EQ(stored, 1);
}

// Whatever a control hears, the cursor already stands where the change leaves it:
// on a row among those shown, on a stored row in browse state, and never one past them.
TEST_F(DatasetTest, EveryLinkHearsOfAChangeWithTheCursorInPlace)
{
    struct Watcher final : DataLink {
        std::vector<std::string> faults;
        void look(Dataset& d, const char* event)
        {
            const int row = d.currentRow();
            const bool shown = row < d.displayRowCount();
            const bool stored = d.state() != DatasetState::Browse || row < 0 || d.physicalRecNo() != 0;
            if (!shown || !stored)
                faults.push_back(std::string(event) + " at row " + std::to_string(row));
        }
        void recordChanged(Dataset& d) override { look(d, "record"); }
        void dataChanged(Dataset& d) override { look(d, "data"); }
        void stateChanged(Dataset& d) override { look(d, "state"); }
        void layoutChanged(Dataset& d) override { look(d, "layout"); }
    } watcher;
    ds.addLink(&watcher);
    ds.last();
    ds.append();
    ds.cancel();  // back to the last row
    ds.append();
    ds.setAsString("Title", "New");
    ds.post();
    ds.first();
    ds.edit();
    ds.setAsString("Title", "Changed");
    ds.cancel();
    ds.last();
    ds.remove();
    ds.setFilter(R"(Title = "A*")");
    ds.setFiltered(true);
    ds.refresh();
    ds.setFiltered(false);
    ds.removeLink(&watcher);
    EXPECT_TRUE(watcher.faults.empty()) << watcher.faults.front();
}
