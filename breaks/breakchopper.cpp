/*
 * Chops a break recording into hits, then files them in the catalogue and optionally builds a kit
 * with a MIDI file. chopBreak first checks everything that would make the chop pointless: fewer
 * than two hits, a kit folder that is not new, or too many hits for one program. For a catalogue
 * sample, catalogueHits converts each hit in parallel under a temporary name. It gives an untimed
 * song the break's tempo and appends one sample row per hit, whose post yields an MPC name. It
 * then renames the files to that name and stores the path. If any step fails, the rows, the filled
 * tempo and the files are taken back. writeKit runs afterwards on those names, or on hits
 * converted into a scratch folder for a plain file. It builds the kit, reads its program back, and
 * writes one note per hit on that hit's pad.
 */
#include "breaks/breakchopper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <set>

#include "catalogue/catalogue.h"
#include "catalogue/dataset.h"
#include "catalogue/fspath.h"
#include "catalogue/programfolder.h"
#include "chop/audio.h"
#include "chop/choperror.h"
#include "chop/midifile.h"
#include "import/importerror.h"
#include "import/sampleimport.h"
#include "import/toolpool.h"
#include "import/toolrunner.h"
#include "sampler/samplenames.h"
#include "sampler/kitbuilder.h"
#include "runlog/runlog.h"

namespace {

// The key field for every look-up and locate in this file.
const QString kId = QStringLiteral("Id");

chop::ChopError chopError(const QString& message) { return chop::ChopError(message.toStdString()); }

// A null field becomes nullopt, so a blank type stays distinct from type 0. Any other value goes
// through toInt.
std::optional<int> optionalInteger(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toInt();
}

// A kit of a break plays from one program, so its MIDI file drives one program.
int padsOfOneProgram(int bankSize) { return 4 * bankSize; }

}  // namespace

// What a chop has written so far, to take back when a later step fails.
struct BreakChopper::Written {
    QStringList files;   // WAVs and pictures
    // The Ids of the sample rows appended so far, each removed again if the chop fails.
    std::vector<int> ids;
    // Set only when this chop filled an empty song tempo, so the undo clears nothing that was
    // typed by hand.
    bool songBpmFilled = false;
};

