#pragma once

#include <QStringList>

class QTextStream;

// Takes "--bank 12|16" from anywhere in `args`: the bank size (12 when absent),
// or 0 for a bad or repeated value.
int takeBankOption(QStringList& args);

// The headless program's report commands; they return its exit code (2 for a
// command line they cannot take, 1 for an error, which goes to `err`).
//   program-report [--bank 12|16] DIR|FILE.pgm the program report's lines on `out`:
//                                              of a folder, or traced pad by pad through a program
//   sample-report [--template FILE] OUT.pdf    the sample report's pages into a PDF
int runProgramReportCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runSampleReportCommand(const QStringList& args, QTextStream& out, QTextStream& err);
