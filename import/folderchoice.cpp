/*
 * Reads and writes the two folder settings in section SAMPLES under the keys ORIG and MPC; each
 * store changes the value and then writes the whole settings file.
 */
#include "import/folderchoice.h"

#include "catalogue/settingsfile.h"

namespace {
const QString kSection = QStringLiteral("SAMPLES");
const QString kRootKey = QStringLiteral("ORIG");
const QString kTargetKey = QStringLiteral("MPC");
}  // namespace

void storeRootDir(SettingsFile& settings, const QString& folder)
{
    settings.setValue(kSection, kRootKey, folder);
    // Without this save the new folder would stay only in the settings copy in memory.
    settings.save();
}

void storeTargetDir(SettingsFile& settings, const QString& folder)
{
    settings.setValue(kSection, kTargetKey, folder);
    settings.save();
}

QString storedRootDir(const SettingsFile& settings, const QString& programFolder)
{
    // The program folder is the fallback value when the key is absent.
    return settings.value(kSection, kRootKey, programFolder);
}

QString storedTargetDir(const SettingsFile& settings, const QString& programFolder)
{
    return settings.value(kSection, kTargetKey, programFolder);
}
