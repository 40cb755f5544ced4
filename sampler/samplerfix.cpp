/*
 * Builds a mended copy of a sampler folder in two passes: each plain WAV is copied as it is when
 * wavFaults finds nothing and is otherwise converted by SoX, then each program is read, its slots
 * pointed at their samples' new names, and written under a name of its own. The `used` and
 * `emitted` sets are shared by both passes, so a renamed file never takes a kept name or another
 * renamed one, whatever the letter case. newStemOfFile carries the WAV names from the first pass
 * to the second. The name map and a checkFolder run on the copy come last.
 */
#include "sampler/samplerfix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "catalogue/fspath.h"
#include "import/toolrunner.h"
#include "sampler/mpcerror.h"
#include "sampler/programfile.h"
#include "sampler/samplenames.h"
#include "sampler/wavinfo.h"
#include "runlog/runlog.h"
#include "runlog/runprogress.h"

namespace {

namespace fs = std::filesystem;

QString fromStd(const std::string& text) { return QString::fromStdString(text); }
std::string toStd(const QString& text) { return text.toStdString(); }

// The path with every link resolved, as far as it exists (the rest as written).
fs::path resolvedPath(const QString& path)
{
    std::error_code error;
    // weakly_canonical resolves links only for the part that exists; if it fails, the path is
    // normalised lexically without resolving links.
    fs::path resolved = fs::weakly_canonical(fs::absolute(toFsPath(path), error), error);
    if (error)
        resolved = fs::absolute(toFsPath(path)).lexically_normal();
    // A trailing slash leaves an empty last component; dropping it keeps "/a/b/" from failing to
    // match the components of "/a/b/c" in isInside.
    if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path())
        resolved = resolved.parent_path();
    return resolved;
}

bool isInside(const fs::path& path, const fs::path& folder)
{
    // Compares whole components, so "/a/bc" is not inside "/a/b", while a path equal to the folder
    // counts as inside.
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

QString csvField(const QString& text)
{
    // Quotes are doubled inside the quoted field: a"b becomes "a""b".
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n'))
        return text;
    return '"' + QString(text).replace('"', "\"\"") + '"';
}

bool isRegularFile(const QString& path)
{
    std::error_code error;
    // status follows links; an error yields a non-regular type, so an unreadable entry is skipped
    // like a FIFO.
    return fs::status(toFsPath(path), error).type() == fs::file_type::regular;
}

}  // namespace

void checkSamplerCopyFolder(const QString& folder, const QString& outFolder)
{
    if (isInside(resolvedPath(outFolder), resolvedPath(folder)))
        throw mpc::MpcError(toStd(outFolder) + " must lie outside " + toStd(folder));
    const QFileInfo outInfo(outFolder);
    // Hidden and System are included so that a folder holding only hidden files does not count as
    // empty.
    if (outInfo.exists() &&
        (!outInfo.isDir() || !QDir(outFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)))
        throw mpc::MpcError(toStd(outFolder) + ": exists and is not an empty folder; the mended copy goes into a new "
                                                "folder");
    if (!QDir(folder).exists())
        throw mpc::MpcError(toStd(folder) + ": cannot be listed: no such folder");
}

