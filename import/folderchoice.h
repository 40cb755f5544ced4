#pragma once

// The storing step of the two folder buttons of the "Sample -> MPC" page: a
// chosen folder goes into the settings copy and the file is written at once.
// A folder typed into the edits by hand never comes here.

#include <QString>

class SettingsFile;

// Section "SAMPLES", key "ORIG".
void storeRootDir(SettingsFile& settings, const QString& folder);
// Section "SAMPLES", key "MPC".
void storeTargetDir(SettingsFile& settings, const QString& folder);

// The folders a run starts with when nothing else is given: the stored ones,
// each defaulting to the program folder.
QString storedRootDir(const SettingsFile& settings, const QString& programFolder);
QString storedTargetDir(const SettingsFile& settings, const QString& programFolder);
