#pragma once

#include <QStringList>

class QTextStream;

// The headless program's report commands; they return its exit code (2 for a
// command line they cannot take, 1 for an error, which goes to `err`).
//   program-report DIR                         the program report's lines on `out`
//   sample-report [--template FILE] OUT.pdf    the sample report's pages into a PDF
int runProgramReportCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runSampleReportCommand(const QStringList& args, QTextStream& out, QTextStream& err);
