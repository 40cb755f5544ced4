/*
 * Writes the program report of one folder into a RunLog: a heading line, then for each WAV file
 * the sample's record, artist and song, looked up in the dataset by the file's name. Any pending
 * edit of the dataset is settled before the listing starts. Each look-up moves the dataset's
 * current row.
 */
#include "reports/programreport.h"

#include <QDirIterator>
#include <QFileInfo>

#include "catalogue/dataset.h"
#include "catalogue/programfolder.h"
#include "runlog/runlog.h"

QString programReportKey(const QString& fileName)
{
    // "Kick.WAV" gives "Kick"; every occurrence in any case is removed, so "a.wav.wav" gives "a".
    return QString(fileName).remove(QStringLiteral(".wav"), Qt::CaseInsensitive);
}

QString programReportLine(Dataset& samples, const QString& key)
{
    if (!samples.locate(QStringLiteral("MPC"), key))
        return QStringLiteral("could not find ") + key + QStringLiteral(" in database!");
    return QStringLiteral("MPC: ") + samples.asString(QStringLiteral("MPC")) + QStringLiteral("   DiskTitle: ") +
           samples.asString(QStringLiteral("DiskTitle")) + QStringLiteral("   Artist: ") +
           samples.asString(QStringLiteral("Artist")) + QStringLiteral("   Song: ") +
           samples.asString(QStringLiteral("SongTitle"));
}

void runProgramReport(Dataset& samples, const QString& programDir, RunLog& out)
{
    out.appendLine(QStringLiteral("Reporting: ") + programDir);

    // Settled before the first look-up so that an edit never rides along with a
    // run that finds nothing (the look-ups would settle it the same way).
    if (samples.state() == DatasetState::Edit || samples.state() == DatasetState::Insert) {
        if (samples.modified())
            samples.post();
        else
            samples.cancel();
    }

    const QString prefix = withTrailingSeparator(programDir);
    // Every attribute is admitted; folders, "." and ".." are passed over below.
    QDirIterator it(prefix.isEmpty() ? QStringLiteral(".") : prefix,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isDir())
            continue;
        const QString name = it.fileName();
        const QString path = prefix + name;
        // Only the two spellings ".wav" and ".WAV" count, and they are sought in the whole path,
        // so a file named "kick.Wav" is passed over.
        if (!path.contains(QStringLiteral(".wav")) && !path.contains(QStringLiteral(".WAV")))
            continue;
        out.appendLine(programReportLine(samples, programReportKey(name)));
    }
}
