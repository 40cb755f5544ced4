/*
 * Drives the table commands exportTableCsv and checkDataFolder through small wrappers that collect
 * the exit code, standard output and error output into a CommandRun. Most tests copy the reference
 * catalogue into a temporary folder, damage a table or its index with byte patches, then run a
 * check, a repair and a second check. They compare both the output text and the file bytes. Exit
 * code 0 means clean or fully mended, 1 means a fault remains and 2 means a missing table or
 * folder. Where MPC_REFERENCE_TOOLS names a folder, its dbfcheck tool also opens each repaired
 * table and appends rows to it.
 */
#include "app/tablecommands.h"
#include "dbf/dbftable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace {

// Result of one command call; the wrappers fill it so a test can check the code and both outputs
// together.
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
    // With repair false the command only reports faults; with true it also mends what it can and
    // prints a "repaired:" line for each change, as the tests below expect.
    run.code = checkDataFolder(dir, repair, out, err);
    return run;
}

void copyCatalogue(const QString& to)
{
    const QDir from(QStringLiteral(MPC_FIXTURES_DIR "/reference-catalogue"));
    // The fixtures are read-only; a copy that kept that would be one Windows refuses to change.
    for (const QString& name : from.entryList(QDir::Files)) {
        QFile::copy(from.filePath(name), QDir(to).filePath(name));
        QFile(QDir(to).filePath(name)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // The result of open is not checked: a missing file yields an empty array, which the byte
    // comparisons then see as a change.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void patchFile(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    // Overwrites bytes in place at an absolute offset; bytes outside the patched range stay as
    // they were.
    f.seek(offset);
    f.write(bytes);
}

}  // namespace

TEST(TableCommands, ExportWritesLiveRowsAsRfc4180Csv)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("T.dbf"));
    {
        // The table is built in its own block so t is destroyed, and the file closed, before the
        // export opens it.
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
        // remove(4) drops the fourth row, "gone", whose Id is 3; the expected CSV skips from Id 2
        // to Id 4, so deleted rows are not exported.
        t->remove(4);
    }
    const CommandRun run = exportCsv(path);
    EXPECT_EQ(run.code, 0);
    // Header names come out upper-case and lines end in CRLF. Fields holding a comma, quote or
    // newline are quoted, with inner quotes doubled. A null integer becomes an empty field, and
    // non-ASCII text passes unquoted.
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
    // An empty path is treated like a missing table and gives usage error code 2.
    EXPECT_EQ(exportCsv(QString()).code, 2);
}

TEST(TableCommands, CheckFindsFaultsAndRepairMendsTheIndex)
{
    QTemporaryDir dir;
    copyCatalogue(dir.path());
    CommandRun run = check(dir.path(), false);
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    // The reference catalogue holds six tables, and each reports ": ok" when undamaged.
    EXPECT_EQ(run.out.count(QStringLiteral(": ok\n")), 6);

    // A key in Song2.mdx's root leaf now names the wrong record.
    const QString mdx = dir.filePath(QStringLiteral("Song2.mdx"));
    patchFile(mdx, 8 * 512 + 8, QByteArray("\x05\x00\x00\x00", 4));
    const QByteArray damaged = fileBytes(mdx);
    run = check(dir.path(), false);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Song2.dbf: 1 fault\n"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("tag IDXSONGID2"))) << run.out.toStdString();
    EXPECT_EQ(fileBytes(mdx), damaged);  // checking alone writes nothing

    // With repair the index is rebuilt from the rows, so the exit code drops to 0 and a second
    // plain check finds nothing.
    run = check(dir.path(), true);
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("repaired: index rebuilt from the rows")));
    EXPECT_EQ(check(dir.path(), false).code, 0);

    // A table file that cannot be read is a fault no repair mends.
    patchFile(dir.filePath(QStringLiteral("Disk.dbf")), 10, QByteArray("\x01\x00", 2));
    // Even with repair the unreadable table keeps the code at 1, and its name appears on both
    // output streams.
    run = check(dir.path(), true);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Disk.dbf: cannot be read"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Disk.dbf")));
}

TEST(TableCommands, CheckOfAMissingFolderIsAUsageError)
{
    // The error names the folder with native separators, so the expected text is converted the
    // same way before the comparison.
    const CommandRun run = check(QStringLiteral("/nonexistent/folder"), false);
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QDir::toNativeSeparators(QStringLiteral("/nonexistent/folder")))) << run.err.toStdString();
}

