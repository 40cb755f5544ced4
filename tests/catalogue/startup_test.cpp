/*
 * Tests startup, which decides whether the catalogue's six table files are in a data folder and
 * creates the ones that are not. missingTables and createMissingTables give file names in creation
 * order, and createMissingTables returns the files it made. A file that exists counts as present
 * and is left as it is. An empty file counts as missing and is made again.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "catalogue/startup.h"
#include "catalogue/tablecreation.h"

namespace {

// Presence is the file's existence alone, so a placeholder stands for a table
// that must not be touched.
void writePlaceholder(const QString& folder, const QString& fileName)
{
    // tablePath builds the name the startup code looks for, so the placeholder stands exactly
    // where a real table would.
    QFile file(tablePath(folder, fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("placeholder");
}

QByteArray contents(const QString& folder, const QString& fileName)
{
    QFile file(tablePath(folder, fileName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Two of the six exist, so the other four are made in order; the placeholders' bytes stay the same
// afterwards, and a second call makes nothing.
TEST(Startup, CreatesOnlyTheMissingTablesInCreationOrder)
{
    QTemporaryDir data;
    writePlaceholder(data.path(), tablefile::kDisk);
    writePlaceholder(data.path(), tablefile::kSampleType);
    EXPECT_FALSE(startup::catalogueExists(data.path()));
    EXPECT_EQ(startup::missingTables(data.path()),
              QStringList({"disktype.dbf", "Song2.dbf", "InstrumentType.dbf", "Sample2.dbf"}));

    EXPECT_EQ(startup::createMissingTables(data.path()),
              QStringList({"disktype.dbf", "Song2.dbf", "InstrumentType.dbf", "Sample2.dbf"}));
    EXPECT_EQ(contents(data.path(), tablefile::kDisk), "placeholder");
    EXPECT_EQ(contents(data.path(), tablefile::kSampleType), "placeholder");
    EXPECT_TRUE(startup::missingTables(data.path()).isEmpty());
    EXPECT_TRUE(startup::catalogueExists(data.path()));
    EXPECT_TRUE(startup::createMissingTables(data.path()).isEmpty());
}

TEST(Startup, InstrumentTypeTableIsCreatedOnlyWhenMissing)
{
    QTemporaryDir data;
    // It returns true when it made the file and false when the file was already there; the second
    // call leaves the bytes unchanged.
    EXPECT_TRUE(startup::createInstrumentTypeTableIfMissing(data.path()));
    const QByteArray created = contents(data.path(), tablefile::kInstrumentType);
    EXPECT_FALSE(created.isEmpty());
    EXPECT_FALSE(startup::createInstrumentTypeTableIfMissing(data.path()));
    EXPECT_EQ(contents(data.path(), tablefile::kInstrumentType), created);
}

TEST(Startup, AFailedCreationStopsTheRest)
{
    QTemporaryDir root;
    const QString missing = root.path() + "/data";
    // The folder does not exist, so the first creation throws, and all six tables are still
    // reported missing.
    EXPECT_THROW(startup::createMissingTables(missing), std::exception);
    EXPECT_EQ(startup::missingTables(missing).size(), 6);
}

// A creation an earlier version had cut short left an empty table file: it is
// created again with its starting rows, and nothing is left beside it.
TEST(Startup, AnEmptyTableFileIsCreatedAgain)
{
    QTemporaryDir data;
    writePlaceholder(data.path(), tablefile::kDisk);
    // Opening for writing and closing at once leaves a file of zero length.
    QFile(tablePath(data.path(), tablefile::kSampleType)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(startup::missingTables(data.path()).contains(tablefile::kSampleType));
    startup::createMissingTables(data.path());
    auto table = dbf::Table::open(toFsPath(tablePath(data.path(), tablefile::kSampleType)), dbf::OpenMode::ReadOnly);
    // The remade table has its 9 starting rows and passes the engine's own check.
    EXPECT_EQ(table->recordCount(), 9u);
    EXPECT_TRUE(table->check().ok);
    // Nothing of the creation is left beside the tables.
    for (const QString& entry : QDir(data.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(entry.startsWith(u'.')) << entry.toStdString();
}
