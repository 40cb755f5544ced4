/*
 * Gathers sample rows from the catalogue and builds a kit folder from them: copies of each
 * converted WAV named by its MPC name, split into programs, each with a credits manifest.
 * shownSampleRows and sampleRowsByMpc both produce KitRow values whose credits
 * completeRecordFields has completed. buildKit filters those rows, has planKit split the survivors
 * into programs by bank size and memory, then copies the files and writes each program, logging
 * every row left out and every program written. The output folder must not exist yet or must be
 * empty.
 */
#include "reports/kitbuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>

#include "catalogue/catalogue.h"
#include "catalogue/dataset.h"
#include "mpcprogram/kitplan.h"
#include "mpcprogram/mpcerror.h"
#include "mpcprogram/programfile.h"
#include "mpcprogram/samplenames.h"
#include "mpcprogram/wavinfo.h"
#include "runlog/runlog.h"
#include "runlog/runprogress.h"

namespace {

// Copies the dataset's current record; text fields are trimmed and a null DiskID becomes -1.
KitRow rowOf(Dataset& samples)
{
    KitRow row;
    const auto text = [&](const char* field) { return samples.asString(QString::fromLatin1(field)).trimmed(); };
    row.credit.name = text("MPC");
    row.credit.found = true;
    row.credit.sampleTitle = text("SampleTitle");
    row.credit.songTitle = text("SongTitle");
    row.credit.diskTitle = text("DiskTitle");
    row.credit.artist = text("Artist");
    row.credit.diskId = samples.isNull(QStringLiteral("DiskID")) ? -1 : samples.asInteger(QStringLiteral("DiskID"));
    row.file = text("File");
    return row;
}

// Goes by way of QFile::encodeName, the byte form Qt uses for file names on this system.
std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Walks every record of SampleDbf from first to last, then puts the cursor back on the record it
// was on; a position of 0 or less is not restored. Credits are completed only after the walk and
// the restore.
std::vector<KitRow> shownSampleRows(Catalogue& catalogue)
{
    Dataset& samples = catalogue.SampleDbf;
    std::vector<KitRow> rows;
    const int before = samples.recNo();
    for (samples.first(); !samples.eof(); samples.next())
        rows.push_back(rowOf(samples));
    if (before > 0)
        samples.setRecNo(before);
    for (KitRow& row : rows)
        completeRecordFields(catalogue, row.credit);
    return rows;
}

// Looks each name up in the MPC field rather than moving the cursor. A name with no record is
// logged and skipped, so the result may be shorter than names; it keeps their order, and a
// repeated name gives a repeated row.
std::vector<KitRow> sampleRowsByMpc(Catalogue& catalogue, const QStringList& names, RunLog& out)
{
    Dataset& samples = catalogue.SampleDbf;
    std::vector<KitRow> rows;
    for (const QString& name : names) {
        const auto field = [&](const char* f) {
            return samples.lookup(QStringLiteral("MPC"), name, QString::fromLatin1(f)).toString().trimmed();
        };
        // A null MPC value from the lookup means no record has this name.
        if (samples.lookup(QStringLiteral("MPC"), name, QStringLiteral("MPC")).isNull()) {
            out.appendLine(QStringLiteral("could not find ") + name + QStringLiteral(" in database!"));
            continue;
        }
        KitRow row;
        row.credit.name = name;
        row.credit.found = true;
        row.credit.sampleTitle = field("SampleTitle");
        row.credit.songTitle = field("SongTitle");
        row.credit.diskTitle = field("DiskTitle");
        row.credit.artist = field("Artist");
        const QVariant disk = samples.lookup(QStringLiteral("MPC"), name, QStringLiteral("DiskID"));
        row.credit.diskId = disk.isNull() ? -1 : disk.toInt();
        row.file = field("File");
        completeRecordFields(catalogue, row.credit);
        rows.push_back(row);
    }
    return rows;
}

// Returns the number of rows left out, whether the kit is written, cancelled or empty. Throws
// MpcError when the output path is unusable or cannot be created, or when a copy fails.
int buildKit(Catalogue&, const std::vector<KitRow>& rows, const KitOptions& options, RunLog& out,
             RunProgress* progress)
{
    const QFileInfo outInfo(options.outDir);
    // Hidden and system entries count, so a folder holding only those is refused, as is a plain
    // file at the path.
    if (outInfo.exists() && (!outInfo.isDir() || !QDir(options.outDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                                               QDir::Hidden | QDir::System)))
        throw mpc::MpcError(options.outDir.toStdString() + ": exists and is not an empty folder; a kit goes into a "
                                                           "new folder");

    // Counts every row logged through leave, including those planKit finds too large.
    int leftOut = 0;
    const auto leave = [&](const QString& what, const QString& why) {
        out.appendLine(what + QStringLiteral(": ") + why + QStringLiteral("; left out"));
        ++leftOut;
    };
    // taken and samples grow together, so index i names the same row in both, and planKit's
    // indexes refer to both.
    std::vector<const KitRow*> taken;
    std::vector<mpc::KitSample> samples;
    std::set<std::string> names;  // without regard to case, as the card's file system
    for (const KitRow& row : rows) {
        const QString& name = row.credit.name;
        if (name.isEmpty()) {
            leave(QStringLiteral("Sample \"%1\"").arg(row.credit.sampleTitle), QStringLiteral("no MPC name"));
            continue;
        }
        const std::vector<std::string> nameFaults = mpc::nameFaults(name.toStdString());
        if (!nameFaults.empty()) {
            leave(name, fromStd(nameFaults.front()));
            continue;
        }
        // After "KICK1" has been taken, a row named "Kick1" is left out as a second row.
        if (!names.insert(mpc::asciiLower(name.toStdString())).second) {
            leave(name, QStringLiteral("a second row of this MPC name"));
            continue;
        }
        if (row.file.isEmpty()) {
            leave(name, QStringLiteral("no converted file (its File is empty)"));
            continue;
        }
        if (!QFileInfo(row.file).isFile()) {
            leave(name, QStringLiteral("its converted file %1 does not exist").arg(row.file));
            continue;
        }
        // The converted file must pass the same WAV rules as the folder check; only the first
        // fault is logged.
        const mpc::WavInfo info = mpc::readWavInfo(fsPath(row.file));
        const std::vector<std::string> faults = mpc::wavFaults(info);
        if (!faults.empty()) {
            leave(name, row.file + QStringLiteral(": ") + fromStd(faults.front()));
            continue;
        }
        taken.push_back(&row);
        // The audio byte count here is what planKit weighs against the memory.
        samples.push_back({name.toStdString(), info.audioBytes()});
    }

    std::set<std::string> programNames;
    // The program base name is the last component of the cleaned absolute output path, so
    // "kits/Funk/" gives "Funk"; acceptableName then fits it to the sampler's name rules against
    // an empty set of names already taken.
    const std::string base = mpc::acceptableName(
        QDir::cleanPath(outInfo.absoluteFilePath()).section('/', -1).toStdString(), programNames);
    const mpc::KitPlan plan = mpc::planKit(samples, options.bankSize, options.memoryBytes, base);
    for (int index : plan.tooLarge)
        leave(taken[std::size_t(index)]->credit.name,
              QStringLiteral("its audio data (%1 bytes) is more than the memory (%2 bytes)")
                  .arg(samples[std::size_t(index)].audioBytes)
                  .arg(options.memoryBytes));
    // Returns before mkpath, so an empty plan creates nothing on disk.
    if (plan.programs.empty()) {
        out.appendLine(QStringLiteral("No sample to build a kit of; nothing written"));
        return leftOut;
    }

    if (!QDir().mkpath(options.outDir))
        throw mpc::MpcError(options.outDir.toStdString() + ": the folder cannot be created");
    const QDir dir(options.outDir);
    // Progress counts only the rows planned into programs, not those too large.
    const int total = int(taken.size() - plan.tooLarge.size());
    int copied = 0;
    bool stopped = false;
    for (const mpc::KitProgramPlan& programPlan : plan.programs) {
        std::vector<std::string> padNames;
        std::vector<SampleCredit> credits;
        unsigned long long audioBytes = 0;  // of the pads copied
        for (int index : programPlan.samples) {
            const KitRow& row = *taken[std::size_t(index)];
            // Cancellation is checked before each copy; the program being filled keeps the pads
            // already copied.
            if (progress) {
                progress->step(copied, total, row.file.toStdString());
                stopped = progress->cancelled();
                if (stopped)
                    break;
            }
            // MPC names were checked unique without regard to case and the folder starts empty, so
            // each target name is new.
            const QString target = dir.filePath(row.credit.name + QStringLiteral(".wav"));
            if (!QFile::copy(row.file, target))
                throw mpc::MpcError(row.file.toStdString() + ": cannot be copied to " + target.toStdString());
            SampleCredit credit = row.credit;
            // Pads are numbered from 0 in copy order within each program, and all go on layer 0.
            credit.pad = int(padNames.size());
            credit.layer = 0;
            credits.push_back(credit);
            padNames.push_back(row.credit.name.toStdString());
            audioBytes += samples[std::size_t(index)].audioBytes;
            ++copied;
        }
        // A cancel before the first copy of a program writes no .pgm or manifest for it and ends
        // the loop.
        if (padNames.empty())
            break;
        const QString programName = fromStd(programPlan.name);
        mpc::kitProgram(padNames).writeFile(fsPath(dir.filePath(programName + QStringLiteral(".pgm"))));
        writeCreditsManifest(dir.filePath(programName + QStringLiteral(".credits.csv")), credits, options.bankSize);
        // With 12 pads and a bank size of 12, the line names padName(0, 12) to padName(11, 12).
        out.appendLine(QStringLiteral("%1.pgm: %2 samples on pads %3 to %4, %5 bytes of audio data; %1.credits.csv")
                           .arg(programName)
                           .arg(padNames.size())
                           .arg(fromStd(mpc::padName(0, options.bankSize)),
                                fromStd(mpc::padName(int(padNames.size()) - 1, options.bankSize)))
                           .arg(audioBytes));
        if (stopped)
            break;
    }
    // After a stop, the stopped line replaces the kit summary; the programs already written stay
    // on disk.
    if (stopped) {
        out.appendLine(runStoppedLine(copied, total));
        return leftOut;
    }
    out.appendLine(QStringLiteral("Kit written to %1: %2 samples in %3 programs%4")
                       .arg(options.outDir)
                       .arg(taken.size() - plan.tooLarge.size())
                       .arg(plan.programs.size())
                       .arg(leftOut > 0 ? QStringLiteral(", %1 rows left out").arg(leftOut) : QString()));
    return leftOut;
}
