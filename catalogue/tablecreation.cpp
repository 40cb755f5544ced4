/*
 * Describes the six catalogue tables (file names, indexes, fields, seed rows) and creates any one
 * of them on disk. Each create routine passes its component name to createTable. createTable looks
 * up the file and creation index in catalogueTables() and lets dbf::Table::createWhole build the
 * file. tableCreator maps a file name to its routine, which is how startup fills a data directory.
 * Both lookups compare names exactly and throw CatalogueError when nothing matches.
 */
#include "catalogue/tablecreation.h"

#include <QDir>
#include <QFile>

#include <utility>

#include "catalogue/catalogueerror.h"
#include "catalogue/fspath.h"

namespace {

dbf::FieldDef autoIncrement(const char* name)
{
    // Integer columns, automatic or not, are all 4 bytes wide.
    return {name, dbf::FieldType::AutoIncrement, 4};
}

dbf::FieldDef integer(const char* name)
{
    return {name, dbf::FieldType::Integer, 4};
}

dbf::FieldDef character(const char* name, int width)
{
    return {name, dbf::FieldType::Character, width};
}

struct SeedRow {
    const char* type;
    const char* shortCut;  // nullptr for tables without a ShortCut field
};

// Rows are appended in list order. Each ShortCut has two letters, the width of the ShortCut field.
const std::vector<SeedRow> kInstrumentTypes = {
    {"Song", "SO"},       {"Kick", "KI"},     {"Snare", "SN"},       {"Closed HiHat", "CH"},
    {"Open HiHat", "OH"}, {"Tom", "TO"},      {"Crash", "CR"},       {"Cowbell", "CB"},
    {"Drumloop", "DL"},   {"Guitar", "GT"},   {"Bass", "BA"},        {"Keyboard", "KE"},
    {"Violin", "VI"},     {"Trumpet", "TR"},  {"Spoken word", "SW"}, {"Percussion", "PE"},
    {"Effects", "FX"},
};

// Disk and sample types leave shortCut null; their tables hold only Id and Type, so only position
// 1 is set.
const std::vector<SeedRow> kDiskTypes = {
    {"LP", nullptr}, {"EP", nullptr}, {"Single", nullptr},
    {"MC", nullptr}, {"CD", nullptr}, {"Video", nullptr},
};

const std::vector<SeedRow> kSampleTypes = {
    {"Song", nullptr},       {"Drumloop", nullptr},  {"Drumsample", nullptr},
    {"Melody", nullptr},     {"SingleNote", nullptr}, {"ChordLoop", nullptr},
    {"Chord", nullptr},      {"Word", nullptr},      {"FX", nullptr},
};

// The table object lives only for this call: leaving it, by return or by an
// error, closes and releases it. The table is built beside and moved into place
// whole, so a power cut never leaves a table without its index or starting rows.
void createTable(const QString& dataDirectory, const QString& component,
                 const std::vector<dbf::FieldDef>& fields, const std::vector<SeedRow>& seeds = {})
{
    const CatalogueTableInfo& info = catalogueTable(component);
    // The index is added inside the callback, before any seed row is appended.
    dbf::Table::createWhole(toFsPath(tablePath(dataDirectory, info.fileName)), fields, [&](dbf::Table& table) {
        table.addIndex({info.creationIndex.toStdString(), "ID", true, true});
        // Type and ShortCut are set by position: 0 is the Id that the post fills in.
        for (const SeedRow& seed : seeds) {
            // Each row starts blank, which leaves position 0, the Id, for the table to fill.
            dbf::Table::Row row = table.blankRow();
            row.setText(1, seed.type);
            if (seed.shortCut)
                row.setText(2, seed.shortCut);
            table.append(row);
        }
    });
}

}  // namespace

const std::vector<CatalogueTableInfo>& catalogueTables()
{
    // Only DiskTypeDbf is marked read-only. Each creationIndex differs from its declaredIndex in
    // letter case, and for Sample and Song also by a trailing 2.
    static const std::vector<CatalogueTableInfo> tables = {
        {QStringLiteral("SampleDbf"), tablefile::kSample, QStringLiteral("idxsampleid2"),
         QStringLiteral("IDXSAMPLEID"), false},
        {QStringLiteral("SongDbf"), tablefile::kSong, QStringLiteral("idxsongid2"),
         QStringLiteral("IDXSONGID"), false},
        {QStringLiteral("DiskDbf"), tablefile::kDisk, QStringLiteral("idxdiskid"),
         QStringLiteral("IDXDISKID"), false},
        {QStringLiteral("InstrumentTypeDbf"), tablefile::kInstrumentType,
         QStringLiteral("InstrumentTypeid"), QStringLiteral("INSTRUMENTTYPEID"), false},
        {QStringLiteral("DiskTypeDbf"), tablefile::kDiskType, QStringLiteral("disktypeid"),
         QStringLiteral("DISKTYPEID"), true},
        {QStringLiteral("SampleTypeDbf"), tablefile::kSampleType, QStringLiteral("sampletypeid"),
         QStringLiteral("SAMPLETYPEID"), false},
    };
    return tables;
}

