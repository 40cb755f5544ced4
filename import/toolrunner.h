#pragma once

// The outside audio tools: SoX's converter and player and our waveform renderer.
// Each is started with an argument list, never through a shell, and waited for.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

struct ToolResult {
    QString standardOutput;
    QString standardError;
    int exitCode = 0;
    bool crashed = false;

    bool failed() const { return crashed || exitCode != 0; }
};

// Starts the program with its arguments in the current working directory, with
// no console window and pipes for all three streams, and waits for it with no
// time-out and without handling window events. Both output streams are read
// while it runs, so a tool that writes more than a pipe holds cannot stall.
// throws ToolError (naming the program and the system's reason) when it cannot start.
ToolResult runTool(const QString& program, const QStringList& arguments);

// The one log line that tells a tool failed: its name, its exit status and the
// last line of its standard error. Empty when the tool succeeded.
QString toolFailureLine(const QString& program, const ToolResult& result);

// A file path as an outside tool's argument (input or output alike): a relative
// path always gets "./" in front, so that no first character can change what the
// tool does with it. SoX reads "-" as a standard stream, "|cmd" as a command to run
// through a shell, "http:", "https:" and "ftp:" as a download, "-x" as an option.
// An absolute path is left as it is. Log lines show the path as it stands.
// On Windows a path with characters outside the ANSI code page, which SoX cannot open,
// goes by its short 8.3 form.
QString toolFileArgument(const QString& path);

// One argument of a tool as the runs form it: an option word, which the tool gets
// as it stands, or a file path, which it gets as toolFileArgument makes it.
struct ToolArgument {
    enum class Kind { Option, File };
    Kind kind;
    QString text;  // a file path as it stands

    static ToolArgument option(QString word) { return {Kind::Option, std::move(word)}; }
    static ToolArgument file(QString path) { return {Kind::File, std::move(path)}; }
    bool operator==(const ToolArgument&) const = default;
};

// The argument list the tool is started with.
QStringList toolArguments(const std::vector<ToolArgument>& arguments);

// The run log's line for a tool run: the program, then every argument in the
// order the tool gets it, each after one space, file paths as they stand (the
// "./" that toolFileArgument puts before a relative path is the run's alone).
QString toolCommandLine(const QString& program, const std::vector<ToolArgument>& arguments);

// A tool's file name on this platform: ".exe" only on Windows.
QString toolFileName(const QString& name);

// programFolder + "sox" + separator: the converter's folder.
QString soxFolder(const QString& programFolder);
// programFolder + "wave" + separator: the renderer's folder.
QString waveFolder(const QString& programFolder);
QString soxProgram(const QString& programFolder);
QString waveformProgram(const QString& programFolder);
// The player, relative to the working directory: "sox" + separator + "play".
QString playProgram();
// Where the renderer puts a target name's picture, relative to the working
// directory: "wave" + separator + "images" + separator + target name + ".png".
QString picturePath(const QString& targetName);