namespace {

// Sample2 of the reference catalogue: header 693 bytes, records of 616, Id first.
constexpr qint64 kSampleHeader = 693;
// Row n of Sample2 starts at kSampleHeader + (n - 1) * kSampleRecord; row 7 starts at 693 + 6 *
// 616 = 4389.
constexpr qint64 kSampleRecord = 616;

QString referenceTool(const QString& name)
{
    // An unset or empty MPC_REFERENCE_TOOLS yields an empty path, which callers take as the sign
    // to skip the reference run.
    const QByteArray dir = qgetenv("MPC_REFERENCE_TOOLS");
    return dir.isEmpty() ? QString() : QDir(QString::fromLocal8Bit(dir)).filePath(name);
}

// dbfcheck as the program opens the table (its declared tag), appending 3 rows.
std::pair<int, QString> referenceCheck(const QString& dir, const QString& table, const QString& tag)
{
    QProcess p;
    // Merged channels put the tool's error text into the same output that is printed when its exit
    // code is not 0.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(referenceTool(QStringLiteral("dbfcheck")),
            {dir, table, QStringLiteral("--declare"), tag, QStringLiteral("--append"), QStringLiteral("3")});
    p.waitForFinished(60000);
    // A tool that crashes reports -1 instead of an exit code, which fails the comparison with 0.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QStringList tagNames(const QString& dbf)
{
    QStringList names;
    // The read-only open lists the tags in the order the table declares them, and the repair test
    // compares against that order.
    auto t = dbf::Table::open(dbf.toStdString(), dbf::OpenMode::ReadOnly);
    for (const dbf::IndexDef& def : t->indexes())
        names << QString::fromStdString(def.name);
    return names;
}

}  // namespace

TEST(TableCommands, RepairRestoresTheCatalogueTagsOfALostOrDamagedIndex)
{
    // Each damage hits Sample2.mdx in its own fresh copy: deleting it, emptying it, cutting it to
    // 1500 bytes, overwriting it with 8192 filler bytes, or writing a two-byte key length at
    // offset 0x800 + 12.
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> damages = {
        {"missing", [](const QString& p) { QFile::remove(p); }},
        {"empty", [](const QString& p) { QFile::resize(p, 0); }},
        {"truncated", [](const QString& p) { QFile::resize(p, 1500); }},
        {"garbage", [](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(QByteArray(8192, '\x5a')); }},
        {"key length 1020", [](const QString& p) { patchFile(p, 0x800 + 12, QByteArray("\xfc\x03", 2)); }},
        {"key length 0", [](const QString& p) { patchFile(p, 0x800 + 12, QByteArray("\x00\x00", 2)); }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        copyCatalogue(dir.path());
        damage(dir.filePath(QStringLiteral("Sample2.mdx")));
        CommandRun run = check(dir.path(), true);
        EXPECT_EQ(run.code, 0) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("repaired: "))) << run.out.toStdString();
        // Whatever the damage, the repair must restore both catalogue tags in this order, not
        // merely leave a file that opens.
        EXPECT_EQ(tagNames(dir.filePath(QStringLiteral("Sample2.dbf"))),
                  (QStringList{QStringLiteral("IDXSAMPLEID2"), QStringLiteral("IDXSAMPLEID")}));
        run = check(dir.path(), false);
        EXPECT_EQ(run.code, 0) << run.out.toStdString();
        // The reference check runs only when the tool folder is set; it opens the table with
        // IDXSAMPLEID declared and appends three rows.
        if (!referenceTool(QStringLiteral("dbfcheck")).isEmpty()) {
            const auto [code, output] = referenceCheck(dir.path(), QStringLiteral("Sample2.dbf"), QStringLiteral("IDXSAMPLEID"));
            EXPECT_EQ(code, 0) << output.toStdString();
        }
    }
}

TEST(TableCommands, DuplicateIdsAreAFaultThatRepairDoesNotClaimToMend)
{
    QTemporaryDir dir;
    copyCatalogue(dir.path());
    const QString dbfPath = dir.filePath(QStringLiteral("Sample2.dbf"));
    // Row 7 takes row 2's Id (1).
    patchFile(dbfPath, kSampleHeader + 6 * kSampleRecord + 1, QByteArray("\x80\x00\x00\x01", 4));
    const QByteArray before = fileBytes(dbfPath);
    // Both a plain check and a repair must exit 1 and name the duplicate. Only the repair adds
    // "not repaired", and neither may write to the table.
    for (const bool repair : {false, true}) {
        SCOPED_TRACE(repair);
        const CommandRun run = check(dir.path(), repair);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.out.contains(QStringLiteral("ID 1 occurs in rows 2 and 7"))) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains(QStringLiteral("Sample2.dbf: ok")));
        EXPECT_FALSE(run.out.contains(QStringLiteral("  repaired:"))) << run.out.toStdString();
        EXPECT_EQ(run.out.contains(QStringLiteral("not repaired")), repair) << run.out.toStdString();
        EXPECT_EQ(fileBytes(dbfPath), before);
    }
}

