#pragma once

// A WAV file meets the catalogue by its bare file name: the sample whose
// SampleTitle equals the name less ".wav" gives the target name and the type.

#include <QString>

class Catalogue;
class RunLog;

// The file name with every ".wav" removed, in any letter case, wherever it
// stands; scanned left to right, removed text is not scanned again.
QString sampleBaseName(const QString& ORIG);

// The target name: the sample's MPC name + ".wav", or the file name itself when
// no visible sample has that title or its MPC is empty. Moves no current row.
QString ReplaceFileNameToMPC(const Catalogue& catalogue, const QString& ORIG);

// The name of the sample's type, empty when the file is not catalogued or the
// sample has no type; appends exactly one line to the log. Moves no current row.
// throws ImportError when the sample's type id names no sample type with a name
// (nothing is appended then).
QString getSampleType(const Catalogue& catalogue, RunLog& log, const QString& ORIG);
