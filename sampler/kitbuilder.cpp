/*
 * Gathers sample rows from the catalogue and turns them into a kit folder for the sampler. Rows
 * come either from a walk over the shown sample table or from look-ups by MPC name, and both end
 * with completeRecordFields on each credit. buildKit filters the rows into `taken`, optionally
 * orders them by instrument, and passes their audio sizes to mpc::planKit. It then copies or
 * SoX-converts each file, writes one program and one credits manifest per planned program, and
 * syncs the folder once. `taken` holds pointers into the caller's rows, and the plan's indexes
 * point into `taken` and `samples`, which share one order.
 */
#include "sampler/kitbuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "catalogue/catalogue.h"
#include "catalogue/dataset.h"
#include "catalogue/fspath.h"
#include "import/toolrunner.h"
#include "sampler/foldersync.h"
#include "sampler/kitplan.h"
#include "sampler/mpcerror.h"
#include "sampler/programfile.h"
#include "sampler/samplenames.h"
#include "sampler/wavinfo.h"
#include "runlog/runlog.h"
#include "runlog/runprogress.h"

namespace {

// Reads the table's current row; `found` is true because the row exists, and a null DiskID becomes
// -1, the same value sampleRowsByMpc uses.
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

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::vector<KitRow> shownSampleRows(Catalogue& catalogue)
{
    Dataset& samples = catalogue.SampleDbf;
    std::vector<KitRow> rows;
    // A record number of 0 or below is not restored, so the table then stays where the walk ended,
    // at eof.
    const int before = samples.recNo();
    for (samples.first(); !samples.eof(); samples.next())
        rows.push_back(rowOf(samples));
    if (before > 0)
        samples.setRecNo(before);
    // The credits are completed only after the table's position has been restored.
    for (KitRow& row : rows)
        completeRecordFields(catalogue, row.credit);
    return rows;
}

std::vector<KitRow> sampleRowsByMpc(Catalogue& catalogue, const QStringList& names, RunLog& out)
{
    Dataset& samples = catalogue.SampleDbf;
    std::vector<KitRow> rows;
    for (const QString& name : names) {
        const auto field = [&](const char* f) {
            return samples.lookup(QStringLiteral("MPC"), name, QString::fromLatin1(f)).toString().trimmed();
        };
        // A null MPC from the look-up means no row has this name. A name given twice yields two
        // rows, and buildKit later leaves the second one out.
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

namespace {

// The instrument types in the order of the filter panel's instrument list.
const char* const kInstrumentTypesInKitOrder[] = {
    "Kick", "Snare", "Closed HiHat", "Open HiHat", "Tom",     "Crash",       "Cowbell",    "Drumloop",
    "Guitar", "Bass", "Keyboard",    "Violin",     "Trumpet", "Spoken word", "Percussion", "Effects"};

// Empty when the type has no row, because a null QVariant converts to an empty string.
QString shortCutOf(Catalogue& catalogue, const char* type)
{
    return catalogue.InstrumentTypeDbf.lookup(QStringLiteral("Type"), QString::fromLatin1(type), QStringLiteral("ShortCut"))
        .toString()
        .trimmed();
}

// A row's file for the sampler: taken as it is, or converted with SoX into the kit.
struct KitFile {
    // Points into the rows passed to buildKit, so those rows must outlive the KitFile.
    const KitRow* row;
    bool convert = false;
    mpc::WavInfo info;
};

// Estimates the size of SoX's output, which is 44100 Hz, 16 bit and at most 2 channels, with
// frames rounded up. For example, 48000 stereo frames at 48000 Hz give 44100 frames, and 44100 × 2
// × 2 = 176400 bytes. A sample rate of 0 gives 0 bytes.
uint64_t audioBytesAfterConversion(const mpc::WavInfo& info)
{
    constexpr uint64_t kRate = 44100;
    const uint64_t frames = info.sampleRate > 0 ? (uint64_t(info.frames) * kRate + uint64_t(info.sampleRate) - 1) /
                                                      uint64_t(info.sampleRate)
                                                : 0;
    return frames * uint64_t(std::min(info.channels, 2)) * 2;
}

}  // namespace

QStringList kitInstrumentOrder(Catalogue& catalogue)
{
    QStringList codes;
    // Types without a ShortCut are skipped, and a code that two types share is listed only once.
    for (const char* type : kInstrumentTypesInKitOrder) {
        const QString code = shortCutOf(catalogue, type);
        if (!code.isEmpty() && !codes.contains(code))
            codes << code;
    }
    return codes;
}

// Empty codes are skipped; duplicate codes are not removed.
QStringList hiHatCodes(Catalogue& catalogue)
{
    QStringList codes;
    for (const char* type : {"Closed HiHat", "Open HiHat"}) {
        const QString code = shortCutOf(catalogue, type);
        if (!code.isEmpty())
            codes << code;
    }
    return codes;
}

int buildKit(Catalogue& catalogue, const std::vector<KitRow>& rows, const KitOptions& options, RunLog& out,
             RunProgress* progress)
{
    // A path that does not exist passes this check and is created later. Hidden and system entries
    // count toward "not empty".
    const QFileInfo outInfo(options.outDir);
    if (outInfo.exists() && (!outInfo.isDir() || !QDir(options.outDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                                               QDir::Hidden | QDir::System)))
        throw mpc::MpcError(options.outDir.toStdString() + ": exists and is not an empty folder; a kit goes into a "
                                                           "new folder");
    std::optional<mpc::ProgramFile> pattern;
    // The template is read before any row is examined, so a bad template fails before anything is
    // written.
    if (!options.templateFile.isEmpty())
        pattern = mpc::ProgramFile::readFile(toFsPath(options.templateFile));

    int leftOut = 0;
    // Logs "what: why; left out" and counts the row toward the return value.
    const auto leave = [&](const QString& what, const QString& why) {
        out.appendLine(what + QStringLiteral(": ") + why + QStringLiteral("; left out"));
        ++leftOut;
    };
    std::vector<KitFile> taken;
    std::set<std::string> names;  // without regard to case, as the card's file system
    for (const KitRow& row : rows) {
        const QString& name = row.credit.name;
        // The checks run in this order. Because the duplicate check comes before the file checks,
        // the first row of a name blocks later rows of that name even if that first row is later
        // left out for its file.
        if (name.isEmpty()) {
            leave(QStringLiteral("Sample \"%1\"").arg(row.credit.sampleTitle), QStringLiteral("no MPC name"));
            continue;
        }
        const std::vector<std::string> nameFaults = mpc::nameFaults(name.toStdString());
        if (!nameFaults.empty()) {
            leave(name, fromStd(nameFaults.front()));
            continue;
        }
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
        KitFile file{&row, false, mpc::readWavInfo(toFsPath(row.file))};
        const std::vector<std::string> faults = mpc::wavFaults(file.info);
        // With `convert`, a file whose header was read but has faults is kept and marked for
        // conversion. A header that could not be read (non-empty info.error) is always left out.
        if (!faults.empty() && (!options.convert || !file.info.error.empty())) {
            leave(name, row.file + QStringLiteral(": ") + fromStd(faults.front()));
            continue;
        }
        file.convert = !faults.empty();
        taken.push_back(std::move(file));
    }

    if (options.byInstrument) {
        const QStringList order = kitInstrumentOrder(catalogue);
        // The rank is the position of the name's first two characters in the instrument order;
        // names with no matching code rank last. stable_sort keeps the rows' order within each
        // rank.
        const auto rank = [&](const KitFile& file) {
            const qsizetype at = order.indexOf(file.row->credit.name.left(2));
            return at < 0 ? order.size() : at;
        };
        std::stable_sort(taken.begin(), taken.end(),
                         [&](const KitFile& a, const KitFile& b) { return rank(a) < rank(b); });
    }
    // Built in the same order as `taken`, so one index serves both vectors and the plan. Files
    // that will be converted are sized by their estimated output.
    std::vector<mpc::KitSample> samples;
    for (const KitFile& file : taken)
        samples.push_back({file.row->credit.name.toStdString(),
                           file.convert ? audioBytesAfterConversion(file.info) : file.info.audioBytes()});

    std::set<std::string> programNames;
    // The programs' base name comes from the out folder's last path component; for example,
    // "/x/MyKit/" gives "MyKit".
    const std::string base = mpc::acceptableName(
        QDir::cleanPath(outInfo.absoluteFilePath()).section('/', -1).toStdString(), programNames);
    const mpc::KitPlan plan = mpc::planKit(samples, options.bankSize, options.memoryBytes, base);
    for (int index : plan.tooLarge)
        leave(taken[std::size_t(index)].row->credit.name,
              QStringLiteral("its audio data (%1 bytes) is more than the memory (%2 bytes)")
                  .arg(samples[std::size_t(index)].audioBytes)
                  .arg(options.memoryBytes));
    // Returns before the folder is created, so nothing at all is written.
    if (plan.programs.empty()) {
        out.appendLine(QStringLiteral("No sample to build a kit of; nothing written"));
        return leftOut;
    }

    if (!QDir().mkpath(options.outDir))
        throw mpc::MpcError(options.outDir.toStdString() + ": the folder cannot be created");
    const QDir dir(options.outDir);
    const QStringList hats = options.byInstrument ? hiHatCodes(catalogue) : QStringList();
    const QString sox = options.convert ? soxProgram(options.programFolder) : QString();
    // The total excludes samples that are too large but includes files whose conversion may still
    // fail.
    const int total = int(taken.size() - plan.tooLarge.size());
    int done = 0;
    bool stopped = false;
    int written = 0;
    int programsWritten = 0;
    for (const mpc::KitProgramPlan& programPlan : plan.programs) {
        std::vector<std::string> padNames;
        std::vector<SampleCredit> credits;
        std::vector<int> muteGroups;
        unsigned long long audioBytes = 0;  // of the pads written
        for (int index : programPlan.samples) {
            const KitFile& file = taken[std::size_t(index)];
            const KitRow& row = *file.row;
            // The check runs before each file, so a stop never leaves a file half written. The
            // break ends only this program's loop; the pads filled so far are written below.
            if (progress) {
                progress->step(done, total, row.file.toStdString());
                stopped = progress->cancelled();
                if (stopped)
                    break;
            }
            // Counted before the copy, so a failed conversion still counts as done in the progress
            // figures.
            ++done;
            const QString target = dir.filePath(row.credit.name + QStringLiteral(".wav"));
            if (file.convert) {
                // These SoX arguments match the size estimate from audioBytesAfterConversion:
                // 16-bit signed, 44100 Hz, at most 2 channels.
                const ToolResult result =
                    runTool(sox, {toolFileArgument(row.file), QStringLiteral("-b"), QStringLiteral("16"),
                                  QStringLiteral("-e"), QStringLiteral("signed-integer"), toolFileArgument(target),
                                  QStringLiteral("rate"), QStringLiteral("44100"), QStringLiteral("channels"),
                                  QString::number(std::min(file.info.channels, 2))});
                // The partial output is removed and the row is left out. padNames does not grow,
                // so the next sample takes this pad and no gap is left.
                if (result.failed()) {
                    QFile::remove(target);
                    leave(row.credit.name, row.file + QStringLiteral(": ") + toolFailureLine(sox, result));
                    continue;
                }
                out.appendLine(row.credit.name + QStringLiteral(": converted with sox (") +
                               fromStd(mpc::wavFaults(file.info).front()) + QStringLiteral(")"));
            } else {
                // No sync per file: the folder is written to the disk once at the end.
                std::error_code error;
                // A failed copy aborts the whole run with MpcError instead of leaving the row out;
                // files already written stay in the folder and are not synced.
                if (!std::filesystem::copy_file(toFsPath(row.file), toFsPath(target), error))
                    throw mpc::MpcError(row.file.toStdString() + ": cannot be copied to " + target.toStdString() +
                                        (error ? ": " + error.message() : std::string()));
            }
            SampleCredit credit = row.credit;
            // The pad is the count of pads already filled in this program, which matches the index
            // of this name in padNames.
            credit.pad = int(padNames.size());
            credit.layer = 0;
            credits.push_back(credit);
            padNames.push_back(row.credit.name.toStdString());
            muteGroups.push_back(hats.contains(row.credit.name.left(2)) ? kHiHatMuteGroup : 0);
            // Uses the planned size, so for a converted file this is the estimate rather than the
            // real output size.
            audioBytes += samples[std::size_t(index)].audioBytes;
        }
        // A program whose conversions all failed, or that was stopped before its first file, gets
        // no .pgm and no manifest.
        if (padNames.empty()) {
            if (stopped)
                break;
            continue;
        }
        const QString programName = fromStd(programPlan.name);
        const mpc::KitProgramOptions programOptions{options.notes, pattern ? &*pattern : nullptr, muteGroups};
        mpc::kitProgram(padNames, programOptions).writeFile(toFsPath(dir.filePath(programName + QStringLiteral(".pgm"))));
        writeCreditsManifest(dir.filePath(programName + QStringLiteral(".credits.csv")), credits, options.bankSize);
        written += int(padNames.size());
        ++programsWritten;
        out.appendLine(QStringLiteral("%1.pgm: %2 samples on pads %3 to %4, %5 bytes of audio data; %1.credits.csv")
                           .arg(programName)
                           .arg(padNames.size())
                           .arg(fromStd(mpc::padName(0, options.bankSize)),
                                fromStd(mpc::padName(int(padNames.size()) - 1, options.bankSize)))
                           .arg(audioBytes));
        if (stopped)
            break;
    }
    // Runs after a stop as well, so the files copied so far are written to the disk.
    mpc::syncFolder(toFsPath(options.outDir));
    if (stopped) {
        out.appendLine(runStoppedLine(done, total));
        return leftOut;
    }
    // The left-out part appears only when rows were left out, for example ", 2 rows left out".
    out.appendLine(QStringLiteral("Kit written to %1: %2 samples in %3 programs%4")
                       .arg(options.outDir)
                       .arg(written)
                       .arg(programsWritten)
                       .arg(leftOut > 0 ? QStringLiteral(", %1 rows left out").arg(leftOut) : QString()));
    return leftOut;
}