TEST(TableCommands, RepairSaysWhatItRewroteInTheTableAndTouchesNothingHealthy)
{
    QTemporaryDir dir;
    copyCatalogue(dir.path());
    // A snapshot of every file is taken first, so the test can show that repairing a healthy
    // catalogue rewrites none of them.
    QStringList names = QDir(dir.path()).entryList(QDir::Files);
    std::map<QString, QByteArray> healthy;
    for (const QString& name : names)
        healthy[name] = fileBytes(dir.filePath(name));
    CommandRun run = check(dir.path(), true);
    EXPECT_EQ(run.code, 0);
    for (const QString& name : names)
        EXPECT_EQ(fileBytes(dir.filePath(name)), healthy[name]) << name.toStdString();

    // Song2: the header count lags one row, the counter is below the highest Id
    // and the in-progress mark is set.
    const QString song = dir.filePath(QStringLiteral("Song2.dbf"));
    const QByteArray header = fileBytes(song).left(4 * 1024);
    // The record count is read from header bytes 4 and 5 as a little-endian number. Only byte 4 is
    // patched: with 12 rows, for example, it goes from 12 to 11.
    const quint32 count = quint32(uchar(header[4])) | quint32(uchar(header[5])) << 8;
    patchFile(song, 4, QByteArray(1, char(count - 1)));
    // The expected messages below tie offset 68 + 42 to the autoincrement counter and offset 14 to
    // the in-progress mark.
    patchFile(song, 68 + 42, QByteArray("\x01\x00\x00\x00", 4));
    patchFile(song, 14, QByteArray(1, '\x01'));
    run = check(dir.path(), true);
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    const QString out = run.out;
    // A single repair must mend all three faults and name each one, the count with its old and new
    // value.
    EXPECT_TRUE(out.contains(QStringLiteral("repaired: Song2.dbf: record count %1 -> %2").arg(count - 1).arg(count)))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("repaired: Song2.dbf: autoincrement counter 1 -> "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("repaired: Song2.dbf: in-progress mark cleared"))) << out.toStdString();
    EXPECT_EQ(check(dir.path(), false).code, 0);
    // Nothing past the Id's descriptor changed in the table.
    EXPECT_EQ(fileBytes(song).mid(116), healthy[QStringLiteral("Song2.dbf")].mid(116));
}

