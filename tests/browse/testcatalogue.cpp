/*
 * Builds a fresh catalogue for each test in a temporary program folder: all six tables are created
 * empty under its data folder, opened together, and the post rules are bound. The add helpers
 * append a row, set only the fields given, post it and return the posted row's Id, so the bound
 * rules run on every add. An optional beforeOpen hook receives the data folder after the tables
 * are created but before they are opened, which is when setNextId can patch a table file.
 */
#include "testcatalogue.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include "catalogue/tablecreation.h"

TestCatalogue::TestCatalogue(const std::function<void(const QString&)>& beforeOpen)
{
    // The program folder disappears with m_dir when the TestCatalogue is destroyed.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("data")))
        throw std::runtime_error("cannot make a temporary program folder");
    const QString data = dataDirectory();
    createDiskTypeDB(data);
    createDiskDB(data);
    createSongDB(data);
    createInstrumentTypeDB(data);
    createSampleTypeDB(data);
    createSampleDB(data);
    // This runs before openAll, so a patched table file is read fresh when it opens.
    if (beforeOpen)
        beforeOpen(data);
    catalogue.setDataDirectory(data);
    catalogue.openAll();
    rules.bind();
}

QString TestCatalogue::programFolder() const
{
    return QDir::toNativeSeparators(m_dir.path()) + QDir::separator();
}

QString TestCatalogue::dataDirectory() const
{
    return programFolder() + QStringLiteral("data");
}

int TestCatalogue::addDisk(const QString& title, const QString& artist)
{
    Dataset& disk = catalogue.DiskDbf;
    disk.append();
    disk.setAsString(QStringLiteral("DiskTitle"), title);
    disk.setAsString(QStringLiteral("Artist"), artist);
    disk.post();
    // The Id is read after the post, so it is the value the table assigned, with the post rule
    // already applied.
    return disk.asInteger(QStringLiteral("Id"));
}

int TestCatalogue::addSong(const QString& title, const QString& bpm, std::optional<int> diskId)
{
    Dataset& song = catalogue.SongDbf;
    song.append();
    song.setAsString(QStringLiteral("SongTitle"), title);
    song.setAsString(QStringLiteral("BPM"), bpm);
    // An unset DiskID stays empty, and the song rule reads an empty DiskID as disk 0.
    if (diskId)
        song.setAsInteger(QStringLiteral("DiskID"), *diskId);
    song.post();
    return song.asInteger(QStringLiteral("Id"));
}

int TestCatalogue::addSample(const QString& title, std::optional<int> sampleTypeId,
                             std::optional<int> instrumentTypeId, std::optional<int> songId)
{
    Dataset& sample = catalogue.SampleDbf;
    sample.append();
    sample.setAsString(QStringLiteral("SampleTitle"), title);
    if (sampleTypeId)
        sample.setAsInteger(QStringLiteral("SampleTypeID"), *sampleTypeId);
    if (instrumentTypeId)
        sample.setAsInteger(QStringLiteral("InstrumentTypeID"), *instrumentTypeId);
    if (songId)
        sample.setAsInteger(QStringLiteral("SongID"), *songId);
    sample.post();
    return sample.asInteger(QStringLiteral("Id"));
}

void TestCatalogue::setNextId(const QString& dbfPath, uint32_t nextId)
{
    // The Id field is the first descriptor (at 68); its next value sits at +42,
    // little-endian.
    QFile file(dbfPath);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(68 + 42))
        throw std::runtime_error("cannot patch " + dbfPath.toStdString());
    // The value is stored little-endian: 123456 (0x0001E240) is written as 40 E2 01 00.
    const char bytes[4] = {char(nextId & 0xff), char((nextId >> 8) & 0xff), char((nextId >> 16) & 0xff),
                           char((nextId >> 24) & 0xff)};
    file.write(bytes, 4);
}
