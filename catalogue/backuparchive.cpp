#include "catalogue/backuparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <list>
#include <memory>

#include "catalogue/catalogueerror.h"

namespace {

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
zip_uint32_t unixAttributes(const QFileInfo& info)
{
    constexpr zip_uint32_t kRegularFile = 0100000;
    const QFile::Permissions p = info.permissions();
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

void listFiles(const QString& folder, QStringList& files)
{
    const QDir dir(folder);
    const QString prefix = folder + QDir::separator();
    // No System: that would take in FIFOs and devices, which cannot be copied.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files << prefix + name;
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
        listFiles(prefix + name, files);
}

// Reads the whole file now, so that a file gone or unreadable is named in the
// error; libzip would read it only when the archive closes.
QByteArray readForBackup(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw CatalogueError(
            QStringLiteral("Cannot back up \"%1\": %2").arg(filePath, file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw CatalogueError(
            QStringLiteral("Cannot back up \"%1\": %2").arg(filePath, file.errorString()));
    return data;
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

void writeBackupArchive(const QStringList& files, const QString& archivePath)
{
    if (!QFileInfo(archivePath).absoluteDir().exists())
        throw archiveError(archivePath, QStringLiteral("the backup folder does not exist"));
    // An empty data directory (a new catalogue's first start) has nothing to keep;
    // libzip writes no archive without entries, and an earlier one stays.
    if (files.isEmpty())
        return;

    // The file contents stay here until the archive is closed or discarded: libzip
    // reads them only then.
    std::list<QByteArray> contents;
    int code = 0;
    ArchivePtr archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw archiveError(archivePath, reason);
    }
    for (const QString& filePath : files) {
        const QFileInfo info(filePath);
        const QByteArray& data = contents.emplace_back(readForBackup(filePath));
        zip_source_t* source = zip_source_buffer(archive.get(), data.constData(),
                                                 static_cast<zip_uint64_t>(data.size()), 0);
        if (!source)
            throw archiveError(archivePath, QString::fromUtf8(zip_strerror(archive.get())));
        const zip_int64_t index = zip_file_add(archive.get(), backupEntryName(filePath).toUtf8().constData(),
                                               source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw archiveError(archivePath, QString::fromUtf8(zip_strerror(archive.get())));
        }
        // The default method keeps deflate only where it makes the entry smaller.
        const auto entry = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFAULT, 0) < 0
            || zip_file_set_mtime(archive.get(), entry, info.lastModified().toSecsSinceEpoch(), 0) < 0
            || zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_UNIX, unixAttributes(info)) < 0)
            throw archiveError(archivePath, QString::fromUtf8(zip_strerror(archive.get())));
    }
    // libzip writes a temporary file and renames it over any archive of that name.
    if (zip_close(archive.get()) < 0)
        throw archiveError(archivePath, QString::fromUtf8(zip_strerror(archive.get())));
    archive.release();
}

void saveData(const QString& dataDirectory, const QString& programFolder)
{
    writeBackupArchive(dataDirectory, backupArchivePath(programFolder, QDateTime::currentDateTime()));
}
