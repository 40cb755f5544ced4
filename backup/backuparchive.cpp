#include "backup/backuparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <filesystem>
#include <list>
#include <system_error>
#include <memory>

#include "backup/backupentrysource.h"
#include "catalogue/catalogueerror.h"
#include "catalogue/fspath.h"
#include "backup/paralleldeflate.h"

namespace {

// zlib's default level, the level of "zip -6".
constexpr int kDeflateLevel = 6;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

CatalogueError archiveError(const QString& archivePath, const QString& reason)
{
    return CatalogueError(
        QStringLiteral("Cannot write the backup archive \"%1\": %2").arg(archivePath, reason));
}

// Unix mode bits of a file as ZIP's external attributes hold them, so that a file
// restored by hand gets the permissions it had.
zip_uint32_t unixAttributes(QFile::Permissions p)
{
    constexpr zip_uint32_t kRegularFile = 0100000;
    const std::pair<QFile::Permission, zip_uint32_t> bits[] = {
        {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
        {QFile::ReadGroup, 040},  {QFile::WriteGroup, 020},  {QFile::ExeGroup, 010},
        {QFile::ReadOther, 04},   {QFile::WriteOther, 02},   {QFile::ExeOther, 01},
    };
    zip_uint32_t mode = kRegularFile;
    for (const auto& [permission, bit] : bits) {
        if (p.testFlag(permission))
            mode |= bit;
    }
    return mode << 16;
}

// Every entry that is not a folder is listed, whatever it is: one that cannot be
// read (a link to nothing, a socket, a FIFO) then stops the backup naming it.
// Links to folders are not followed, so no link can make the walk loop.
void listFiles(const QString& folder, QStringList& files)
{
    const QDir dir(folder);
    const QString prefix = folder + QDir::separator();
    QStringList folders;
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!info.isDir())
            files << prefix + info.fileName();
        else if (!info.isSymLink())
            folders << prefix + info.fileName();
    }
    for (const QString& path : folders)
        listFiles(path, files);
}

}  // namespace

QString backupArchivePath(const QString& programFolder, const QDateTime& localTime)
{
    const QString sep = QDir::separator();
    return programFolder + sep + QStringLiteral("backup") + sep
        + localTime.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral("_data.zip");
}

QStringList backupFileList(const QString& folder)
{
    QStringList files;
    listFiles(folder, files);
    return files;
}

QString backupEntryName(const QString& filePath)
{
    QString name = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    if (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter())
        name.remove(0, 2);
    while (name.startsWith(u'/'))
        name.remove(0, 1);
    return name;
}

void writeBackupArchive(const QString& dataDirectory, const QString& archivePath)
{
    writeBackupArchive(backupFileList(dataDirectory), archivePath);
}

namespace {

void requireBackupFolder(const QString& archivePath)
{
    if (!QFileInfo(archivePath).absoluteDir().exists())
        throw archiveError(archivePath, QStringLiteral("the backup folder does not exist"));
}

BackupEntry entryOf(const QString& filePath)
{
    const QFileInfo info(filePath);
    return {filePath, backupEntryName(filePath), info.lastModified(), info.permissions()};
}

void writeEntries(const QList<BackupEntry>& entries, const QString& archivePath);

}  // namespace

void writeBackupArchive(const QStringList& files, const QString& archivePath)
{
    requireBackupFolder(archivePath);
    QList<BackupEntry> entries;
    entries.reserve(files.size());
    for (const QString& file : files)
        entries << entryOf(file);
    writeEntries(entries, archivePath);
}

