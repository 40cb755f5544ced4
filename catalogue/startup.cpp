/*
 * Decides which catalogue table files a data directory lacks and creates them, always walking
 * creationOrder(). Every question goes through tablePresent, and nothing is remembered between
 * calls, so each call looks at the disk afresh.
 */
#include "catalogue/startup.h"

#include <QFileInfo>

#include "catalogue/tablecreation.h"

namespace startup {

const QStringList& creationOrder()
{
    static const QStringList order = {tablefile::kDiskType, tablefile::kDisk,
                                      tablefile::kSong,     tablefile::kInstrumentType,
                                      tablefile::kSampleType, tablefile::kSample};
    return order;
}

bool tablePresent(const QString& dataDirectory, const QString& fileName)
{
    // An empty file (an earlier version's creation cut short) holds nothing: it is
    // created again, in its place.
    const QFileInfo info(tablePath(dataDirectory, fileName));
    // A directory of that name counts as present, because only a plain file is tested for zero
    // size.
    return info.exists() && !(info.isFile() && info.size() == 0);
}

bool catalogueExists(const QString& dataDirectory)
{
    // Sample2.dbf is last in creationOrder(), so a creation run stopped by a failure before the
    // end leaves it missing.
    return tablePresent(dataDirectory, tablefile::kSample);
}

QStringList missingTables(const QString& dataDirectory)
{
    QStringList missing;
    for (const QString& fileName : creationOrder()) {
        if (!tablePresent(dataDirectory, fileName))
            missing << fileName;
    }
    return missing;
}

bool createInstrumentTypeTableIfMissing(const QString& dataDirectory)
{
    if (tablePresent(dataDirectory, tablefile::kInstrumentType))
        return false;
    createInstrumentTypeDB(dataDirectory);
    return true;
}

QStringList createMissingTables(const QString& dataDirectory)
{
    QStringList created;
    // The missing list is taken once, before any creation. A creator that throws stops the loop,
    // leaves the later tables uncreated and returns nothing.
    for (const QString& fileName : missingTables(dataDirectory)) {
        tableCreator(fileName)(dataDirectory);
        created << fileName;
    }
    return created;
}

}  // namespace startup
