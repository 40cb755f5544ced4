#pragma once

// The six catalogue tables: file names, indexes, fields and the rows a new lookup
// table starts with, and the routines that create a missing table.

#include <QString>
#include <QStringList>

#include <vector>

#include "dbf/dbftable.h"
#include "catalogue/fspath.h"

struct CatalogueTableInfo {
    QString component;      // the dataset's name, e.g. "SampleDbf"
    QString fileName;       // in the data directory; letter case as written here
    QString creationIndex;  // the index a creation routine adds
    QString declaredIndex;  // the index the dataset declares when it opens the table
    bool readOnly = false;  // the record type table is only read
};

// The six tables in the order SampleDbf, SongDbf, DiskDbf, InstrumentTypeDbf,
// DiskTypeDbf, SampleTypeDbf.
const std::vector<CatalogueTableInfo>& catalogueTables();
const CatalogueTableInfo& catalogueTable(const QString& component);

namespace tablefile {
inline const QString kSample = QStringLiteral("Sample2.dbf");
inline const QString kSong = QStringLiteral("Song2.dbf");
inline const QString kDisk = QStringLiteral("Disk.dbf");
inline const QString kInstrumentType = QStringLiteral("InstrumentType.dbf");
inline const QString kDiskType = QStringLiteral("disktype.dbf");
inline const QString kSampleType = QStringLiteral("sampletype.dbf");
}  // namespace tablefile

// Fields of each table, in file order.
std::vector<dbf::FieldDef> sampleFields();
std::vector<dbf::FieldDef> songFields();
std::vector<dbf::FieldDef> diskFields();
std::vector<dbf::FieldDef> instrumentTypeFields();
std::vector<dbf::FieldDef> diskTypeFields();
std::vector<dbf::FieldDef> sampleTypeFields();

// Each routine creates its table file in the data directory with its index and, for
// the lookup tables, its starting rows, posted one by one so that they get the Ids
// 0, 1, 2, ... Fails when the file exists or cannot be created; the table object is
// released either way.
void createSampleDB(const QString& dataDirectory);
void createSongDB(const QString& dataDirectory);
void createDiskDB(const QString& dataDirectory);
void createInstrumentTypeDB(const QString& dataDirectory);
void createDiskTypeDB(const QString& dataDirectory);
void createSampleTypeDB(const QString& dataDirectory);

// The routine that creates the table of that file name (as catalogueTables() spells it).
using TableCreator = void (*)(const QString& dataDirectory);
TableCreator tableCreator(const QString& fileName);

// The data directory followed by the native separator and the file name.
QString tablePath(const QString& dataDirectory, const QString& fileName);
