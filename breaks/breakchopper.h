#pragma once

// Chopping a break into hits that stay catalogued: each hit becomes a new sample
// row of the break's song, its WAV written as the convert run writes one (16-bit,
// 44.1 kHz, normalised, <MPC>.wav in the sample type's folder of the target, with
// its waveform picture), and, on request, a kit of the hits: their WAVs, a program
// with hit 1 on pad 1 and so on, its credits manifest and a MIDI file that plays
// the break back from the pads.
//
// Safety: nothing is written for fewer than 2 hits or a break without a readable
// file; the hits' files are written first, then the rows are posted; when a post
// fails, the rows posted so far are deleted, a song BPM filled is emptied again
// and every file written is removed, so no row is left without its file and no
// file without its row.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "chop/breakanalysis.h"
#include "import/toolpool.h"
#include "sampler/mpc500.h"
#include "sampler/programfile.h"

class Catalogue;
class RunLog;

// The break to chop: a catalogued sample's converted file, or a file of its own.
struct BreakSource {
    QString file;
    std::optional<int> sampleId;  // the break's row; none for a file outside the catalogue
    QString title;                // the row's SampleTitle, or the file's base name
    int songId = 0;
    std::optional<int> sampleTypeId;
    std::optional<int> instrumentTypeId;
};

// The sample row of this Id (over every row, whatever the filter shows). throws
// ChopError when there is none, or when it has no converted file that exists.
BreakSource catalogueBreak(Catalogue& catalogue, int sampleId);
BreakSource fileBreak(const QString& file);

// The break's analysis: its audio read and chopped. throws ChopError.
chop::BreakAnalysis analyseBreakFile(const QString& file, const chop::ChopSettings& settings);

struct ChopRequest {
    BreakSource source;
    chop::BreakAnalysis analysis;
    // The new rows' sample type and instrument; the break's unless chosen otherwise.
    std::optional<int> sampleTypeId;
    std::optional<int> instrumentTypeId;
    QString targetDir;  // the convert run's target: the sample-type folders lie in it
    QString kitDir;     // a new folder for the kit; empty: no kit
    int bankSize = mpc::kDefaultBankSize;
    mpc::NoteLayout notes = mpc::NoteLayout::Drums;
};

struct ChopResult {
    QStringList names;     // the hits' MPC names (or, outside the catalogue, sampler names)
    QStringList files;     // the hits' converted WAVs (catalogued breaks only)
    std::vector<int> ids;  // the new rows
    bool bpmFilled = false;
    QString program;       // the kit's program file, when a kit was written
    QString midiFile;
};

class BreakChopper {
public:
    // programFolder ends in a separator: the converter and renderer lie in it.
    BreakChopper(Catalogue& catalogue, RunLog& log, QString programFolder);

    // Catalogues the hits (when the break is a catalogued sample) and writes the
    // kit (when a folder is given). throws ChopError, ToolError or the catalogue's
    // errors, having taken back what it wrote (see above).
    ChopResult chopBreak(const ChopRequest& request);

private:
    struct Written;
    QString typeFolder(const ChopRequest& request) const;
    ToolCall conversion(const QString& source, const chop::Hit& hit, const QString& target) const;
    ToolCall rendering(const QString& wav, const QString& picture) const;
    void runHitTools(const std::vector<std::vector<ToolCall>>& calls, const QStringList& targets);
    ChopResult catalogueHits(const ChopRequest& request);
    void writeKit(const ChopRequest& request, ChopResult& result);

    Catalogue& m_catalogue;
    RunLog& m_log;
    QString m_programFolder;
};

// "NAME 01", "NAME 02", ...: the titles of a break's hits.
QString hitTitle(const QString& breakTitle, int index);
// The BPM as the song's field takes it: one decimal, at most 6 characters.
QString bpmText(double bpm);