// The index counts from zero but shows from one, padded to two digits: "Amen" with index 0 gives
// "Amen 01", and index 11 gives "Amen 12".
QString hitTitle(const QString& breakTitle, int index)
{
    return breakTitle + QStringLiteral(" %1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

// One decimal, then at most six characters: 93.456 gives "93.5".
QString bpmText(double bpm)
{
    return QString::number(bpm, 'f', 1).left(6);
}

// Reads the sample's fields through look-ups on Id, and a null Id means there is no such row. A
// missing SongID reads as 0. The function throws before anything is written when File is blank or
// names no existing file.
BreakSource catalogueBreak(Catalogue& catalogue, int sampleId)
{
    const Dataset& samples = catalogue.SampleDbf;
    const auto field = [&](const char* name) { return samples.lookup(kId, sampleId, QString::fromLatin1(name)); };
    if (field("Id").isNull())
        throw chopError(QStringLiteral("There is no sample with the Id %1").arg(sampleId));
    BreakSource source;
    source.sampleId = sampleId;
    source.title = field("SampleTitle").toString().trimmed();
    source.file = field("File").toString().trimmed();
    source.songId = field("SongID").toInt();
    source.sampleTypeId = optionalInteger(field("SampleTypeID"));
    source.instrumentTypeId = optionalInteger(field("InstrumentTypeID"));
    if (source.file.isEmpty())
        throw chopError(QStringLiteral("The sample \"%1\" (Id %2) has no converted file: convert it first; nothing "
                                       "written")
                            .arg(source.title)
                            .arg(sampleId));
    if (!QFileInfo(source.file).isFile())
        throw chopError(QStringLiteral("The converted file %1 of the sample \"%2\" (Id %3) does not exist; nothing "
                                       "written")
                            .arg(source.file, source.title)
                            .arg(sampleId));
    return source;
}

// Only the title and file are set; with no sampleId, chopBreak skips the catalogue and can only
// write a kit. The title drops just the last extension: "/x/amen.loop.wav" gives "amen.loop".
BreakSource fileBreak(const QString& file)
{
    if (!QFileInfo(file).isFile())
        throw chopError(QStringLiteral("%1 does not exist").arg(file));
    BreakSource source;
    source.file = file;
    source.title = QFileInfo(file).completeBaseName();
    return source;
}

chop::BreakAnalysis analyseBreakFile(const QString& file, const chop::ChopSettings& settings)
{
    return chop::analyseBreak(chop::readAudio(toFsPath(file)), settings);
}

BreakChopper::BreakChopper(Catalogue& catalogue, RunLog& log, QString programFolder)
    : m_catalogue(catalogue), m_log(log), m_programFolder(std::move(programFolder))
{
}

QString BreakChopper::typeFolder(const ChopRequest& request) const
{
    // A type given in the request wins over the source's type. With neither, the target folder
    // itself is used. Otherwise the result is a subfolder named after the trimmed Type, with
    // native separators. An Id that is not in the table throws.
    const std::optional<int> typeId = request.sampleTypeId ? request.sampleTypeId : request.source.sampleTypeId;
    QString folder = QDir::toNativeSeparators(request.targetDir);
    if (!typeId)
        return folder;
    const QVariant type = m_catalogue.SampleTypeDbf.lookup(kId, *typeId, QStringLiteral("Type"));
    if (type.isNull())
        throw chopError(QStringLiteral("The sample type %1 is not in sampletype.dbf (or has no Type)").arg(*typeId));
    return withTrailingSeparator(folder) + type.toString().trimmed();
}

// As the convert run converts a file, the hit's frames alone: normalised, 16-bit, 44.1 kHz.
ToolCall BreakChopper::conversion(const QString& source, const chop::Hit& hit, const QString& target) const
{
    // trim takes the hit's start and length as frame counts, marked by the s suffix, so a hit at
    // frame 44100 that is 22050 frames long passes "44100s" and "22050s". --norm applies to the
    // input; -b 16, trim and rate apply to the output.
    const std::vector<ToolArgument> arguments = {
        ToolArgument::option(QStringLiteral("--norm")),
        ToolArgument::file(source),
        ToolArgument::option(QStringLiteral("-b")),
        ToolArgument::option(QStringLiteral("16")),
        ToolArgument::file(target),
        ToolArgument::option(QStringLiteral("trim")),
        ToolArgument::option(QStringLiteral("%1s").arg(hit.start)),
        ToolArgument::option(QStringLiteral("%1s").arg(hit.length)),
        ToolArgument::option(QStringLiteral("rate")),
        ToolArgument::option(QStringLiteral("44100")),
    };
    return {soxProgram(m_programFolder), toolArguments(arguments)};
}

ToolCall BreakChopper::rendering(const QString& wav, const QString& picture) const
{
    return {waveformProgram(m_programFolder), toolArguments({ToolArgument::file(wav), ToolArgument::file(picture)})};
}

// Runs each hit's calls (its conversion, then perhaps its picture), the hits side
// by side on the cores. A conversion that fails or writes nothing raises ToolError;
// a picture that cannot be rendered is logged and the hit goes on without it, as
// in the convert run.
void BreakChopper::runHitTools(const std::vector<std::vector<ToolCall>>& calls, const QStringList& targets)
{
    // The loop waits for a free slot before starting each hit, so no more than jobs() hits run at
    // once. Results are checked only after every hit has finished, so a failure leaves the other
    // hits' files in place for the caller to remove.
    ToolPool pool(SampleImport::defaultJobs());
    std::vector<std::shared_ptr<ToolJob>> jobs;
    for (const std::vector<ToolCall>& hitCalls : calls) {
        while (pool.running() >= pool.jobs())
            pool.waitForProgress();
        jobs.push_back(pool.start(hitCalls));
    }
    pool.waitForAll();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Result 0 is always the conversion; the later results are optional calls, such as the
        // picture, that are only logged.
        const ToolResult converted = jobs[i]->result(0);
        if (converted.failed() || !QFileInfo(targets[qsizetype(i)]).isFile())
            throw ToolError(QStringLiteral("%1 was not written: %2")
                                .arg(targets[qsizetype(i)],
                                     converted.failed() ? toolFailureLine(calls[i][0].program, converted)
                                                        : QStringLiteral("the converter wrote nothing")));
        for (std::size_t k = 1; k < calls[i].size(); ++k) {
            const ToolResult result = jobs[i]->result(k);
            if (result.failed())
                m_log.appendLine(toolFailureLine(calls[i][k].program, result));
        }
    }
}

ChopResult BreakChopper::chopBreak(const ChopRequest& request)
{
    const std::vector<chop::Hit>& hits = request.analysis.hits;
    // Every check here happens before any file or row is written.
    if (hits.size() < 2)
        throw chopError(QStringLiteral("%1: %2 found; a break is chopped into 2 hits or more; nothing written")
                            .arg(request.source.file,
                                 hits.empty() ? QStringLiteral("no hit") : QStringLiteral("one hit")));
    if (!request.kitDir.isEmpty()) {
        const QFileInfo kit(request.kitDir);
        // Hidden and system entries count as well, so a folder holding only hidden files is
        // refused.
        if (kit.exists() && (!kit.isDir() || !QDir(request.kitDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                                           QDir::Hidden | QDir::System)))
            throw chopError(QStringLiteral("%1: exists and is not an empty folder; a kit goes into a new folder; "
                                           "nothing written")
                                .arg(request.kitDir));
        // With a bank size of 16, at most 64 hits fit.
        if (int(hits.size()) > padsOfOneProgram(request.bankSize))
            throw chopError(QStringLiteral("%1 hits: a kit of a break plays from one program of %2 pads (4 banks of "
                                           "%3); choose fewer hits; nothing written")
                                .arg(hits.size())
                                .arg(padsOfOneProgram(request.bankSize))
                                .arg(request.bankSize));
    }
    ChopResult result;
    // A file source gets no rows, and without a kit folder it returns an empty result.
    if (request.source.sampleId)
        result = catalogueHits(request);
    // The kit comes after the rows because it finds them by the MPC names that catalogueHits put
    // in result.
    if (!request.kitDir.isEmpty())
        writeKit(request, result);
    return result;
}

ChopResult BreakChopper::catalogueHits(const ChopRequest& request)
{
    Dataset& samples = m_catalogue.SampleDbf;
    Dataset& songs = m_catalogue.SongDbf;
    const BreakSource& source = request.source;
    const std::vector<chop::Hit>& hits = request.analysis.hits;
    const QString folder = typeFolder(request);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        QDir().mkdir(folder);  // one level, as the convert run makes it
    const QString prefix = withTrailingSeparator(folder);
    // The process Id keeps two runs apart: process 4321 names hit 3 ".chop-4321-3.wav".
    const QString stem = QStringLiteral(".chop-%1-").arg(QCoreApplication::applicationPid());

    Written written;
    ChopResult result;
    try {
        // The files first, under names of their own: the rows' MPC names are not known yet.
        QStringList temporary;
        std::vector<std::vector<ToolCall>> calls;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const QString name = stem + QString::number(i) + QStringLiteral(".wav");
            temporary << prefix + name;
            // The temporary WAV and its picture are listed before any tool runs, so the undo also
            // removes whatever a failed run left behind.
            written.files << prefix + name << picturePath(name);
            calls.push_back({conversion(source.file, hits[i], prefix + name), rendering(prefix + name, picturePath(name))});
        }
        runHitTools(calls, temporary);
        // A song without a tempo takes the break's; one typed is never changed.
        if (request.analysis.bpm > 0 && songs.locate(kId, source.songId) &&
            songs.asString(QStringLiteral("BPM")).trimmed().isEmpty()) {
            songs.edit();
            songs.setAsString(QStringLiteral("BPM"), bpmText(request.analysis.bpm));
            // Set before the post, so a post that throws is still undone.
            written.songBpmFilled = true;
            songs.post();
            result.bpmFilled = true;
        }
        const std::optional<int> typeId = request.sampleTypeId ? request.sampleTypeId : source.sampleTypeId;
        const std::optional<int> instrumentId =
            request.instrumentTypeId ? request.instrumentTypeId : source.instrumentTypeId;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            samples.append();
            samples.setAsString(QStringLiteral("SampleTitle"), hitTitle(source.title, int(i)));
            samples.setAsInteger(QStringLiteral("SongID"), source.songId);
            // Without a type, an empty QVariant is written, so the field stays null.
            samples.setValue(QStringLiteral("SampleTypeID"), typeId ? QVariant(*typeId) : QVariant());
            samples.setValue(QStringLiteral("InstrumentTypeID"), instrumentId ? QVariant(*instrumentId) : QVariant());
            samples.post();  // the sample post rule gives it its MPC name
            // The Id and the MPC name are read after the post, because the post rule fills them
            // in.
            const int id = samples.asInteger(kId);
            written.ids.push_back(id);
            const QString mpcName = samples.asString(QStringLiteral("MPC")).trimmed();
            if (mpcName.isEmpty())
                throw chopError(QStringLiteral("The new sample %1 got no MPC name").arg(id));
            const QString target = prefix + mpcName + QStringLiteral(".wav");
            const QString picture = picturePath(mpcName + QStringLiteral(".wav"));
            // Both the WAV and its picture move from the temporary name to the MPC name. A missing
            // picture is skipped.
            for (const auto& [from, to] : {std::pair{temporary[qsizetype(i)], target},
                                           std::pair{picturePath(QFileInfo(temporary[qsizetype(i)]).fileName()), picture}}) {
                if (!QFileInfo::exists(from))
                    continue;  // a picture that could not be rendered
                QFile::remove(to);  // as the convert run replaces a target
                if (!QFile::rename(from, to))
                    throw chopError(QStringLiteral("%1 cannot be renamed to %2").arg(from, to));
                written.files << to;
            }
            // A second post stores the final path, which could not be known before the first post
            // gave the MPC name.
            samples.edit();
            samples.setAsString(QStringLiteral("File"), target);
            samples.post();
            m_log.appendLine(QStringLiteral("%1 -> %2 (%3)").arg(hitTitle(source.title, int(i)), target, mpcName));
            result.names << mpcName;
            result.files << target;
            result.ids.push_back(id);
        }
    } catch (...) {
        // Take back rows first, then files: no row is left pointing at a removed file.
        try {
            // An open append or edit is cancelled first, so that locate and remove act on posted
            // rows.
            if (samples.state() == DatasetState::Edit || samples.state() == DatasetState::Insert)
                samples.cancel();
            for (int id : written.ids)
                if (samples.locate(kId, id))
                    samples.remove();
            if (written.songBpmFilled && songs.locate(kId, source.songId)) {
                if (songs.state() != DatasetState::Browse)
                    songs.cancel();
                songs.edit();
                songs.setAsString(QStringLiteral("BPM"), QString());
                songs.post();
            }
            // The files are removed last, including the renamed targets recorded in written.files.
            for (const QString& file : written.files)
                QFile::remove(file);
        } catch (const std::exception& e) {
            // A failure while undoing is only logged.
            m_log.appendLine(QStringLiteral("Taking back the chop failed too: ") + QString::fromUtf8(e.what()));
        }
        // Rethrows the original failure, not the one from the undo.
        throw;
    }
    return result;
}

