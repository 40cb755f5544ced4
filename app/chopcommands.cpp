/*
 * Parses the chop command line into a ChopLine, then takes the break either from the catalogue by
 * sample id or from a loose WAV file, analyses it, and either prints its tempo and hits or hands a
 * ChopRequest to BreakChopper. parse rejects a bad line before anything is opened, and
 * runChopCommand turns that rejection into the usage error. Any exception after that goes through
 * reportError. For a catalogued break with at least two hits, the data folder is saved before
 * chopBreak runs.
 */
#include "app/chopcommands.h"

#include <QTextStream>

#include <exception>
#include <optional>

#include "app/commandtable.h"
#include "app/reportcommands.h"
#include "breaks/breakchopper.h"
#include "browse/postrules.h"
#include "backup/backuparchive.h"
#include "catalogue/catalogue.h"
#include "catalogue/programfolder.h"
#include "catalogue/settingsfile.h"
#include "import/folderchoice.h"
#include "runlog/runlog.h"

namespace {

// The parsed chop line. After parse succeeds, exactly one of file and sampleId is set. bank and
// notes keep their defaults when their options are absent.
struct ChopLine {
    std::optional<QString> file;
    std::optional<int> sampleId;
    chop::ChopSettings settings;
    bool list = false;
    QString out;
    std::optional<QString> target;
    int bank = mpc::kDefaultBankSize;
    mpc::NoteLayout notes = mpc::NoteLayout::Drums;
};

// Takes args by value because takeBankOption removes "--bank VALUE" from it. Each option is taken
// at most once: a repeat fails its guard and falls to the final else. For example, "--slices 4
// --slices 8" returns nullopt.
std::optional<ChopLine> parse(QStringList args)
{
    ChopLine line;
    line.bank = takeBankOption(args);
    // takeBankOption gives 0 for a missing, unreadable, unsupported or repeated bank value.
    if (line.bank == 0)
        return std::nullopt;
    bool slices = false, sensitivity = false, notes = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Guards the args[++i] reads below, so an option at the very end of the line is rejected.
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--list")) {
            line.list = true;
        } else if (arg == QLatin1String("--sample") && hasValue && !line.sampleId) {
            line.sampleId = args[++i].toInt(&ok);
        } else if (arg == QLatin1String("--slices") && hasValue && !slices) {
            slices = true;
            line.settings.slices = args[++i].toInt(&ok);
            // Slice counts outside kMinSlices..kMaxSlices are refused here, not left for the
            // analysis.
            ok = ok && line.settings.slices >= chop::kMinSlices && line.settings.slices <= chop::kMaxSlices;
        } else if (arg == QLatin1String("--sensitivity") && hasValue && !sensitivity) {
            sensitivity = true;
            line.settings.sensitivity = args[++i].toDouble(&ok);
            ok = ok && line.settings.sensitivity >= 0 && line.settings.sensitivity <= 1;
        } else if (arg == QLatin1String("--out") && hasValue && line.out.isEmpty()) {
            line.out = args[++i];
            ok = !line.out.isEmpty();
        } else if (arg == QLatin1String("--target") && hasValue && !line.target) {
            line.target = args[++i];
        } else if (arg == QLatin1String("--notes") && hasValue && !notes) {
            notes = true;
            const QString value = args[++i];
            // Any word other than drums or chromatic fails. The Drums layout set on the next line
            // is then never used, because parse returns nullopt.
            ok = value == QLatin1String("drums") || value == QLatin1String("chromatic");
            line.notes = value == QLatin1String("chromatic") ? mpc::NoteLayout::Chromatic : mpc::NoteLayout::Drums;
        } else if (!arg.startsWith(QLatin1String("--")) && !line.file) {
            line.file = arg;
        } else {
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    // One break; the two ways of cutting exclude each other; a file outside the
    // catalogue only lists or makes a kit.
    if (line.file.has_value() == line.sampleId.has_value() || (slices && sensitivity))
        return std::nullopt;
    // With --sample, neither --list nor --out is needed, because the hits are catalogued.
    if (line.file && !line.list && line.out.isEmpty())
        return std::nullopt;
    return line;
}

}  // namespace

int runChopCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    const std::optional<ChopLine> line = parse(args);
    if (!line) {
        return cli::usageError(err, QStringLiteral("chop"));
    }
    try {
        Catalogue catalogue;
        std::optional<PostRules> rules;
        BreakSource source;
        // The catalogue path opens the catalogue, which throws when it is missing, and binds the
        // post rules before the break is fetched. rules sits in an optional so that it stays alive
        // for the whole try block.
        if (line->sampleId) {
            cli::openCatalogue(catalogue);
            rules.emplace(catalogue);
            rules->bind();
            source = catalogueBreak(catalogue, *line->sampleId);
        } else {
            source = fileBreak(*line->file);
        }
        // The analysis runs before any writing, so --list can print its result and return having
        // written nothing.
        const chop::BreakAnalysis analysis = analyseBreakFile(source.file, line->settings);
        if (line->list) {
            out << "tempo " << QString::number(analysis.bpm, 'f', 1) << '\n';
            for (std::size_t i = 0; i < analysis.hits.size(); ++i) {
                const chop::Hit& hit = analysis.hits[i];
                // Positions are in samples and are printed as seconds. For example, a start of
                // 22050 at 44100 Hz prints 0.500.
                out << "hit " << (i + 1) << ' ' << QString::number(double(hit.start) / analysis.sampleRate, 'f', 3)
                    << ' ' << QString::number(double(hit.length) / analysis.sampleRate, 'f', 3) << '\n';
            }
            out.flush();
            return 0;
        }

        ChopRequest request;
        request.source = source;
        request.analysis = analysis;
        request.kitDir = line->out;
        request.bankSize = line->bank;
        request.notes = line->notes;
        if (line->sampleId) {
            SettingsFile settings;
            settings.load();
            // An explicit --target wins. Otherwise the target folder stored in the settings file
            // is used.
            request.targetDir = line->target.value_or(storedTargetDir(settings, programFolder()));
            // The backup is taken only when the analysis found at least two hits. It is taken
            // before chopBreak changes the tables, so an exception from saveData reaches the catch
            // below before anything is chopped.
            if (analysis.hits.size() >= 2)
                saveData(Catalogue::dataDirectory(), programFolder());  // as every command that changes the tables
        }
        StreamRunLog log(out);
        BreakChopper chopper(catalogue, log, programFolder());
        const ChopResult result = chopper.chopBreak(request);
        // Only a catalogued break gets the summary line. A loose file's kit is reported by the
        // chopper's own log.
        if (line->sampleId)
            log.appendLine(QStringLiteral("%1 hits of \"%2\" catalogued%3")
                               .arg(result.ids.size())
                               .arg(source.title)
                               .arg(result.bpmFilled ? QStringLiteral("; the song's BPM set to ") + bpmText(analysis.bpm)
                                                     : QString()));
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        return cli::reportError(QStringLiteral("chop"), QString::fromUtf8(e.what()), out, err);
    }
}
