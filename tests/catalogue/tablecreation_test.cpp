/*
 * Creates each catalogue table in a temporary folder through its creator function and compares it
 * with a stored fixture of freshly created tables, opened read-only. The field layout, every cell
 * of every seed row and the single index must agree, and an appended blank row must get the
 * expected next Id and be found through the Id key. A second test checks that creation fails with
 * the file's name in the message, creates no missing folder, and leaves an existing table's bytes
 * unchanged.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "catalogue/tablecreation.h"

namespace {

const QString kCreatedFixture = QStringLiteral(MPC_FIXTURES_DIR "/reference-stages/1-created");

// Exclusive by default because the created table gets a row appended; callers pass ReadOnly for
// the fixture.
std::unique_ptr<dbf::Table> openTable(const QString& folder, const QString& fileName,
                                      dbf::OpenMode mode = dbf::OpenMode::Exclusive)
{
    return dbf::Table::open(toFsPath(tablePath(folder, fileName)), mode);
}

// Renders a cell as a string so cells of both types compare with one EXPECT_EQ: Character fields
// are read as text, every other type as a 32-bit integer, and a null of either becomes "<null>".
std::string cell(const dbf::Table& table, uint32_t recno, int field)
{
    if (table.fields()[field].type == dbf::FieldType::Character)
        return table.text(recno, field).value_or("<null>");
    const std::optional<int32_t> value = table.integer(recno, field);
    return value ? std::to_string(*value) : "<null>";
}

struct CreatedTable {
    TableCreator create;
    QString fileName;
    int32_t nextId;  // the Id that the next appended row receives
};

// Seed rows carry Ids 0, 1, 2 and so on in record order (checked below), so nextId is the Id that
// continues after the seed rows.
const CreatedTable kCreatedTables[] = {
    {&createSampleDB, tablefile::kSample, 0},
    {&createSongDB, tablefile::kSong, 0},
    {&createDiskDB, tablefile::kDisk, 0},
    {&createInstrumentTypeDB, tablefile::kInstrumentType, 17},
    {&createDiskTypeDB, tablefile::kDiskType, 6},
    {&createSampleTypeDB, tablefile::kSampleType, 9},
};

}  // namespace

// Each new table matches, field by field and row by row, the one that the engine
// of the existing catalogues creates, and continues its Ids where the seed rows end.
TEST(TableCreation, NewTablesMatchTheReferenceEngineAndContinueTheirIds)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    for (const CreatedTable& expected : kCreatedTables) {
        SCOPED_TRACE(expected.fileName.toStdString());
        expected.create(data.path());
        // The index lives in its own file beside the table, named with the last suffix replaced,
        // so "x.dbf" is looked for as "x.mdx".
        ASSERT_TRUE(QFile::exists(data.path() + "/" + QFileInfo(expected.fileName).completeBaseName() + ".mdx"));

        auto ours = openTable(data.path(), expected.fileName);
        auto reference = openTable(kCreatedFixture, expected.fileName, dbf::OpenMode::ReadOnly);
        ASSERT_EQ(ours->fields().size(), reference->fields().size());
        for (size_t i = 0; i < ours->fields().size(); ++i) {
            EXPECT_EQ(ours->fields()[i].name, reference->fields()[i].name);
            EXPECT_EQ(ours->fields()[i].type, reference->fields()[i].type);
            EXPECT_EQ(ours->fields()[i].length, reference->fields()[i].length);
        }
        EXPECT_EQ(ours->languageDriver(), "DBWINWE0");
        ASSERT_EQ(ours->recordCount(), reference->recordCount());
        for (uint32_t recno = 1; recno <= ours->recordCount(); ++recno) {
            // Field 0 is the Id; the dereference assumes no seed row leaves it null.
            EXPECT_EQ(*ours->integer(recno, 0), static_cast<int32_t>(recno - 1));
            for (int field = 0; field < static_cast<int>(ours->fields().size()); ++field)
                EXPECT_EQ(cell(*ours, recno, field), cell(*reference, recno, field)) << "row " << recno;
        }
        const std::vector<dbf::IndexDef> ourIndexes = ours->indexes();
        const std::vector<dbf::IndexDef> referenceIndexes = reference->indexes();
        ASSERT_EQ(ourIndexes.size(), 1u);
        ASSERT_EQ(referenceIndexes.size(), 1u);
        EXPECT_EQ(ourIndexes[0].name, referenceIndexes[0].name);
        EXPECT_EQ(ourIndexes[0].expression, "ID");

        // Appends a blank row; the Id it comes back with must be nextId, and looking that Id up
        // through the ID key must lead back to the same record.
        dbf::Table::Row row = ours->blankRow();
        const uint32_t recno = ours->append(row);
        EXPECT_EQ(ours->integer(recno, 0), expected.nextId);
        EXPECT_EQ(ours->findByKey("ID", expected.nextId), recno);
    }
}

TEST(TableCreation, FailsNamingTheFileAndLeavesAnExistingTableAlone)
{
    QTemporaryDir data;
    const QString missingFolder = data.path() + "/nowhere";
    try {
        // The folder does not exist; the call must throw with the table file named in its message,
        // rather than create the folder.
        createDiskTypeDB(missingFolder);
        FAIL() << "created a table in a missing folder";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("disktype.dbf"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QDir(missingFolder).exists());

    createSampleTypeDB(data.path());
    QFile file(tablePath(data.path(), tablefile::kSampleType));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Creating the same table a second time must throw, and the bytes read before it must still be
    // there afterwards.
    EXPECT_THROW(createSampleTypeDB(data.path()), std::exception);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}
