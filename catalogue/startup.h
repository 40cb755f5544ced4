#pragma once

// The start-up steps that need no window: which catalogue tables are present, and
// the creation of the missing ones. Presence is the file's existence (and not empty).

#include <QString>
#include <QStringList>

namespace startup {

// The tables a new catalogue creates, in the order they are created.
const QStringList& creationOrder();

// Whether the data directory, followed by the native separator, holds the file
// (an empty file counts as missing: there is nothing in it to keep).
bool tablePresent(const QString& dataDirectory, const QString& fileName);

// An existing catalogue is one whose data directory holds "Sample2.dbf".
bool catalogueExists(const QString& dataDirectory);

// The files of creationOrder() that the data directory lacks, in that order.
QStringList missingTables(const QString& dataDirectory);

// The instrument type table is created on every start that finds it missing,
// before the catalogue is opened or created. Returns whether it was created.
bool createInstrumentTypeTableIfMissing(const QString& dataDirectory);

// Creates every missing table in creation order; an existing file is never
// touched. Returns the files created. The first failure stops it.
QStringList createMissingTables(const QString& dataDirectory);

}  // namespace startup