std::vector<mpc::CheckFault> writeSamplerCopy(const QString& folder, const QString& outFolder,
                                              const mpc::CheckOptions& options, const QString& programFolder,
                                              RunLog& log, RunProgress* progress)
{
    checkSamplerCopyFolder(folder, outFolder);
    const QDir source(folder);
    QStringList wavs;
    QStringList programs;
    // Hidden and System also admit special files, which is why each candidate goes through
    // isRegularFile below.
    for (const QString& name : source.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const bool wav = mpc::hasExtension(toFsPath(name), ".wav");
        if (!wav && !mpc::hasExtension(toFsPath(name), ".pgm"))
            continue;
        // A FIFO or device would block the copy or never end: it is not opened.
        if (!isRegularFile(source.filePath(name))) {
            log.appendLine(name + QStringLiteral(": skipped, not a plain file"));
            continue;
        }
        (wav ? wavs : programs) << name;
    }

    // New names: the good ones stay, then the others take what is free.
    std::set<std::string> used;
    std::map<QString, QString> newStemOfFile;  // original WAV file name -> its name in the copy, once written
    QStringList mapLines;
    std::vector<mpc::CheckFault> notMended;
    const auto stemOf = [](const QString& name) { return QFileInfo(name).completeBaseName(); };
    const auto extensionOf = [](const QString& name) { return QFileInfo(name).suffix().prepend('.').toLower(); };
    // Every good stem, WAV or program, is reserved before any renaming, so a generated name never
    // takes one that a later file keeps.
    for (const QString& name : wavs + programs) {
        if (mpc::nameFaults(toStd(stemOf(name))).empty())
            used.insert(mpc::asciiLower(toStd(stemOf(name))));
    }
    std::set<std::string> emitted;  // the copy's file names, without regard to case
    const auto rename = [&](const QString& name) {
        const QString stem = stemOf(name);
        // The key includes the extension, so "kick.wav" and "kick.pgm" both keep their stem, while
        // "kick.WAV" beside "kick.wav" fails the insert and is renamed.
        const std::string key = mpc::asciiLower(toStd(stem + extensionOf(name)));
        // A good name stays unless another letter case of it is in the copy already
        // (a.wav beside a.WAV): then it too takes a free one.
        if (mpc::nameFaults(toStd(stem)).empty() && emitted.insert(key).second)
            return stem;
        const QString renamed = fromStd(mpc::acceptableName(toStd(stem), used));
        emitted.insert(mpc::asciiLower(toStd(renamed + extensionOf(name))));
        return renamed;
    };
    // Called once the renamed file is written, so that the map holds no file the copy lacks.
    const auto mapped = [&](const QString& name, const QString& stem) {
        // Only renamed files get a map line and a log line.
        if (stem == stemOf(name))
            return;
        mapLines << csvField(stem + extensionOf(name)) + ',' + csvField(name);
        log.appendLine(name + QStringLiteral(": named ") + stem + QStringLiteral(" (see ") + kNameMapFile +
                       QStringLiteral(")"));
    };

    if (!QDir().mkpath(outFolder))
        throw mpc::MpcError(toStd(outFolder) + ": the folder cannot be created");
    const QDir out(outFolder);
    const QString sox = soxProgram(programFolder);
    const int total = int(wavs.size() + programs.size());
    int done = 0;
    // Reports the file about to start, then returns the cancel state; with no progress the copy
    // never stops early.
    const auto stopHere = [&](const QString& name) {
        if (!progress)
            return false;
        progress->step(done, total, toStd(source.filePath(name)));
        return progress->cancelled();
    };
    bool stopped = false;
    for (const QString& name : wavs) {
        // The assignment keeps the cancel state for the program loop, which becomes an empty list
        // when the WAV loop stopped.
        if ((stopped = stopHere(name)))
            break;
        // done counts files started, so the stop line tells how many were taken in hand before the
        // cancel.
        ++done;
        const QString stem = rename(name);
        const QString from = source.filePath(name);
        const QString to = out.filePath(stem + QStringLiteral(".wav"));
        const mpc::WavInfo info = mpc::readWavInfo(toFsPath(from));
        const std::vector<std::string> faults = mpc::wavFaults(info);
        if (faults.empty()) {
            // QFile::copy refuses an existing target; the emitted set keeps two source files from
            // getting the same copy name.
            if (!QFile::copy(from, to))
                throw mpc::MpcError(toStd(from) + ": cannot be copied to " + toStd(to));
            newStemOfFile.emplace(name, stem);
            mapped(name, stem);
            continue;
        }
        // 16-bit signed PCM at 44.1 kHz in a plain header with no other chunks;
        // more than two channels are mixed down to two.
        QStringList arguments{toolFileArgument(from), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                              QStringLiteral("signed-integer"), toolFileArgument(to), QStringLiteral("rate"),
                              QStringLiteral("44100")};
        if (info.channels > 2)
            arguments << QStringLiteral("channels") << QStringLiteral("2");
        const ToolResult result = runTool(sox, arguments);
        if (result.failed()) {
            const QString failure = toolFailureLine(sox, result);
            log.appendLine(failure);
            // A failed conversion leaves no partial file and no newStemOfFile entry, so slots that
            // play it keep their old name; its new name stays reserved in `used` and `emitted`.
            QFile::remove(to);
            notMended.push_back({toStd(name), "could not be converted (" + faults.front() +
                                                  "): " + toStd(failure)});
            continue;
        }
        newStemOfFile.emplace(name, stem);
        mapped(name, stem);
        log.appendLine(name + QStringLiteral(": converted with sox (") + fromStd(faults.front()) +
                       (faults.size() > 1 ? QStringLiteral(", ...)") : QStringLiteral(")")));
    }

    // The file a slot plays, as the sampler looks for it: NAME.wav, then NAME.WAV,
    // then (as the check reports it) a name that differs only in letter case.
    std::multimap<QString, QString> wavByLowerName;
    // Several WAVs may share a lower-cased name; find then returns one of them.
    for (const QString& name : wavs)
        wavByLowerName.emplace(name.toLower(), name);
    const auto slotFile = [&](const QString& slot) {
        for (const QString& extension : {QStringLiteral(".wav"), QStringLiteral(".WAV")}) {
            // QStringList::contains is case-sensitive here, so exact NAME.wav wins over NAME.WAV,
            // which wins over any other case.
            if (wavs.contains(slot + extension))
                return slot + extension;
        }
        const auto other = wavByLowerName.find((slot + QStringLiteral(".wav")).toLower());
        return other != wavByLowerName.end() ? other->second : QString();
    };

    for (const QString& name : stopped ? QStringList() : programs) {
        if ((stopped = stopHere(name)))
            break;
        ++done;
        mpc::ProgramFile program;
        try {
            // A program that cannot be read is not written at all and is reported ahead of the
            // check's faults.
            program = mpc::ProgramFile::readFile(toFsPath(source.filePath(name)));
        } catch (const mpc::MpcError& e) {
            log.appendLine(name + QStringLiteral(": left out: ") + QString::fromStdString(e.what()));
            notMended.push_back({toStd(name), std::string("left out of the copy: ") + e.what()});
            continue;
        }
        int renamedSlots = 0;
        for (int pad = 0; pad < mpc::ProgramFile::kPadCount; ++pad) {
            for (int layer = 0; layer < mpc::ProgramFile::kLayerCount; ++layer) {
                // The slot name's bytes are read as Latin-1.
                const QString slot = QString::fromLatin1(program.slot(pad, layer).name.c_str());
                if (slot.isEmpty())
                    continue;
                // An empty slotFile result, or a WAV that was not written, finds no entry, so the
                // slot is left as it is.
                const auto target = newStemOfFile.find(slotFile(slot));
                if (target != newStemOfFile.end() && target->second != slot) {
                    program.setSampleName(pad, layer, toStd(target->second));
                    ++renamedSlots;
                }
            }
        }
        // Programs are renamed after all WAVs, from the same sets, so a program stem never takes a
        // sample's new name.
        const QString stem = rename(name);
        program.writeFile(toFsPath(out.filePath(stem + QStringLiteral(".pgm"))));
        mapped(name, stem);
        if (renamedSlots > 0)
            log.appendLine(name + QStringLiteral(": slots renamed to their samples' new names: %1").arg(renamedSlots));
    }

    if (!mapLines.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves no partial map; lines end in CRLF.
        QSaveFile map(out.filePath(kNameMapFile));
        if (!map.open(QIODevice::WriteOnly))
            throw mpc::MpcError(toStd(map.fileName()) + ": cannot be written");
        map.write((QStringLiteral("sampler name,original name\r\n") + mapLines.join(QStringLiteral("\r\n")) +
                   QStringLiteral("\r\n"))
                      .toUtf8());
        if (!map.commit())
            throw mpc::MpcError(toStd(map.fileName()) + ": cannot be written");
    }
    if (stopped)
        log.appendLine(runStoppedLine(done, total));
    // The check runs on the copy even after a cancel, and the faults this function met itself are
    // put in front of what it finds.
    std::vector<mpc::CheckFault> left = mpc::checkFolder(toFsPath(outFolder), options);
    left.insert(left.begin(), notMended.begin(), notMended.end());
    return left;
}
