#pragma once

// The six catalogue tables, held as datasets named like the window's components.

#include <QString>
#include <QStringList>

#include "catalogue/dataset.h"

class Catalogue {
public:
    Catalogue();  // each dataset with its declared index; DiskTypeDbf read-only; all inactive

    Dataset SampleDbf{QStringLiteral("SampleDbf")};
    Dataset SongDbf{QStringLiteral("SongDbf")};
    Dataset DiskDbf{QStringLiteral("DiskDbf")};
    Dataset InstrumentTypeDbf{QStringLiteral("InstrumentTypeDbf")};
    Dataset DiskTypeDbf{QStringLiteral("DiskTypeDbf")};
    Dataset SampleTypeDbf{QStringLiteral("SampleTypeDbf")};

    // Gives each table the data directory as its folder and its file name, in the
    // order InstrumentType, DiskType, SampleType, Sample, Disk, Song.
    void setDataDirectory(const QString& dataDirectory);

    // Opens the tables in the order InstrumentType, Song, Disk, Sample, SampleType,
    // DiskType; stops at the first failure, leaving the ones opened before it open.
    void openAll();
    void closeAll();

    // Writes the index changes that the open tables hold in memory, so that the
    // files on disk agree in full (another engine opening them after a crash of
    // ours finds current indexes). The window does this after every handler.
    void flush();

    // Ends the pending edit of every table as moving to another row does: a changed
    // row is posted (its after-post rules run), a new row with nothing typed is
    // dropped. The first refused post raises, leaving that table in edit.
    void postPendingEdits();

    // The data directory: the program folder followed by "data", no separator at the end.
    static QString dataDirectory();
};
