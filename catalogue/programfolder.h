#pragma once

#include <QString>

// The folder of the running executable, in native separators and ending in a
// separator. The data directory, the backup folder and the tool folders lie in it.
QString programFolder();

// Tests and tools that lay out a program folder of their own point here instead.
void setProgramFolder(const QString& folder);

// The platform's separator, as the run log and the archive path write it.
QString nativeSeparator();

// The text with a separator added unless it is empty or ends in "\" or "/": how the
// runs and the reports join a folder and a name.
QString withTrailingSeparator(const QString& path);
