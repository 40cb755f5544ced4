/*
 * Groups the six catalogue tables and runs each whole-catalogue step over them in turn. The
 * constructor fixes each table's open options and primary index, and setDataDirectory names its
 * file; both must run while every table is closed, because the dataset setters raise once a table
 * is open. openAll and closeAll follow, while flush and postPendingEdits only touch tables that
 * are open. Each loop stops at the first table that raises, leaving the earlier ones as they now
 * are.
 */
#include "catalogue/catalogue.h"

#include "catalogue/programfolder.h"
#include "catalogue/tablecreation.h"

Catalogue::Catalogue()
{
    for (Dataset* dataset : {&SampleDbf, &SongDbf, &DiskDbf, &InstrumentTypeDbf, &DiskTypeDbf,
                             &SampleTypeDbf}) {
        const CatalogueTableInfo& info = catalogueTable(dataset->name());
        dataset->setExclusive(true);
        dataset->setReadOnly(info.readOnly);
        // A second call would add the same index again, since addIndexDef only appends; the
        // constructor is the one place this runs.
        dataset->addIndexDef(info.declaredIndex, QStringLiteral("ID"), true);
    }
}

void Catalogue::setDataDirectory(const QString& dataDirectory)
{
    for (Dataset* dataset : {&InstrumentTypeDbf, &DiskTypeDbf, &SampleTypeDbf, &SampleDbf, &DiskDbf,
                             &SongDbf}) {
        dataset->setFilePath(dataDirectory);
        dataset->setTableName(catalogueTable(dataset->name()).fileName);
    }
}

void Catalogue::openAll()
{
    for (Dataset* dataset : {&InstrumentTypeDbf, &SongDbf, &DiskDbf, &SampleDbf, &SampleTypeDbf,
                             &DiskTypeDbf})
        dataset->open();
}

void Catalogue::closeAll()
{
    for (Dataset* dataset : {&SampleDbf, &SongDbf, &DiskDbf, &InstrumentTypeDbf, &DiskTypeDbf,
                             &SampleTypeDbf})
        dataset->close();
}

void Catalogue::flush()
{
    for (Dataset* dataset : {&SampleDbf, &SongDbf, &DiskDbf, &InstrumentTypeDbf, &DiskTypeDbf,
                             &SampleTypeDbf}) {
        // A closed dataset has no table (table() is null), and a read-only one holds no index
        // changes to write.
        if (dataset->active() && !dataset->readOnly())
            dataset->table()->flush();
    }
}

void Catalogue::postPendingEdits()
{
    for (Dataset* dataset : {&DiskDbf, &SongDbf, &SampleDbf, &InstrumentTypeDbf, &SampleTypeDbf, &DiskTypeDbf}) {
        if (!dataset->active())
            continue;
        // Tables in browse or inactive state have nothing pending and are skipped.
        const DatasetState state = dataset->state();
        if (state != DatasetState::Edit && state != DatasetState::Insert)
            continue;
        // post() may raise or run after-post handlers, so tables earlier in the list are already
        // settled when a later one fails.
        if (dataset->modified())
            dataset->post();
        else
            dataset->cancel();
    }
}

QString Catalogue::dataDirectory()
{
    // Plain concatenation: no separator is inserted between the program folder and "data".
    return programFolder() + QStringLiteral("data");
}
