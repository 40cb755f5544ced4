// The pre-flight check of a folder of 1,000 WAVs against `soxi` reading the same
// files (one soxi process for all of them, its best case), in alternating rounds
// so that both sides meet the same machine load and the same file cache: the
// check in-process, and `mpctamboro-cli mpc-check DIR` as a user runs it (its
// start-up included).
//
// usage: mpccheck_bench [FILES [ROUNDS]]   (default 1000 files, 7 rounds)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sampler/kitplan.h"
#include "sampler/precheck.h"

namespace {

void put16(std::string& s, uint32_t v)
{
    // Appends v's low 16 bits, low byte first: 0xABCD gives 0xCD, then 0xAB.
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Half a second of 16-bit stereo 44.1 kHz silence: what a converted sample looks like.
std::string sampleWav()
{
    // The data is 22,050 frames of 4 bytes, 88,200 zero bytes; with the headers the file is 88,244
    // bytes.
    const uint32_t frames = 22050;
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
    body += std::string(frames * 4, '\0');
    std::string file = "RIFF";
    put32(file, uint32_t(body.size()));
    return file + body;
}

double median(std::vector<double> values)
{
    // Sorts its own copy; for the default 7 rounds it returns the value at index 3.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument reads as 0 and becomes 1.
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const QString soxi = QStandardPaths::findExecutable(QStringLiteral("soxi"));
    // soxi is needed for the comparison, so the run stops before writing any file.
    if (soxi.isEmpty()) {
        std::fprintf(stderr, "mpccheck_bench: soxi is not installed (package sox)\n");
        return 1;
    }

    QTemporaryDir dir;
    const std::string wav = sampleWav();
    QStringList paths;
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        char name[32];
        // KI00000 to KI00999 for the default 1,000 files; the names are kept for the programs
        // below.
        std::snprintf(name, sizeof name, "KI%05d", i);
        names.emplace_back(name);
        const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".wav"));
        std::ofstream(path.toStdString(), std::ios::binary).write(wav.data(), std::streamsize(wav.size()));
        paths << path;
    }
    // Programs as a kit lays them out, so the check reads programs too.
    for (int p = 0; p * 48 < files; ++p) {
        const auto first = names.begin() + p * 48;
        const std::vector<std::string> pads(first, first + std::min<std::ptrdiff_t>(48, names.end() - first));
        char name[32];
        std::snprintf(name, sizeof name, "Kit%02d.pgm", p + 1);
        mpc::kitProgram(pads).writeFile(dir.filePath(QString::fromLatin1(name)).toStdString());
    }

    mpc::CheckOptions options;
    // 128 MiB, the same limit the CLI run gets through --memory 128M, so both sides check under
    // one setting.
    options.memoryBytes = 128ULL * 1024 * 1024;
    std::vector<double> check;
    std::vector<double> command;
    std::vector<double> soxiTimes;
    std::size_t faults = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Faults are summed over all rounds and judged only after the loop.
        faults += mpc::checkFolder(dir.path().toStdString(), options).size();
        check.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.restart();
        QProcess cli;
        // Output goes to the null device, so printing to a terminal is not part of the timing.
        cli.setStandardOutputFile(QProcess::nullDevice());
        // MPC_CLI_PROGRAM comes from the build; the time covers the process start-up as well as
        // the check.
        cli.start(QStringLiteral(MPC_CLI_PROGRAM), {QStringLiteral("mpc-check"), dir.path(), QStringLiteral("--memory"),
                                                    QStringLiteral("128M")});
        cli.waitForFinished(-1);
        command.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
            std::fprintf(stderr, "mpccheck_bench: mpc-check failed (%d)\n", cli.exitCode());
            return 1;
        }

        timer.restart();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(soxi, paths);
        process.waitForFinished(-1);
        soxiTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "mpccheck_bench: soxi failed\n");
            return 1;
        }
    }
    if (faults != 0) {
        std::fprintf(stderr, "mpccheck_bench: the check found faults in clean files\n");
        return 1;
    }
    // (files + 47) / 48 rounds up, matching the programs written above.
    std::printf("%d WAVs + %d programs, %d rounds interleaved (median, ms)\n", files, (files + 47) / 48, rounds);
    std::printf("| reader | median ms | per file us |\n|---|---|---|\n");
    // Per-file microseconds: a median of 50 ms over 1,000 files prints 50.0.
    std::printf("| mpc-check (checkFolder) | %.1f | %.1f |\n", median(check), median(check) * 1000 / files);
    std::printf("| mpctamboro-cli mpc-check DIR, start-up included | %.1f | %.1f |\n", median(command),
                median(command) * 1000 / files);
    std::printf("| soxi, one process for all files | %.1f | %.1f |\n", median(soxiTimes),
                median(soxiTimes) * 1000 / files);
    std::printf("soxi / mpc-check = %.2f\n", median(soxiTimes) / median(check));
    std::printf("mpctamboro-cli mpc-check / soxi = %.2f\n", median(command) / median(soxiTimes));
    return 0;
}
