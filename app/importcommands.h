#pragma once

// The headless convert and update runs:
//   mpctamboro-cli convert [--root DIR] [--target DIR] [--jobs N]
//   mpctamboro-cli update  [--root DIR] [--target DIR] [--jobs N]
// The catalogue of the program folder is opened as at start-up (without the
// backup), the post rules are bound, and the folders default to those stored in
// "MPCTamboro.ini" in the working directory (the program folder when unset).
// The run log goes to `out` line by line, exactly as the window shows it. --jobs
// sets how many files' tools run at once (default: the number of cores).

#include <QString>
#include <QStringList>

class QTextStream;

// Returns 0 when the run ended and every tool run succeeded, 3 when the run ended
// but a tool failed on some file (the run log says which; the count goes to `err`),
// 1 when an error ended the run (its message on `err`), 2 on a bad command line.
int runImportCommand(const QString& command, const QStringList& args, QTextStream& out, QTextStream& err);
// The two commands of the table: runImportCommand with "convert" and "update".
int runConvertCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runUpdateCommand(const QStringList& args, QTextStream& out, QTextStream& err);
