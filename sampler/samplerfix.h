#pragma once

// The mended copy of a folder for the sampler's card (mpc-check --fix): every
// WAV the sampler would refuse converted with SoX, every name it would refuse
// shortened (a map file keeps the way back), programs rewritten to the new
// names. The folder itself is never changed.

#include <QString>

#include <vector>

#include "sampler/precheck.h"

class RunLog;
class RunProgress;

// The map of new names to the original file names, written into the copy.
inline const QString kNameMapFile = QStringLiteral("name-map.csv");

// Refuses (mpc::MpcError) an `outFolder` inside `folder` once links are resolved
// ("OUT must lie outside DIR"), one that exists and is not an empty folder, and a
// `folder` that does not exist.
void checkSamplerCopyFolder(const QString& folder, const QString& outFolder);

// Writes the copy of `folder` into `outFolder`, refused as above before anything
// is written; SoX is `programFolder`'s sox/sox. A FIFO or device named *.wav or
// *.pgm is skipped with a line, never opened. One line per change goes to `log`;
// the name map lists only files written into the copy. Returns what could not be
// mended: a WAV SoX could not convert, a program that could not be read, then
// what the check still finds in the copy (a missing sample, a sample too large).
// A cancelled `progress` stops the copy between two files; what was copied keeps
// its name map, and the last line of `log` says how far it got.
std::vector<mpc::CheckFault> writeSamplerCopy(const QString& folder, const QString& outFolder,
                                              const mpc::CheckOptions& options, const QString& programFolder,
                                              RunLog& log, RunProgress* progress = nullptr);
