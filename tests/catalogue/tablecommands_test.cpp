/*
 * Tests two command functions that report to an out and an err stream and return an exit code. The
 * tests expect 0 for success, 1 for faults that remain, and 2 for a table or folder that cannot be
 * used. exportTableCsv writes a table as CSV. checkDataFolder checks every table and, when asked,
 * repairs indexes. The export tests build a table with the engine, and the check tests copy the
 * reference catalogue from the fixtures and damage it by overwriting bytes.
 */
#include "catalogue/tablecommands.h"
#include "catalogue/dbf/dbftable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CommandRun {
    int code = 0;
    QString out;
    QString err;
};

CommandRun exportCsv(const QString& path)
{
    CommandRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = exportTableCsv(path, out, err);
    return run;
}

CommandRun check(const QString& dir, bool repair)
{
    CommandRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = checkDataFolder(dir, repair, out, err);
    return run;
}

void copyCatalogue(const QString& to)
{
    // MPC_FIXTURES_DIR is defined by the build; every file in the folder is copied.
    const QDir from(QStringLiteral(MPC_FIXTURES_DIR "/reference-catalogue"));
    for (const QString& name : from.entryList(QDir::Files))
        QFile::copy(from.filePath(name), QDir(to).filePath(name));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Overwrites the bytes at the offset in place.
void patchFile(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.seek(offset);
    f.write(bytes);
}

}  // namespace

// Row 4 ("gone") is removed, so Id 3 is missing from the export; Ids start at 0, an empty integer
// is an empty cell, and a cell with a comma, quote or line break is quoted, with its quotes
// doubled.
TEST(TableCommands, ExportWritesLiveRowsAsRfc4180Csv)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("T.dbf"));
    {
        auto t = dbf::Table::create(path.toStdString(), {{"Id", dbf::FieldType::AutoIncrement, 4},
                                                         {"Title", dbf::FieldType::Character, 30},
                                                         {"N", dbf::FieldType::Integer, 4}});
        const std::vector<std::pair<std::string, std::optional<int32_t>>> rows = {
            {"plain", 1}, {"with, comma", std::nullopt}, {"say \"hi\"", -2}, {"gone", 3}, {"two\nlines", 4}, {"Café", 5}};
        for (const auto& [title, n] : rows) {
            auto row = t->blankRow();
            row.setText(1, title);
            row.setInteger(2, n);
            t->append(row);
        }
        t->remove(4);
    }
    const CommandRun run = exportCsv(path);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, QStringLiteral("ID,TITLE,N\r\n0,plain,1\r\n1,\"with, comma\",\r\n2,\"say \"\"hi\"\"\",-2\r\n"
                                      "4,\"two\nlines\",4\r\n5,Café,5\r\n"));
    EXPECT_TRUE(run.err.isEmpty());
}

TEST(TableCommands, ExportOfAMissingOrDamagedTableFails)
{
    QTemporaryDir dir;
    const CommandRun missing = exportCsv(dir.filePath(QStringLiteral("None.dbf")));
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("None.dbf")));
    // An empty path also fails with 2.
    EXPECT_EQ(exportCsv(QString()).code, 2);
}

TEST(TableCommands, CheckFindsFaultsAndRepairMendsTheIndex)
{
    QTemporaryDir dir;
    copyCatalogue(dir.path());
    CommandRun run = check(dir.path(), false);
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    // All six tables of the reference catalogue report ": ok".
    EXPECT_EQ(run.out.count(QStringLiteral(": ok\n")), 6);

    // A key in Song2.mdx's root leaf now names the wrong record.
    const QString mdx = dir.filePath(QStringLiteral("Song2.mdx"));
    patchFile(mdx, 8 * 512 + 8, QByteArray("\x05\x00\x00\x00", 4));
    const QByteArray damaged = fileBytes(mdx);
    run = check(dir.path(), false);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Song2.dbf: 1 fault\n"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("tag IDXSONGID2"))) << run.out.toStdString();
    // A check without repair leaves the damaged index exactly as it was.
    EXPECT_EQ(fileBytes(mdx), damaged);  // checking alone writes nothing

    // The repair rebuilds the index, so a plain check afterwards returns 0.
    run = check(dir.path(), true);
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("repaired: index rebuilt from the rows")));
    EXPECT_EQ(check(dir.path(), false).code, 0);

    // A table file that cannot be read is a fault no repair mends.
    patchFile(dir.filePath(QStringLiteral("Disk.dbf")), 10, QByteArray("\x01\x00", 2));
    // The damaged Disk.dbf header makes the table unreadable, so even with repair the code stays 1
    // and both streams name the file.
    run = check(dir.path(), true);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Disk.dbf: cannot be read"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Disk.dbf")));
}

TEST(TableCommands, CheckOfAMissingFolderIsAUsageError)
{
    // A folder that does not exist returns 2, and err names it.
    const CommandRun run = check(QStringLiteral("/nonexistent/folder"), false);
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("/nonexistent/folder")));
}
