#pragma once

// The mended copy of a folder for the sampler's card (mpc-check --fix): every
// WAV the sampler would refuse converted with SoX, every name it would refuse
// shortened (a map file keeps the way back), programs rewritten to the new
// names. The folder itself is never changed.

#include <QString>

#include <vector>

#include "mpcprogram/precheck.h"

class RunLog;
class RunProgress;

// The map of new names to the original file names, written into the copy.
inline const QString kNameMapFile = QStringLiteral("name-map.csv");

// Writes the copy of `folder` into `outFolder`, which must be new or empty and
// lie outside `folder` (mpc::MpcError before anything is written); SoX is
// `programFolder`'s sox/sox. One line per change goes to `log`. Returns what
// the check still finds in the copy: what could not be mended (a missing
// sample, a file that is not a program, a sample too large for the memory).
// A cancelled `progress` stops the copy between two files; what was copied keeps
// its name map, and the last line of `log` says how far it got.
std::vector<mpc::CheckFault> writeSamplerCopy(const QString& folder, const QString& outFolder,
                                              const mpc::CheckOptions& options, const QString& programFolder,
                                              RunLog& log, RunProgress* progress = nullptr);
