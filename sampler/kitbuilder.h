#pragma once

// The kit builder: copies the converted WAVs of chosen sample rows into a new
// folder, named by their MPC names, beside programs that play them (one sample
// per pad) and each program's credits manifest.

#include <QString>
#include <QStringList>

#include <vector>

#include "sampler/precheck.h"
#include "sampler/programfile.h"
#include "sampler/programtrace.h"

class Catalogue;
class RunLog;
class RunProgress;

struct KitRow {
    SampleCredit credit;  // name = the row's MPC name; pad and layer set by the kit
    QString file;         // the row's File: its converted WAV
};

// The rows the sample table shows, in its order, from first to last. The walk
// moves the current row; it stands where it stood before when the walk ends.
std::vector<KitRow> shownSampleRows(Catalogue& catalogue);
// The rows of the given MPC names, in that order, by look-ups that move no row;
// a name no row has is listed on `out` and left out.
std::vector<KitRow> sampleRowsByMpc(Catalogue& catalogue, const QStringList& names, RunLog& out);

struct KitOptions {
    QString outDir;
    int bankSize = mpc::kDefaultBankSize;
    unsigned long long memoryBytes = mpc::kShippedMemory;
    // A program of the user's own whose pad settings every program keeps; empty:
    // a blank program as the sampler makes one.
    QString templateFile;
    mpc::NoteLayout notes = mpc::NoteLayout::Drums;
    // Kicks from pad 1 on, then snares, and so on in the order of the instrument
    // types, each in the rows' order; open and closed hi-hats share a mute group.
    bool byInstrument = false;
    // A converted file the sampler would refuse as it is (48 kHz, 24 bit, ...) is
    // converted with `programFolder`'s sox/sox into the kit instead of left out.
    bool convert = false;
    QString programFolder;
};

// The mute group that open and closed hi-hats share in a kit by instrument.
constexpr int kHiHatMuteGroup = 1;

// Refuses an out folder that exists and is not empty, and a template that is not
// a program (mpc::MpcError naming it), before anything is written. A row without
// an MPC name, with a name the sampler does not take, a second row of the same
// name, a row without a readable converted WAV the sampler takes as it is (or,
// with `convert`, one SoX cannot convert), or one too large for the memory, is
// listed and left out. The files are written one by one and the kit folder is
// written to the disk once at the end. Returns how many rows were left out;
// writes nothing when no row is left. Every line of what it wrote and left out
// goes to `out`. A cancelled `progress` stops the copying between two files: the
// program being filled is written with the pads copied so far, and the last line
// says how far it got.
int buildKit(Catalogue& catalogue, const std::vector<KitRow>& rows, const KitOptions& options, RunLog& out,
             RunProgress* progress = nullptr);

// The instrument codes (ShortCut) in the order a kit by instrument lays them out,
// and the codes of the open and closed hi-hats, as the catalogue names them.
QStringList kitInstrumentOrder(Catalogue& catalogue);
QStringList hiHatCodes(Catalogue& catalogue);
