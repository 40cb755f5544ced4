/*
 * Tests backing up the data folder into a zip archive and the parallel deflater behind it. The
 * archive path is built from the program folder and the minute of the backup. Each entry is stored
 * under its path without the root, keeps its file time, and is deflated only when that makes it
 * smaller. A failed backup names the file or archive at fault, keeps the earlier archive and
 * leaves no temporary file. The BackupArchive fixture creates MPC/data and MPC/backup in a
 * temporary folder before each test. Archives are read back with libzip and, off Windows, also
 * checked by unzip and zipinfo.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>
#include <zlib.h>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "backup/backuparchive.h"
#include "backup/backupentrysource.h"
#include "backup/paralleldeflate.h"
#include "catalogue/fspath.h"

namespace {

// One archive member as libzip reports it: its name, its bytes once inflated, its ZIP_CM_* method
// and its time in seconds since the epoch.
struct Entry {
    std::string name;
    QByteArray data;
    uint16_t method = 0;
    time_t mtime = 0;
};

// Opens with ZIP_CHECKCONS so libzip also checks the archive's directory. If the archive does not
// open, the test is marked failed and an empty list is returned, so the callers' size assertions
// fail rather than index past the end.
std::vector<Entry> readArchive(const QString& path)
{
    int code = 0;
    zip_t* archive = zip_open(toFsUtf8Name(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": libzip error " << code;
        return {};
    }
    std::vector<Entry> entries;
    // Entries come back in the order of the archive's directory, which the tests compare against
    // an expected order.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        // The buffer is sized by the uncompressed size, and zip_fread inflates into it.
        Entry entry{stat.name, QByteArray(static_cast<qsizetype>(stat.size), '\0'), stat.comp_method, stat.mtime};
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        zip_fread(file, entry.data.data(), stat.size);
        zip_fclose(file);
        entries.push_back(entry);
    }
    zip_close(archive);
    return entries;
}

// An ASSERT here only returns from this helper, not from the calling test. An invalid (default)
// time leaves the modification time the write gave.
void writeFile(const QString& path, const QByteArray& data, const QDateTime& mtime = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
    // Flushing first means no buffered bytes are written after the time is set, which would move
    // the time again when the file closes.
    file.flush();
    if (mtime.isValid()) {
        ASSERT_TRUE(file.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
}

// For example, "/tmp/x/MPC/data/a.txt" gives "tmp/x/MPC/data/a.txt" (skips 1) and "Z:/x/a.txt"
// gives "x/a.txt" (skips 3). cleanPath collapses doubled separators first, so names match what the
// archive holds.
std::string entryName(const QString& path)
{
    // Stored without the root: "/", or a drive's "Z:/" on Windows.
    const QString clean = QDir::cleanPath(path);
    return clean.mid(clean.size() > 1 && clean[1] == QLatin1Char(':') ? 3 : 1).toStdString();
}

#ifndef Q_OS_WIN
// Runs the program to the end and returns what it printed to standard output, decoded as local
// 8-bit text. The exit code comes back through the pointer.
QString run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    *exitCode = process.exitCode();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}
#endif

class BackupArchive : public ::testing::Test {
protected:
    // m_program ends in a separator, the form backupArchivePath takes its folder in. The backup
    // folder has to exist because a backup refuses to create it (see
    // MissingBackupFolderNamesTheArchive).
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_program = m_root.path() + "/MPC/";
        m_data = m_program + "data";
        ASSERT_TRUE(QDir().mkpath(m_data));
        ASSERT_TRUE(QDir().mkpath(m_program + "backup"));
    }

    QTemporaryDir m_root;
    QString m_program;
    QString m_data;
};

}  // namespace

// The name keeps year, month, day, hour and minute but drops the seconds: 09:05:59 gives
// 20190201_0905.
TEST(BackupArchivePath, DateAndTimeAfterTheDoubledSeparator)
{
    const QDateTime time(QDate(2019, 2, 1), QTime(9, 5, 59));
    // The folder as given, then the platform's separators.
    EXPECT_EQ(backupArchivePath("/mpc/", time), "/mpc/" + QDir::toNativeSeparators("/backup/20190201_0905_data.zip"));
    EXPECT_EQ(backupArchivePath("/mpc/", QDateTime(QDate(2024, 12, 31), QTime(23, 59))),
              "/mpc/" + QDir::toNativeSeparators("/backup/20241231_2359_data.zip"));
}

// Six files of differing kinds: deflatable, random, empty and hidden, and nested two folders deep.
TEST_F(BackupArchive, HoldsEveryFileWithItsPathTimeAndTheBetterMethod)
{
    const QDateTime tableTime(QDate(2020, 5, 17), QTime(14, 30, 10));
    // The same 28-byte text repeated 200 times shrinks well, so Sample2.dbf is expected deflated.
    const QByteArray compressible = QByteArray("dBase row padded with blanks").repeated(200);
    QByteArray noise(4096, '\0');
    QRandomGenerator generator(7);
    // A fixed seed gives the same 1024 random words (4096 bytes) on every run. Deflate cannot
    // shrink them, so Sample2.mdx is expected stored.
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    writeFile(m_data + "/Sample2.dbf", compressible, tableTime);
    writeFile(m_data + "/Sample2.mdx", noise);
    writeFile(m_data + "/.hidden", "");
    ASSERT_TRUE(QDir().mkpath(m_data + "/a/deeper"));
    writeFile(m_data + "/a/deeper/z.txt", "deep");
    writeFile(m_data + "/a/b.txt", "b");
    // In the expected list, Z.txt comes before a/b.txt, and a/b.txt before a/deeper/z.txt.
    writeFile(m_data + "/Z.txt", "after the sub-folder by name, but a file of the folder");

    // saveData names its archive itself. The test expects that name to be this path for the
    // program folder and the current minute.
    const QString archive = backupArchivePath(m_program, QDateTime::currentDateTime());
    saveData(m_data, m_program);
    ASSERT_TRUE(QFile::exists(archive)) << archive.toStdString();

    const std::vector<Entry> entries = readArchive(archive);
    std::vector<std::string> names;
    for (const Entry& entry : entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         entryName(m_data + "/.hidden"), entryName(m_data + "/Sample2.dbf"),
                         entryName(m_data + "/Sample2.mdx"), entryName(m_data + "/Z.txt"),
                         entryName(m_data + "/a/b.txt"), entryName(m_data + "/a/deeper/z.txt")}));
    // Entry names are relative: no leading separator.
    EXPECT_NE(names[1].front(), '/') << names[1];

    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].data, compressible);
    EXPECT_EQ(entries[1].method, ZIP_CM_DEFLATE);
    // The stored time is the file's own time, 2020-05-17 14:30:10 local time, read back as seconds
    // since the epoch.
    EXPECT_EQ(entries[1].mtime, tableTime.toSecsSinceEpoch());
    EXPECT_EQ(entries[2].data, noise);
    EXPECT_EQ(entries[2].method, ZIP_CM_STORE);
    EXPECT_EQ(entries[5].data, "deep");

#ifndef Q_OS_WIN  // Info-ZIP's tools are not on Windows; the archive is tried with them on Linux
    int code = -1;
    run("unzip", {"-t", archive}, &code);
    EXPECT_EQ(code, 0) << "unzip -t rejects the archive";
    const QString listing = run("zipinfo", {archive}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(listing.contains("6 files")) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QString::fromStdString(entries[1].name))) << listing.toStdString();
    // zipinfo prints dates as yy-Mon-dd, so 2020-05-17 14:30 shows as "20-May-17 14:30".
    EXPECT_TRUE(listing.contains("20-May-17 14:30")) << listing.toStdString();
#endif
}

// Both backups use the same minute and so the same path. The second rewrites the whole archive, so
// old.txt, deleted in between, is not carried over.
TEST_F(BackupArchive, ASecondBackupInTheSameMinuteReplacesTheFirst)
{
    const QString archive = backupArchivePath(m_program, QDateTime(QDate(2019, 2, 1), QTime(9, 5)));
    writeFile(m_data + "/Disk.dbf", "first");
    writeFile(m_data + "/old.txt", "only in the first");
    writeBackupArchive(m_data, archive);
    QFile::remove(m_data + "/old.txt");
    writeFile(m_data + "/Disk.dbf", "second");
    writeBackupArchive(m_data, archive);

    const std::vector<Entry> entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].data, "second");
}

// On Windows only the wide name reaches a folder named outside the ANSI code page.
TEST_F(BackupArchive, AProgramFolderNamedInAnyScript)
{
    // The folder name mixes Cyrillic and CJK letters.
    const QString program = m_root.path() + QStringLiteral("/Сэмплы 鼓/");
    ASSERT_TRUE(QDir().mkpath(program + "data"));
    ASSERT_TRUE(QDir().mkpath(program + "backup"));
    writeFile(program + "data/Disk.dbf", "rows");
    const QString archive = backupArchivePath(program, QDateTime(QDate(2019, 2, 1), QTime(9, 5)));
    writeBackupArchive(program + "data", archive);
    const std::vector<Entry> entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].data, "rows");
}

// Without the backup folder the write throws, the message quotes the archive path, and the folder
// is not created.
TEST_F(BackupArchive, MissingBackupFolderNamesTheArchive)
{
    writeFile(m_data + "/Disk.dbf", "rows");
    QDir(m_program + "backup").removeRecursively();
    const QString archive = backupArchivePath(m_program, QDateTime::currentDateTime());
    try {
        writeBackupArchive(m_data, archive);
        FAIL() << "no error without a backup folder";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(archive), -1) << e.what();
    }
    EXPECT_FALSE(QDir(m_program + "backup").exists());
}

// Uses the overload that takes a list of files. The list names a file that does not exist.
TEST_F(BackupArchive, AFileGoneNamesTheFileAndKeepsTheEarlierArchive)
{
    const QString archive = m_program + "backup/same_minute_data.zip";
    writeFile(m_data + "/Disk.dbf", "kept");
    writeBackupArchive(m_data, archive);

    const QString gone = m_data + "/Song2.dbf";
    try {
        writeBackupArchive(QStringList{m_data + "/Disk.dbf", gone}, archive);
        FAIL() << "no error for a file that has gone";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(gone), -1) << e.what();
    }
    const std::vector<Entry> entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].data, "kept");
    // QDir::Hidden also counts dot-named files, so a hidden temporary file left beside the archive
    // would be caught.
    EXPECT_EQ(QDir(m_program + "backup").entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "a temporary file was left behind";
}

// An empty data folder and a missing one both end without an archive file.
TEST_F(BackupArchive, NothingToKeepWritesNoArchive)
{
    const QString archive = m_program + "backup/x_data.zip";
    writeBackupArchive(m_data, archive);
    writeBackupArchive(m_program + "missing", archive);
    EXPECT_FALSE(QFile::exists(archive));
}

namespace {

// Rows as a table holds them: much alike, padded with blanks.
QByteArray tableLike(qsizetype size)
{
    // Each row is 276 bytes plus the digits of row/100. The extra 300 reserved covers the one row
    // that overshoots size before the truncate.
    QByteArray data;
    data.reserve(size + 300);
    for (int row = 0; data.size() < size; ++row)
        data += QByteArray("Sample title ") + QByteArray::number(row).rightJustified(7, '0')
            + QByteArray(60, ' ') + "samples/disk" + QByteArray::number(row / 100) + ".wav" + QByteArray(180, ' ');
    data.truncate(size);
    return data;
}

QByteArray noise(qsizetype size, quint32 seed)
{
    // The 3 spare bytes make size/4 round up, so every kept byte is random. For example, size 7
    // allocates 10 bytes, fills 2 words (8 bytes) and keeps 7.
    QByteArray data(size + 3, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    data.truncate(size);
    return data;
}

}  // namespace

// Files of several blocks are read in blocks and deflated on several threads; the
// entries must hold every byte, pass unzip's CRC checks, and be stored when
// deflating does not make them smaller.
TEST_F(BackupArchive, FilesOfManyBlocksKeepEveryByteAndTheSmallerMethod)
{
    // The sizes are counted in BackupEntrySource's blocks, so each file spans several reads and
    // several deflate jobs.
    constexpr qsizetype kBlock = BackupEntrySource::kBlockSize;
    const struct {
        const char* name;
        QByteArray data;
        uint16_t method;
    } cases[] = {
        {"rows.dbf", tableLike(5 * kBlock + 12345), ZIP_CM_DEFLATE},
        {"exact.dbf", tableLike(2 * kBlock), ZIP_CM_DEFLATE},  // ends on a block: an empty last block
        {"noise.mdx", noise(4 * kBlock + 7, 1), ZIP_CM_STORE},
        {"rowsthennoise.dbf", tableLike(4 * kBlock) + noise(3 * kBlock, 2), ZIP_CM_DEFLATE},
        {"short.txt", "short", ZIP_CM_STORE},
        {"empty.txt", "", ZIP_CM_STORE},
    };
    for (const auto& c : cases)
        writeFile(m_data + "/" + c.name, c.data);

    const QString archive = m_program + "backup/blocks_data.zip";
    writeBackupArchive(m_data, archive);
    // A name the archive lacks gives a default Entry with empty data, so its comparisons below
    // fail.
    std::map<std::string, Entry> byName;
    for (Entry& entry : readArchive(archive))
        byName[entry.name] = entry;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Entry& entry = byName[entryName(m_data + "/" + c.name)];
        EXPECT_EQ(entry.data.size(), c.data.size());
        EXPECT_TRUE(entry.data == c.data);
        EXPECT_EQ(entry.method, c.method);
    }
#ifndef Q_OS_WIN
    int code = -1;
    const QString output = run("unzip", {"-t", archive}, &code);
    EXPECT_EQ(code, 0) << output.toStdString();
#endif
}

// Joins the outputs of ParallelDeflate in the order taken and inflates them as one stream. This is
// run with one thread and with three, over four ways of splitting the input into pushed blocks.
TEST(ParallelDeflateStream, JoinedBlocksInflateToTheInput)
{
    const std::vector<std::vector<qsizetype>> splits = {
        {0},                           // nothing at all
        {5, 40000, 7, 100000, 3},      // blocks shorter than the 32 KiB window, and longer
        {32768, 32768, 0},             // an empty last block
        {200000, 1},
    };
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << split.size() << " blocks");
            ParallelDeflate deflater(6, 64 * 1024, threads);
            QByteArray input;
            QByteArray stream;
            for (std::size_t i = 0; i < split.size(); ++i) {
                // Each part is the second half of table-like text followed by noise. For a size of
                // 5, that is tableLike(5).right(2) plus 3 bytes of noise; a size of 0 gives an
                // empty part.
                const QByteArray part = tableLike(split[i]).right(split[i] / 2) + noise(split[i] - split[i] / 2, 9);
                input += part;
                // The last push is flagged, so only that block may close the deflate stream.
                deflater.push(ByteBuffer(part.begin(), part.end()), i + 1 == split.size());
                // Take while pushing, as the archive writer does, to mix both orders.
                if (deflater.pending() > 2) {
                    const ParallelDeflate::Block block = deflater.take();
                    stream.append(reinterpret_cast<const char*>(block.output.data()), block.output.size());
                }
            }
            while (deflater.pending() > 0) {
                ParallelDeflate::Block block = deflater.take();
                stream.append(reinterpret_cast<const char*>(block.output.data()), block.output.size());
                // Only blocks taken in this loop are handed back for reuse.
                deflater.recycle(std::move(block));
            }

            z_stream inflater{};
            // A window of -15 means raw deflate with a 32 KiB window and no zlib header, the form
            // a zip entry holds.
            ASSERT_EQ(inflateInit2(&inflater, -15), Z_OK);
            // The 16 spare bytes let any output beyond the input be written and then show up in
            // the comparison.
            QByteArray output(input.size() + 16, '\0');
            inflater.next_in = reinterpret_cast<Bytef*>(stream.data());
            inflater.avail_in = static_cast<uInt>(stream.size());
            inflater.next_out = reinterpret_cast<Bytef*>(output.data());
            inflater.avail_out = static_cast<uInt>(output.size());
            EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END);
            // Z_STREAM_END means the stream's final block was read. No input left means nothing
            // follows it.
            EXPECT_EQ(inflater.avail_in, 0u) << "bytes after the end of the stream";
            output.truncate(output.size() - inflater.avail_out);
            inflateEnd(&inflater);
            EXPECT_TRUE(output == input);
        }
    }
}

#ifndef Q_OS_WIN
// What cannot be read as a file stops the backup with an error naming it (a FIFO
// would otherwise hold the start for ever), and the earlier archive stays.
TEST_F(BackupArchive, AnEntryThatIsNoReadableFileNamesItAndKeepsTheEarlierArchive)
{
    const QString archive = m_program + "backup/same_minute_data.zip";
    writeFile(m_data + "/Disk.dbf", "kept");
    writeBackupArchive(m_data, archive);

    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        const char* reason;
    } cases[] = {
        {"gone.dbf", [](const QString& path) { return QFile::link("/nonexistent/file.dbf", path); },
         "a link to a file that does not exist"},
        {"fifo", [](const QString& path) { return mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "not a regular file"},
        {"socket", [](const QString& path) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(path);
             // The copy stops one byte short of sun_path, so the zeroed address keeps a
             // terminating zero even when the name is long.
             std::memcpy(address.sun_path, name.constData(), std::min<std::size_t>(name.size(), sizeof address.sun_path - 1));
             const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             // Closing the descriptor leaves the socket file in the folder; QFile::remove deletes
             // it after the backup attempt.
             close(fd);
             return bound;
         },
         "not a regular file"},
    };
    ASSERT_TRUE(QDir().mkpath(m_data + "/sub"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_data + "/sub/" + c.name;
        ASSERT_TRUE(c.make(path));
        try {
            writeBackupArchive(m_data, archive);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains("\"" + path + "\"") && message.contains(c.reason)) << e.what();
        }
        ASSERT_TRUE(QFile::remove(path));
        const std::vector<Entry> entries = readArchive(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].data, "kept");
        EXPECT_EQ(QDir(m_program + "backup").entryList(QDir::Files | QDir::Hidden).size(), 1)
            << "a temporary file was left behind";
    }
}
#endif