const CatalogueTableInfo& catalogueTable(const QString& component)
{
    for (const CatalogueTableInfo& info : catalogueTables()) {
        if (info.component == component)
            return info;
    }
    // Also thrown for a name that differs from a listed one only in letter case.
    throw CatalogueError(QStringLiteral("No catalogue table is held by \"%1\"").arg(component));
}

std::vector<dbf::FieldDef> sampleFields()
{
    // The list order is the column order in the file; createTable relies on positions when it sets
    // Type and ShortCut by number.
    return {autoIncrement("Id"),          character("SampleTitle", 80), character("BPM", 6),
            character("Scale", 6),        integer("SampleTypeID"),      integer("InstrumentTypeID"),
            integer("SongID"),            character("MPC", 8),          character("File", 255),
            character("SongTitle", 80),   integer("DiskID"),            character("DiskTitle", 80),
            character("Artist", 80)};
}

std::vector<dbf::FieldDef> songFields()
{
    return {autoIncrement("Id"),         character("SongTitle", 80), character("BPM", 6),
            character("Scale", 6),       character("SampleName", 120), integer("DiskID"),
            character("DiskTitle", 80),  character("Artist", 80)};
}

std::vector<dbf::FieldDef> diskFields()
{
    return {autoIncrement("Id"), character("DiskTitle", 80), character("Artist", 80),
            character("Year", 4), integer("DiskTypeID")};
}

std::vector<dbf::FieldDef> instrumentTypeFields()
{
    return {autoIncrement("Id"), character("Type", 80), character("ShortCut", 2)};
}

std::vector<dbf::FieldDef> diskTypeFields()
{
    return {autoIncrement("Id"), character("Type", 80)};
}

std::vector<dbf::FieldDef> sampleTypeFields()
{
    return {autoIncrement("Id"), character("Type", 80)};
}

void createSampleDB(const QString& dataDirectory)
{
    createTable(dataDirectory, QStringLiteral("SampleDbf"), sampleFields());
}

void createSongDB(const QString& dataDirectory)
{
    createTable(dataDirectory, QStringLiteral("SongDbf"), songFields());
}

void createDiskDB(const QString& dataDirectory)
{
    createTable(dataDirectory, QStringLiteral("DiskDbf"), diskFields());
}

void createInstrumentTypeDB(const QString& dataDirectory)
{
    createTable(dataDirectory, QStringLiteral("InstrumentTypeDbf"), instrumentTypeFields(), kInstrumentTypes);
}

void createDiskTypeDB(const QString& dataDirectory)
{
    createTable(dataDirectory, QStringLiteral("DiskTypeDbf"), diskTypeFields(), kDiskTypes);
}

void createSampleTypeDB(const QString& dataDirectory)
{
    createTable(dataDirectory, QStringLiteral("SampleTypeDbf"), sampleTypeFields(), kSampleTypes);
}

TableCreator tableCreator(const QString& fileName)
{
    // Holds pointers to the tablefile constants and compares the text they point to,
    // case-sensitively. For example "DiskType.dbf" does not find createDiskTypeDB, whose constant
    // is "disktype.dbf".
    static const std::pair<const QString*, TableCreator> creators[] = {
        {&tablefile::kSample, &createSampleDB},
        {&tablefile::kSong, &createSongDB},
        {&tablefile::kDisk, &createDiskDB},
        {&tablefile::kInstrumentType, &createInstrumentTypeDB},
        {&tablefile::kDiskType, &createDiskTypeDB},
        {&tablefile::kSampleType, &createSampleTypeDB},
    };
    for (const auto& [name, creator] : creators) {
        if (*name == fileName)
            return creator;
    }
    throw CatalogueError(QStringLiteral("\"%1\" is not a catalogue table").arg(fileName));
}

QString tablePath(const QString& dataDirectory, const QString& fileName)
{
    // Plain concatenation with QDir::separator(): on Windows, "C:/data" and "Disk.dbf" give
    // "C:/data\Disk.dbf".
    return dataDirectory + QDir::separator() + fileName;
}

