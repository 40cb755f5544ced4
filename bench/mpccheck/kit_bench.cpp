// `kit` of converted samples against `cp` of the same files followed by `sync`,
// in alternating rounds so that both sides meet the same machine load and file
// cache. Each round writes into a new folder, which is removed afterwards.
//
// usage: kit_bench [SAMPLES [ROUNDS [FRAMES]]]   (default 500 samples, 7 rounds,
//        22,050 frames: half a second of 16-bit stereo 44.1 kHz)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/mpccommands.h"
#include "catalogue/fspath.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "catalogue/tablecreation.h"
#include "dbf/dbftable.h"

namespace {

void put16(std::string& s, uint32_t v)
{
    // Appends the low 16 bits of v low byte first, the little-endian order WAV uses: 0x1234 gives
    // 0x34, then 0x12.
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v)
{
    // Low half first, so put32(s, 0x00010002) appends 02 00 01 00.
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string sampleWav(uint32_t frames)
{
    // A PCM WAV in memory: a 16-byte fmt chunk, format 1, two channels, 44,100 Hz, 176,400 bytes a
    // second, 4-byte frames of 16 bits. For 22,050 frames the data is 88,200 bytes and the whole
    // file 88,244.
    std::string body = "WAVEfmt ";
    put32(body, 16);
    put16(body, 1);
    put16(body, 2);
    put32(body, 44100);
    put32(body, 44100 * 4);
    put16(body, 4);
    put16(body, 16);
    body += "data";
    put32(body, frames * 4);
    // Two 16-bit values per frame, one for each channel.
    for (uint32_t i = 0; i < frames * 2; ++i)
        put16(body, (i * 7919) & 0xFFFF);  // not silence: no file system gets to skip it
    std::string file = "RIFF";
    // The RIFF size counts everything after it, which is exactly body.
    put32(file, uint32_t(body.size()));
    return file + body;
}

double median(std::vector<double> values)
{
    // Takes the vector by value and sorts its own copy. With an even count it returns the upper of
    // the two middle values, and it needs at least one value, which rounds >= 1 guarantees.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits with no timeout, and is true only for a normal exit with code 0, so a program that
    // could not start also gives false.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and std::max turns that into 1.
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const uint32_t frames = argc > 3 ? uint32_t(std::max(1, std::atoi(argv[3]))) : 22050;
    // Empty when not found on PATH, in which case runProgram cannot start them and returns false.
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    const QString sync = QStandardPaths::findExecutable(QStringLiteral("sync"));

    // A program folder with a catalogue of `samples` rows, each with a converted WAV.
    QTemporaryDir root;
    const QString programFolder = root.path() + QStringLiteral("/program/");
    const QString data = programFolder + QStringLiteral("data");
    const QString converted = root.path() + QStringLiteral("/converted");
    QDir().mkpath(data);
    QDir().mkpath(converted);
    startup::createMissingTables(data);
    const std::string wav = sampleWav(frames);
    QStringList files;
    {
        // The table is closed at the end of this block, before the kit command reads the
        // catalogue.
        auto table = dbf::Table::open(toFsPath(tablePath(data, tablefile::kSample)), dbf::OpenMode::Exclusive, {});
        for (int i = 0; i < samples; ++i) {
            // Names start with KI, to match the pattern passed to --filter below.
            const QString mpc = QStringLiteral("KI%1").arg(i, 5, 10, QLatin1Char('0'));
            const QString file = converted + QStringLiteral("/Take %1.wav").arg(i);
            std::ofstream(toFsPath(file), std::ios::binary).write(wav.data(), std::streamsize(wav.size()));
            files << file;
            dbf::Table::Row row = table->blankRow();
            row.setText(1, QStringLiteral("Take %1").arg(i).toStdString());
            row.setInteger(5, 1);
            row.setText(7, mpc.toStdString());
            row.setText(8, file.toStdString());
            table->append(row);
        }
    }
    setProgramFolder(programFolder);
    // Syncs the fixture's writes before the first round so they are not charged to it.
    runProgram(sync, {});

    std::vector<double> kit;
    std::vector<double> copy;
    for (int round = 0; round < rounds; ++round) {
        const QString kitFolder = root.path() + QStringLiteral("/kit%1").arg(round);
        QString output;
        QTextStream out(&output);
        QTextStream err(stderr);
        QElapsedTimer timer;
        timer.start();
        const int code = runKitCommand({QStringLiteral("--filter"), QStringLiteral("MPC = \"KI*\""),
                                        QStringLiteral("--out"), kitFolder},
                                       out, err);
        kit.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (code != 0) {
            std::fprintf(stderr, "kit_bench: kit failed (%d): %s\n", code, qPrintable(output));
            return 1;
        }

        const QString copyFolder = root.path() + QStringLiteral("/copy%1").arg(round);
        QDir().mkpath(copyFolder);
        timer.restart();
        // The destination goes last, the form cp takes for copying several files into one folder.
        if (!runProgram(cp, QStringList(files) << copyFolder) || !runProgram(sync, {})) {
            std::fprintf(stderr, "kit_bench: cp or sync failed\n");
            return 1;
        }
        copy.push_back(double(timer.nsecsElapsed()) / 1e6);

        // Both folders are removed and synced after the timing, so the next round starts with no
        // pending writes from this one.
        QDir(kitFolder).removeRecursively();
        QDir(copyFolder).removeRecursively();
        runProgram(sync, {});
    }
    std::printf("%d samples of %u bytes, %d rounds interleaved (median, ms)\n", samples, unsigned(wav.size()), rounds);
    std::printf("| writer | median ms |\n|---|---|\n");
    std::printf("| kit (programs, manifests, one sync) | %.1f |\n", median(kit));
    std::printf("| cp of the same files + sync | %.1f |\n", median(copy));
    // Above 1 means kit took longer than cp plus sync.
    std::printf("kit / (cp + sync) = %.2f\n", median(kit) / median(copy));
    return 0;
}
