#pragma once

// Tracing an MPC program file (.pgm) pad by pad back to the catalogue, and the
// credits of its samples: per source record, the songs and the pads that use it.

#include <QString>

#include <vector>

#include "reports/preparedreport.h"

class Catalogue;
class Dataset;
class RunLog;

namespace mpc {
class ProgramFile;
}

// Whether the program report's text names a program file rather than a folder.
bool isProgramFile(const QString& path);

// Appends "Reporting: " + programFile, then one line per used slot in pad order:
// "Pad A01 (1) layer 1: " + the folder report's line for the slot's name, with
// "   (no WAV beside the program)" where neither NAME.wav nor NAME.WAV is in the
// program's folder. A file that is not a program raises mpc::MpcError naming it.
void runProgramFileReport(Dataset& samples, const QString& programFile, int bankSize, RunLog& out);

// The program report of the Tools page and of the headless program: a program
// file when the text names one, otherwise the folder report, unchanged.
void runProgramReportFor(Dataset& samples, const QString& folderOrProgram, int bankSize, RunLog& out);

// One used slot and where its sample comes from (empty texts when the catalogue
// has no sample of that MPC name).
struct SampleCredit {
    int pad = 0;    // 0-based
    int layer = 0;  // 0-based
    QString name;   // the slot's sample name, an MPC name when it is catalogued
    bool found = false;
    QString sampleTitle;
    QString songTitle;
    QString diskTitle;
    QString artist;
    QString year;
    QString recordType;
    int diskId = -1;  // -1: none
};

// The credits of every used slot, in pad order, by look-ups that move no row
// (they see the rows the tables' filters admit).
std::vector<SampleCredit> programCredits(Catalogue& catalogue, const mpc::ProgramFile& program);
// The record fields (year, record type) of a credit whose sample fields are set.
void completeRecordFields(Catalogue& catalogue, SampleCredit& credit);

// The credits sheet: a title naming the program, then one line per slot grouped
// by source record and song, the record's artist, year and type on its first line.
PreparedReport prepareCreditsSheet(const QString& programName, const std::vector<SampleCredit>& credits,
                                   int bankSize, const QDate& date = QDate::currentDate());

// The manifest "<program>.credits.csv": pad, layer, sample, MPC code, record,
// artist, song, year; UTF-8, a header line, fields quoted where needed. A file
// that cannot be written raises ReportError. Not synced: the kit that writes it
// syncs its folder once at the end.
void writeCreditsManifest(const QString& fileName, const std::vector<SampleCredit>& credits, int bankSize);