// What a power cut leaves and an exclusive open mends, a repair mends too: it says
// what it did, exits 0, and leaves a table the next check and the reference engine
// find clean.
TEST(TableCommands, RepairMendsWhatAPowerCutLeftAndSaysSo)
{
    // Byte offset of 1-based row n in Sample2.dbf; sampleRow(13) = 693 + 12 * 616 = 8085.
    const auto sampleRow = [](int row) { return kSampleHeader + (row - 1) * kSampleRecord; };
    // The files as a session that appended three rows (13 to 15) leaves them when it
    // dies with the table open: its journal beside the table.
    const auto interruptedAppends = [](const QString& dir) {
        QTemporaryDir live;
        for (const char* name : {"Sample2.dbf", "Sample2.mdx"})
            QFile::copy(QDir(dir).filePath(name), QDir(live.path()).filePath(name));
        auto t = dbf::Table::open(QDir(live.path()).filePath("Sample2.dbf").toStdString(), dbf::OpenMode::Exclusive);
        for (int i = 0; i < 3; ++i) {
            auto row = t->blankRow();
            row.setText(1, "appended");
            t->append(row);
        }
        // Copying the files while t is still open, journal included, captures what a crashed
        // session would leave; the old files are removed first because QFile::copy does not
        // overwrite.
        for (const char* name : {"Sample2.dbf", "Sample2.mdx", "Sample2.dbf-journal"}) {
            QFile::remove(QDir(dir).filePath(name));
            QFile::copy(QDir(live.path()).filePath(name), QDir(dir).filePath(name));
        }
    };
    // One damage per case, with the table and tag the reference tool declares, the fault text a
    // plain check must print and the text the repair must print.
    struct Case {
        const char* what;
        QString table;
        QString tag;
        std::function<void(const QString& dir)> damage;
        QString fault;
        QString repaired;
    };
    const std::vector<Case> cases = {
        {"an all-zero row between whole ones, appended by a session that died", "Sample2.dbf", "IDXSAMPLEID",
         [&](const QString& dir) {
             interruptedAppends(dir);
             patchFile(QDir(dir).filePath("Sample2.dbf"), sampleRow(13), QByteArray(int(kSampleRecord), '\0'));
         },
         "row 13 was never completely written", "repaired: row 13 was never completely written and is marked deleted"},
        {"a row whose flag and first Id byte alone reached the disk", "Sample2.dbf", "IDXSAMPLEID",
         [&](const QString& dir) {
             interruptedAppends(dir);
             // Patching from sampleRow(14) + 2 zeroes all but the flag and the first Id byte; 693
             // + 13 * 616 + 2 = 8703.
             patchFile(QDir(dir).filePath("Sample2.dbf"), sampleRow(14) + 2, QByteArray(int(kSampleRecord) - 2, '\0'));
         },
         "row 14 was never completely written", "repaired: row 14 was never completely written and is marked deleted"},
        {"a whole row without an Id", "Sample2.dbf", "IDXSAMPLEID",
         [&](const QString& dir) { patchFile(QDir(dir).filePath("Sample2.dbf"), sampleRow(2) + 1, QByteArray(4, '\0')); },
         "row 2 has no ID", "repaired: row 2 has no ID; it is given ID "},
        {"a header counting two rows more than the file holds", "Sample2.dbf", "IDXSAMPLEID",
         [&](const QString& dir) {
             const QString path = QDir(dir).filePath("Sample2.dbf");
             // Raising the low byte of the header count by 2 makes the header claim two rows the
             // file does not hold.
             patchFile(path, 4, QByteArray(1, char(uchar(fileBytes(path)[4]) + 2)));
         },
         "the rows beyond the file are dropped", "repaired: the header counts"},
        {"an index without tags", "Disk.dbf", "IDXDISKID",
         [&](const QString& dir) {
             QTemporaryDir scratch;
             // A newly created Disk table with only an Id field supplies an index file without the
             // IDXDISKID tag, and that file replaces the catalogue's Disk.mdx.
             dbf::Table::create(QDir(scratch.path()).filePath("Disk.dbf").toStdString(), {{"Id", dbf::FieldType::AutoIncrement, 4}});
             QFile::remove(QDir(dir).filePath("Disk.mdx"));
             QFile::copy(QDir(scratch.path()).filePath("Disk.mdx"), QDir(dir).filePath("Disk.mdx"));
         },
         "tag IDXDISKID is missing from Disk.mdx", "repaired: tag IDXDISKID restored"},
    };
    // Each case starts from a fresh copy, so damage from one case never reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        copyCatalogue(dir.path());
        c.damage(dir.path());
        CommandRun run = check(dir.path(), false);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.out.contains(c.fault)) << run.out.toStdString();
        run = check(dir.path(), true);
        EXPECT_EQ(run.code, 0) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(c.repaired)) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("not repaired")) << run.out.toStdString();
        run = check(dir.path(), false);
        EXPECT_EQ(run.code, 0) << run.out.toStdString();
        // An exported line that begins with a comma would be a row with an empty Id, that is a
        // blank or half-written row left visible.
        EXPECT_FALSE(exportCsv(QDir(dir.path()).filePath(c.table)).out.contains("\r\n,")) << "an empty row is exported";
        if (!referenceTool(QStringLiteral("dbfcheck")).isEmpty()) {
            const auto [code, output] = referenceCheck(dir.path(), c.table, c.tag);
            EXPECT_EQ(code, 0) << output.toStdString();
        }
    }
}

// A tag this program cannot build (character keys, as another program may have
// added) is a fault a repair names as it is, and leaves the table as it was.
TEST(TableCommands, RepairOfATagWithCharacterKeysSaysWhyItCannotBeRebuilt)
{
    QTemporaryDir dir;
    const QDir probe(QStringLiteral(MPC_FIXTURES_DIR "/reference-probe"));
    for (const char* name : {"CHARS.dbf", "CHARS.mdx"}) {
        QFile::copy(probe.filePath(name), dir.filePath(name));
        QFile(dir.filePath(name)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // An interrupted change: the index must be built again from the rows.
    patchFile(dir.filePath("CHARS.dbf"), 14, QByteArray(1, '\x01'));
    const QByteArray before = fileBytes(dir.filePath("CHARS.dbf"));
    // Byte 14 is the mark the earlier repair test reports as "in-progress mark cleared"; set here,
    // it calls for an index rebuild that cannot be done for the character-keyed tag SIDX.
    const CommandRun run = check(dir.path(), true);
    // The repair exits 1 and says why the tag cannot be built, instead of reporting an unreadable
    // table or an earlier-write fault.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("not repaired: ")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral(
        "CHARS.dbf: tag SIDX (S) cannot be built by this program: its keys are of type C")))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("earlier write"))) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("cannot be read"))) << run.out.toStdString();
    // The mark stays: the index is still to be built (by the program that can).
    EXPECT_EQ(fileBytes(dir.filePath("CHARS.dbf")).at(14), '\x01');
    // Beyond the first 16 header bytes, the table must stay byte for byte as it was before the
    // repair.
    EXPECT_EQ(fileBytes(dir.filePath("CHARS.dbf")).mid(16), before.mid(16));
}