namespace {

void writeEntries(const QList<BackupEntry>& entries, const QString& archivePath)
{
    // An empty data directory (a new catalogue's first start) has nothing to keep;
    // libzip writes no archive without entries, and an earlier one stays.
    if (entries.isEmpty())
        return;

    // The sources are read only when the archive is closed; they outlive it, and
    // the deflate threads and buffers they share outlive them.
    ParallelDeflate deflater(kDeflateLevel, BackupEntrySource::kBlockSize);
    std::list<std::unique_ptr<BackupEntrySource>> sources;
    int code = 0;
    ArchivePtr archive(zip_open(toFsUtf8Name(archivePath).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw archiveError(archivePath, reason);
    }
    for (const BackupEntry& file : entries) {
        BackupEntrySource& entrySource =
            *sources.emplace_back(std::make_unique<BackupEntrySource>(file.source, deflater));
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = entrySource.createSource(&error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (!source)
            throw archiveError(archivePath, reason);
        const zip_int64_t index = zip_file_add(archive.get(), file.name.toUtf8().constData(),
                                               source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw archiveError(archivePath, QString::fromUtf8(zip_strerror(archive.get())));
        }
        // The entry keeps libzip's default method, so that the source chooses
        // between deflate and store.
        const auto entry = static_cast<zip_uint64_t>(index);
        if (zip_file_set_mtime(archive.get(), entry, file.modified.toSecsSinceEpoch(), 0) < 0
            || zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_UNIX,
                                                unixAttributes(file.permissions)) < 0)
            throw archiveError(archivePath, QString::fromUtf8(zip_strerror(archive.get())));
    }
    // libzip writes a temporary file and renames it over any archive of that name
    // only when it is complete; on a failure it removes the temporary file.
    if (zip_close(archive.get()) < 0) {
        for (const auto& entrySource : sources) {
            if (!entrySource->failure().isEmpty())
                throw CatalogueError(entrySource->failure());
        }
        throw archiveError(archivePath, QString::fromUtf8(zip_strerror(archive.get())));
    }
    archive.release();
}

}  // namespace

void saveData(const QString& dataDirectory, const QString& programFolder)
{
    writeBackupArchive(dataDirectory, backupArchivePath(programFolder, QDateTime::currentDateTime()));
}

BackupSnapshot::BackupSnapshot(const QString& dataDirectory, const QString& programFolder)
    : m_archivePath(backupArchivePath(programFolder, QDateTime::currentDateTime()))
{
    requireBackupFolder(m_archivePath);
    const QStringList files = backupFileList(dataDirectory);
    if (files.isEmpty())
        return;
    // The copy lies in the backup folder: the same disk as the archive, and out of
    // the data directory.
    m_copies = std::make_unique<QTemporaryDir>(QFileInfo(m_archivePath).absolutePath() +
                                               QStringLiteral("/.snapshot-XXXXXX"));
    if (!m_copies->isValid())
        throw archiveError(m_archivePath,
                           QStringLiteral("cannot make a copy of the tables: %1").arg(m_copies->errorString()));
    int number = 0;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // As the archive's own reading does: a link to nothing is named as such, and
        // a FIFO is never opened (it would hold the start for ever).
        if (info.isSymLink() && !info.exists())
            throw CatalogueError(
                QStringLiteral("Cannot back up \"%1\": it is a link to a file that does not exist").arg(file));
        if (info.exists() && !info.isFile())
            throw CatalogueError(QStringLiteral("Cannot back up \"%1\": it is not a regular file").arg(file));
        BackupEntry entry = entryOf(file);
        entry.source = m_copies->filePath(QString::number(++number));
        // A plain copy: QFile::copy flushes every copy to the disk, which at a big
        // table is most of the start's wait, and a snapshot lost to a power cut costs
        // nothing (the tables it was taken from are still in place).
        std::error_code error;
        if (!std::filesystem::copy_file(toFsPath(file), toFsPath(entry.source), error))
            throw CatalogueError(QStringLiteral("Cannot back up \"%1\": %2")
                                     .arg(file, QString::fromLocal8Bit(error.message())));
        m_entries << entry;
    }
}

BackupSnapshot::~BackupSnapshot() = default;

void BackupSnapshot::writeArchive() const
{
    requireBackupFolder(m_archivePath);
    writeEntries(m_entries, m_archivePath);
}
