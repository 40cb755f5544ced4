#pragma once

// The backup archive written at every start: every file below the data directory,
// in one ZIP file per start in the program folder's "backup" folder.

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// programFolder (ending in a separator) + separator + "backup" + separator +
// yyyymmdd_hhmm + "_data.zip"; the doubled separator is kept as the user sees it.
QString backupArchivePath(const QString& programFolder, const QDateTime& localTime);

// Every file below the folder, a folder's own files (by name) before its sub-folders'
// contents, each as the folder path followed by the native separator and the path
// below it. A missing folder gives an empty list.
QStringList backupFileList(const QString& folder);

// The entry name of a file: its absolute path without drive letter or leading
// separators, with "/" between the parts.
QString backupEntryName(const QString& filePath);

// Writes the archive of the data directory to archivePath, replacing a file of that
// name once the new archive is complete. Fails naming the archive path when its
// folder is missing or it cannot be written, and naming the file when a listed file
// is gone or cannot be read. With no file to archive, nothing is written.
void writeBackupArchive(const QString& dataDirectory, const QString& archivePath);

// The same for a list already walked, in its order.
void writeBackupArchive(const QStringList& files, const QString& archivePath);

// The start-up backup: the archive of the data directory at the present local time.
void saveData(const QString& dataDirectory, const QString& programFolder);

// One entry of an archive: the file its bytes are read from, and what the entry
// records of the file it stands for.
struct BackupEntry {
    QString source;
    QString name;  // backupEntryName of the file it stands for
    QDateTime modified;
    QFile::Permissions permissions;
};

// The start-up backup in two steps, so that the window need not wait for the
// compression: the constructor copies every file below the data directory (quick,
// and done while no table is open), and writeArchive() compresses that copy into
// the archive, on any thread, while the tables are in use. The archive is put in
// place only when complete; the copy goes with this object. The constructor fails
// as saveData() does on a missing backup folder or a file that cannot be read.
class BackupSnapshot {
public:
    BackupSnapshot(const QString& dataDirectory, const QString& programFolder);
    ~BackupSnapshot();
    BackupSnapshot(const BackupSnapshot&) = delete;
    BackupSnapshot& operator=(const BackupSnapshot&) = delete;

    const QString& archivePath() const { return m_archivePath; }
    void writeArchive() const;

private:
    QString m_archivePath;
    QList<BackupEntry> m_entries;
    std::unique_ptr<QTemporaryDir> m_copies;
};
