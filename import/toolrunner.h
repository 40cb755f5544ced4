#pragma once

// The outside audio tools: SoX's converter and player and our waveform renderer.
// Each is started with an argument list, never through a shell, and waited for.

#include <QString>
#include <QStringList>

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

// A file path as a tool's argument, always read as a plain file name: a relative
// path that SoX would read as something else ("-x.wav" an option, "|cmd" a command,
// "http:..." a URL) gets "./" in front.
QString fileArgument(const QString& path);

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
