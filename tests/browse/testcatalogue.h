#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <optional>

#include "browse/postrules.h"
#include "catalogue/catalogue.h"

// A program folder in a temporary directory whose data/ holds a new catalogue
// (lookup tables seeded), opened, with the post rules bound.
class TestCatalogue {
public:
    // beforeOpen may change the new table files before the catalogue opens them.
    explicit TestCatalogue(const std::function<void(const QString& dataDirectory)>& beforeOpen = {});

    QString programFolder() const;  // ends in a separator
    QString dataDirectory() const;

    int addDisk(const QString& title, const QString& artist);
    int addSong(const QString& title, const QString& bpm, std::optional<int> diskId);
    // Appends and posts a sample through the dataset, so the post rule runs.
    int addSample(const QString& title, std::optional<int> sampleTypeId, std::optional<int> instrumentTypeId,
                  std::optional<int> songId);

    // Sets the counter that gives the next row of a new table its Id.
    static void setNextId(const QString& dbfPath, uint32_t nextId);

    Catalogue catalogue;
    PostRules rules{catalogue};

private:
    QTemporaryDir m_dir;
};

// Seeded Ids used by the tests.
namespace seeded {
constexpr int kSampleTypeSong = 0;
constexpr int kSampleTypeDrumloop = 1;
constexpr int kSampleTypeMelody = 3;
constexpr int kInstrumentKick = 1;
constexpr int kInstrumentDrumloop = 8;
constexpr int kInstrumentBass = 10;
}  // namespace seeded
