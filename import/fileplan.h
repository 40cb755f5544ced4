#pragma once

// The handling of one file entry of the convert or the update run as a value:
// the steps it takes, in order. Forming a plan has no side effect (nothing is
// logged, posted or made on disk); the run carries the steps out in walk order.

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

#include "import/toolrunner.h"

namespace fileplan {

// Appends a line to the run log.
struct Log {
    QString line;
    bool operator==(const Log&) const = default;
};

// Makes the folder, one level only, unless one is there. A folder that cannot be
// made is not reported: it shows as a converter that cannot write its file.
struct MakeFolder {
    QString folder;
    bool operator==(const MakeFolder&) const = default;
};

// Writes the target path into the entry's sample row and posts it (updateSampleDB).
struct UpdateRow {
    QString FILENAME;
    QString ORIG;
    bool operator==(const UpdateRow&) const = default;
};

// Logs the command line, runs the tool, then logs its standard output and, when
// it failed, the failure line.
struct RunTool {
    QString program;
    std::vector<ToolArgument> arguments;
    QStringList folders;  // folders that must be there before it starts

    // Every file it reads or writes: its file arguments, as they stand.
    QStringList files() const;
    QString commandLine() const { return toolCommandLine(program, arguments); }
    bool operator==(const RunTool&) const = default;
};

using Step = std::variant<Log, MakeFolder, UpdateRow, RunTool>;

}  // namespace fileplan

struct FilePlan {
    std::vector<fileplan::Step> steps;

    // The tool steps, in order.
    std::vector<fileplan::RunTool> tools() const;
};
