#pragma once

#include <QStringList>

class QTextStream;

// The headless program's MPC commands; they return its exit code (2 for a
// command line they cannot take, 1 for an error, which goes to `err`, or for
// what they list as wrong). `--bank 12|16` is taken anywhere on the line.
//   credits FILE.pgm OUT.pdf        the credits sheet of a program
//   mpc-check DIR [--memory M] [--fix OUTDIR]   the pre-flight check of a folder
//   kit (--filter EXPR | --mpc NAME...) --out DIR [--memory M] [--template FILE.pgm]
//       [--notes drums|chromatic] [--by-instrument] [--convert]   builds a kit
int runCreditsCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runMpcCheckCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runKitCommand(const QStringList& args, QTextStream& out, QTextStream& err);
