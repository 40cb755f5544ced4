/*
 * Builds the mended copy in one pass over the folder's top-level files: it checks the output
 * folder first, names every WAV and program, copies or converts the WAVs with SoX, rewrites each
 * program's slots to the new sample names and writes the name map, then checks the copy. WAVs go
 * before programs because the slot rewrite reads the stem maps that the WAV loop fills. The `used`
 * and `emitted` sets are shared by both loops through the rename lambda. A cancelled progress ends
 * the loops between files.
 */
#include "import/samplerfix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <map>
#include <set>

#include "import/toolrunner.h"
#include "mpcprogram/mpcerror.h"
#include "mpcprogram/programfile.h"
#include "mpcprogram/samplenames.h"
#include "mpcprogram/wavinfo.h"
#include "runlog/runlog.h"
#include "runlog/runprogress.h"

namespace {

// Encodes through QFile::encodeName, so std::filesystem sees the same file-name bytes Qt would
// use.
std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString fromStd(const std::string& text) { return QString::fromStdString(text); }
std::string toStd(const QString& text) { return text.toStdString(); }

// Compares cleaned absolute paths, which use '/' separators; the added '/' keeps "/a/bc" from
// counting as inside "/a/b", while "/a/b" itself counts.
bool isInside(const QString& path, const QString& folder)
{
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

// A field holding a comma, quote or newline is quoted with each quote doubled: a"b,c becomes
// "a""b,c".
QString csvField(const QString& text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n'))
        return text;
    return '"' + QString(text).replace('"', "\"\"") + '"';
}

}  // namespace

std::vector<mpc::CheckFault> writeSamplerCopy(const QString& folder, const QString& outFolder,
                                              const mpc::CheckOptions& options, const QString& programFolder,
                                              RunLog& log, RunProgress* progress)
{
    const QFileInfo outInfo(outFolder);
    // Also rejects outFolder equal to folder, because isInside counts the folder itself.
    if (isInside(outFolder, folder))
        throw mpc::MpcError(toStd(outFolder) + ": the mended copy goes outside " + toStd(folder));
    // An existing empty folder is accepted; hidden and system entries count as contents.
    if (outInfo.exists() &&
        (!outInfo.isDir() || !QDir(outFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)))
        throw mpc::MpcError(toStd(outFolder) + ": exists and is not an empty folder; the mended copy goes into a new "
                                                "folder");
    const QDir source(folder);
    if (!source.exists())
        throw mpc::MpcError(toStd(folder) + ": cannot be listed: no such folder");
    QStringList wavs;
    QStringList programs;
    // Only files directly in the folder are taken, hidden ones included, in name order, so which
    // of two clashing names wins is fixed by that order.
    for (const QString& name : source.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (mpc::hasExtension(fsPath(name), ".wav"))
            wavs << name;
        else if (mpc::hasExtension(fsPath(name), ".pgm"))
            programs << name;
    }

    // New names: the good ones stay, then the others take what is free.
    std::set<std::string> used;
    std::map<QString, QString> newStem;  // original stem -> sampler name, for WAVs
    std::map<QString, QString> byLowerStem;
    QStringList mapLines;
    const auto stemOf = [](const QString& name) { return QFileInfo(name).completeBaseName(); };
    // First pass: every acceptable stem is reserved in lowercase, so a renamed file never takes
    // the name of a good file met later.
    for (const QString& name : wavs + programs) {
        if (mpc::nameFaults(toStd(stemOf(name))).empty())
            used.insert(mpc::asciiLower(toStd(stemOf(name))));
    }
    std::set<std::string> emitted;  // the copy's file names, without regard to case
    const auto rename = [&](const QString& name) {
        const QString stem = stemOf(name);
        // The key keeps the suffix, so a.wav and a.WAV share the key "a.wav" while a.wav and a.pgm
        // do not.
        const std::string key = mpc::asciiLower(toStd(stem + QFileInfo(name).suffix().prepend('.')));
        // A good name stays unless another letter case of it is in the copy already
        // (a.wav beside a.WAV): then it too takes a free one.
        if (mpc::nameFaults(toStd(stem)).empty() && emitted.insert(key).second)
            return stem;
        const QString renamed = fromStd(mpc::acceptableName(toStd(stem), used));
        emitted.insert(mpc::asciiLower(toStd(renamed + QFileInfo(name).suffix().prepend('.'))));
        // The map line lowers the suffix to match the written file: "Long name.WAV" renamed X
        // gives "X.wav,Long name.WAV".
        mapLines << csvField(renamed + QFileInfo(name).suffix().prepend('.').toLower()) + ',' + csvField(name);
        log.appendLine(name + QStringLiteral(": named ") + renamed + QStringLiteral(" (see ") + kNameMapFile +
                       QStringLiteral(")"));
        return renamed;
    };

    // Created only after every check has passed, so an error thrown above leaves nothing on disk.
    if (!QDir().mkpath(outFolder))
        throw mpc::MpcError(toStd(outFolder) + ": the folder cannot be created");
    const QDir out(outFolder);
    const QString sox = soxProgram(programFolder);
    // done is raised before each file is handled, so at a stop it counts the files started.
    const int total = int(wavs.size() + programs.size());
    int done = 0;
    // Reports the file about to be handled, then polls for a cancel; with no progress it never
    // stops.
    const auto stopHere = [&](const QString& name) {
        if (!progress)
            return false;
        progress->step(done, total, toStd(source.filePath(name)));
        return progress->cancelled();
    };
    bool stopped = false;
    for (const QString& name : wavs) {
        if ((stopped = stopHere(name)))
            break;
        ++done;
        const QString stem = rename(name);
        newStem.emplace(stemOf(name), stem);  // the first keeps the name the slots use
        // The case-insensitive fallback for slot names; emplace keeps the first file in name order
        // for each lowered stem.
        byLowerStem.emplace(stemOf(name).toLower(), stem);
        const QString from = source.filePath(name);
        const QString to = out.filePath(stem + QStringLiteral(".wav"));
        const mpc::WavInfo info = mpc::readWavInfo(fsPath(from));
        const std::vector<std::string> faults = mpc::wavFaults(info);
        // A WAV with no faults is copied byte for byte; a failed copy, for instance onto an
        // existing file, throws and ends the run.
        if (faults.empty()) {
            if (!QFile::copy(from, to))
                throw mpc::MpcError(toStd(from) + ": cannot be copied to " + toStd(to));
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
        // The partial output is removed and the sample left out, so the closing check finds it
        // missing; the run goes on.
        if (result.failed()) {
            log.appendLine(toolFailureLine(sox, result));
            QFile::remove(to);
            continue;
        }
        // Only the first fault is named; ", ...)" marks that there were more.
        log.appendLine(name + QStringLiteral(": converted with sox (") + fromStd(faults.front()) +
                       (faults.size() > 1 ? QStringLiteral(", ...)") : QStringLiteral(")")));
    }

    // After a stop in the WAV loop this walks an empty list, so stopped stays true for the closing
    // line.
    for (const QString& name : stopped ? QStringList() : programs) {
        if ((stopped = stopHere(name)))
            break;
        ++done;
        mpc::ProgramFile program;
        // An unreadable program is logged and left out of the copy instead of ending the run.
        try {
            program = mpc::ProgramFile::readFile(fsPath(source.filePath(name)));
        } catch (const mpc::MpcError& e) {
            log.appendLine(name + QStringLiteral(": left out: ") + QString::fromStdString(e.what()));
            continue;
        }
        int renamedSlots = 0;
        for (int pad = 0; pad < mpc::ProgramFile::kPadCount; ++pad) {
            for (int layer = 0; layer < mpc::ProgramFile::kLayerCount; ++layer) {
                // The slot name is read as Latin-1 bytes, so each byte maps to one character.
                const QString slot = QString::fromLatin1(program.slot(pad, layer).name.c_str());
                if (slot.isEmpty())
                    continue;
                // The sample by its own name, or in another letter case.
                auto it = newStem.find(slot);
                QString target = it != newStem.end() ? it->second : QString();
                if (target.isEmpty()) {
                    const auto lower = byLowerStem.find(slot.toLower());
                    if (lower != byLowerStem.end())
                        target = lower->second;
                }
                // A slot whose sample is unknown, or whose name is unchanged, is left as it is and
                // not counted.
                if (!target.isEmpty() && target != slot) {
                    program.setSampleName(pad, layer, toStd(target));
                    ++renamedSlots;
                }
            }
        }
        // The program's own name is settled after its slots, and it never affects any slot.
        const QString stem = rename(name);
        program.writeFile(fsPath(out.filePath(stem + QStringLiteral(".pgm"))));
        if (renamedSlots > 0)
            log.appendLine(name + QStringLiteral(": slots renamed to their samples' new names: %1").arg(renamedSlots));
    }

    // Written only when something was renamed, with a header row, CR LF line ends and UTF-8;
    // QSaveFile leaves no half-written map when writing fails.
    if (!mapLines.isEmpty()) {
        QSaveFile map(out.filePath(kNameMapFile));
        if (!map.open(QIODevice::WriteOnly))
            throw mpc::MpcError(toStd(map.fileName()) + ": cannot be written");
        map.write((QStringLiteral("sampler name,original name\r\n") + mapLines.join(QStringLiteral("\r\n")) +
                   QStringLiteral("\r\n"))
                      .toUtf8());
        if (!map.commit())
            throw mpc::MpcError(toStd(map.fileName()) + ": cannot be written");
    }
    // Logged after the map is written, so the map covers every file copied before the stop.
    if (stopped)
        log.appendLine(runStoppedLine(done, total));
    // The check runs on the copy even after a stop.
    return mpc::checkFolder(fsPath(outFolder), options);
}
