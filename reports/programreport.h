#pragma once

// The program report: for every WAV file of one folder (one MPC program), the
// record, artist and song of the sample whose MPC name the file carries.

#include <QString>

class Dataset;
class RunLog;

// Appends one block to `out`: "Reporting: " + programDir, then one line per file
// of the folder that passes the ".wav"/".WAV" test, in the order the file system
// lists them (one level, sub-folders skipped). Each file's key is its name with
// every ".wav" removed in any case; it is located by MPC over the rows `samples`
// shows, and a found row becomes the current one. A pending edit of `samples` is
// posted first when modified and dropped when not, as any move of the table does.
// A folder that cannot be listed gives the first line alone.
void runProgramReport(Dataset& samples, const QString& programDir, RunLog& out);

// The folder report's line for one key: "MPC: ...   DiskTitle: ...   Artist: ...
// Song: ..." for the sample located by MPC over the rows `samples` shows (it
// becomes the current row), or "could not find KEY in database!".
QString programReportLine(Dataset& samples, const QString& key);

// The key of a file name: the name with every ".wav" removed, without regard to case.
QString programReportKey(const QString& fileName);