void BreakChopper::writeKit(const ChopRequest& request, ChopResult& result)
{
    const std::vector<chop::Hit>& hits = request.analysis.hits;
    std::vector<KitRow> rows;
    // The scratch folder lives until writeKit returns, so the converted WAVs exist while buildKit
    // runs. It is used only for file sources.
    QTemporaryDir scratch;
    if (request.source.sampleId) {
        rows = sampleRowsByMpc(m_catalogue, result.names, m_log);
    } else {
        if (!scratch.isValid())
            throw chopError(QStringLiteral("No temporary folder for the hits: ") + scratch.errorString());
        std::set<std::string> used;
        // Two characters are kept free for the hit number, which is padded to two digits: hit 1
        // adds "01" and hit 12 adds "12". The set of names already used is passed along with each
        // name.
        const std::string base = request.source.title.toStdString().substr(0, mpc::kMaxNameLength - 2);
        std::vector<std::vector<ToolCall>> calls;
        QStringList targets;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            std::string number = std::to_string(i + 1);
            if (number.size() < 2)
                number.insert(0, 1, '0');
            KitRow row;
            row.credit.name = QString::fromStdString(mpc::acceptableName(base + number, used));
            row.file = scratch.filePath(row.credit.name + QStringLiteral(".wav"));
            // Only the conversion runs for these hits; they get no picture.
            calls.push_back({conversion(request.source.file, hits[i], row.file)});
            targets << row.file;
            result.names << row.credit.name;
            rows.push_back(row);
        }
        runHitTools(calls, targets);
    }
    KitOptions options;
    options.outDir = request.kitDir;
    options.bankSize = request.bankSize;
    options.notes = request.notes;
    buildKit(m_catalogue, rows, options, m_log);

    // Program files are listed in name order, and the first one is the kit's program.
    const QStringList programs = QDir(request.kitDir).entryList({QStringLiteral("*.pgm")}, QDir::Files, QDir::Name);
    if (programs.isEmpty())
        throw chopError(QStringLiteral("%1: no program was written, so no MIDI file either").arg(request.kitDir));
    result.program = QDir(request.kitDir).filePath(programs.front());
    const mpc::ProgramFile program = mpc::ProgramFile::readFile(toFsPath(result.program));
    std::map<QString, int> padOf;
    // Maps each sample name in a pad's first slot to that pad. emplace keeps the first pad when a
    // name appears twice.
    for (int pad = 0; pad < mpc::ProgramFile::kPadCount; ++pad) {
        const QString name = QString::fromStdString(program.slot(pad, 0).name);
        if (!name.isEmpty())
            padOf.emplace(name, pad);
    }

    chop::MidiPattern pattern;
    pattern.bpm = request.analysis.bpm;
    // With no tempo found, the notes are placed at 120 BPM, and the log says so.
    if (pattern.bpm <= 0) {
        pattern.bpm = 120;
        m_log.appendLine(QStringLiteral("No tempo found: the MIDI file runs at 120 BPM"));
    }
    // The loudest peak across the hits is the reference for each note's velocity.
    float loudest = 0;
    for (const chop::Hit& hit : hits)
        loudest = std::max(loudest, hit.peak);
    const double rate = request.analysis.sampleRate;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // Hit i is matched to its pad by result.names[i]. A name buildKit did not place has no
        // pad, so it gets no note.
        const auto pad = padOf.find(result.names.value(qsizetype(i)));
        if (pad == padOf.end())
            continue;  // left out of the kit, as buildKit said
        // Frames become seconds by dividing by the analysis rate: frame 22050 at 44100 Hz is 0.5
        // s. A note lasts at least one tick, so a very short hit still sounds.
        const int64_t on = chop::secondsToTick(double(hits[i].start) / rate, pattern.bpm, pattern.ticksPerQuarter);
        const int64_t off = chop::secondsToTick(double(hits[i].start + hits[i].length) / rate, pattern.bpm,
                                                pattern.ticksPerQuarter);
        pattern.notes.push_back({on, std::max<int64_t>(1, off - on), program.padNote(pad->second),
                                 chop::velocityOfPeak(hits[i].peak, loudest)});
    }
    // The MIDI file is named after the program: "Kit.pgm" gives "Kit.mid".
    result.midiFile = QDir(request.kitDir).filePath(QFileInfo(programs.front()).completeBaseName() + QStringLiteral(".mid"));
    chop::writeMidiFile(toFsPath(result.midiFile), pattern);
    m_log.appendLine(QStringLiteral("%1: %2 notes at %3 BPM, 96 ticks per quarter")
                         .arg(QFileInfo(result.midiFile).fileName())
                         .arg(pattern.notes.size())
                         .arg(bpmText(pattern.bpm)));
}
