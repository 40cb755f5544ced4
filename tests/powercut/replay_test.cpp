// Power cuts replayed from a recording of the real programs: `mpctamboro-cli init`,
// a workload of window posts and a convert-like run of updates, and a real convert
// run of the headless program with stand-in tools, run under the
// LD_PRELOAD recorder (tools/fsrecord). Every state a cut after any recorded call
// could leave must come back whole at the next open: no row that was synced lost,
// no live row that is not a version some call wrote whole, and `check --repair`'s
// open leaving a table the next look finds clean. MPC_REPLAY_STATES sets the
// number of states (the suite runs a few hundred; scripts/powercut-replay.sh
// thousands); with MPC_REFERENCE_TOOLS set, every MPC_REPLAY_REFERENCE_EVERY-th
// state (default 50) is also handed to the reference engine.

#include "replay.h"

#include "dbf/dbftable.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <set>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The samples the workload appends (sample0, sample1, ...).
constexpr int kWorkloadSamples = 24;

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::max(1, std::atoi(v)) : fallback;
}

// Runs a program (an argument list, no shell) with the environment given; its exit
// code, -1 when it could not start or did not exit. quiet: its output goes nowhere;
// folder: its working folder, if not this one.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet,
               const fs::path& folder = {})
{
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> vars = env;
    for (auto& e : vars)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    return env;
}

// Runs a program with the recorder loaded; its exit code.
int runRecorded(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& log,
                const fs::path& folder = {})
{
    std::vector<std::string> env;
    for (const std::string& kv : currentEnvironment()) {
        if (kv.rfind("LD_PRELOAD=", 0) != 0 && kv.rfind("ASAN_OPTIONS=", 0) != 0)
            env.push_back(kv);
    }
    env.push_back("LD_PRELOAD=" MPC_FSRECORD_LIBRARY);
    env.push_back("FSRECORD_DIR=" + dir.string());
    env.push_back("FSRECORD_LOG=" + log.string());
    // The recorder comes before the sanitizer's runtime in the library list.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0:detect_leaks=0");
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return runProgram(argv, env, false, folder);
}

// Puts the stand-in tool program in place of a tool, showing the behaviour given.
void installStandIn(const fs::path& tool, const std::string& behaviour)
{
    fs::create_directories(tool.parent_path());
    fs::copy_file(MPC_STANDIN_TOOL, tool, fs::copy_options::overwrite_existing);
    std::ofstream(tool.string() + ".standin") << behaviour;
}

struct Figures {
    int states = 0;
    int tables = 0;           // tables opened after a cut
    int openFailures = 0;
    int rowsLost = 0;         // synced rows gone or marked deleted by the open
    int tornRows = 0;         // live rows no call wrote whole
    int mends = 0;            // opens that mended rows (dropped, marked deleted, put back)
    int repairsClean = 0;     // repairs after which a look finds the table clean
    int referenceRuns = 0;
    int referenceAccepts = 0;
};

struct Recording {
    fs::path dir;
    std::vector<replay::Op> ops;
};

// Records once per test program run.
const Recording& recording()
{
    static Recording rec = [] {
        Recording r;
        const fs::path base = fs::temp_directory_path() / ("powercut_replay_" + std::to_string(::getpid()));
        fs::remove_all(base);
        r.dir = base / "data";
        fs::create_directories(r.dir);
        const fs::path log = base / "calls.log";
        if (runRecorded({MPC_CLI_PROGRAM, "init", r.dir.string()}, r.dir, log) != 0)
            throw std::runtime_error("mpctamboro-cli init failed under the recorder");
        if (runRecorded({MPC_WORKLOAD_PROGRAM, r.dir.string()}, r.dir, log) != 0)
            throw std::runtime_error("the workload failed under the recorder");
        // A real convert run of the headless program, in its own program folder (the
        // program finds data/ and its tools beside itself, and puts the pictures into
        // wave/images of its working folder), over a folder of sound files
        // named as the workload's samples; the converter and renderer are stand-ins.
        const fs::path program = base / "mpctamboro-cli";
        fs::copy_file(MPC_CLI_PROGRAM, program);
        installStandIn(base / "sox" / "sox", "converter");
        installStandIn(base / "wave" / "waveform", "renderer");
        const fs::path orig = base / "orig", target = base / "mpc";
        fs::create_directories(orig);
        fs::create_directories(target);
        fs::create_directories(base / "backup");  // the run backs the tables up first
        fs::create_directories(base / "wave" / "images");
        for (int i = 0; i < kWorkloadSamples; ++i)
            std::ofstream(orig / ("sample" + std::to_string(i) + ".wav")) << "RIFF";
        if (runRecorded({program.string(), "convert", "--root", orig.string(), "--target", target.string(), "--jobs", "1"},
                        r.dir, log, base) != 0)
            throw std::runtime_error("mpctamboro-cli convert failed under the recorder");
        r.ops = replay::readLog(log.string());
        return r;
    }();
    return rec;
}

std::string referenceTool()
{
    const char* dir = std::getenv("MPC_REFERENCE_TOOLS");
    return dir && *dir ? (fs::path(dir) / "dbfcheck").string() : std::string();
}

const char* declaredTag(const std::string& table)
{
    static const std::map<std::string, const char*> tags = {
        {"Sample2.dbf", "IDXSAMPLEID"},       {"Song2.dbf", "IDXSONGID"},   {"Disk.dbf", "IDXDISKID"},
        {"InstrumentType.dbf", "INSTRUMENTTYPEID"}, {"disktype.dbf", "DISKTYPEID"}, {"sampletype.dbf", "SAMPLETYPEID"}};
    const auto it = tags.find(table);
    return it == tags.end() ? "" : it->second;
}

// One state: the calls before `cut`, then a power cut.
void checkState(const Recording& rec, const replay::RowHistory& history, std::size_t cut, uint32_t seed,
                bool reference, Figures& f)
{
    SCOPED_TRACE("cut after call " + std::to_string(cut) + ", seed " + std::to_string(seed));
    ++f.states;
    dbf::MemoryFileSystem disk;
    replay::apply(disk, rec.ops, cut);
    std::mt19937 random(seed);
    disk.powerCut(random);
    const auto synced = replay::syncedImages(rec.ops, cut);
    // The state as it is, for the repair below.
    std::map<fs::path, std::vector<uint8_t>> state;
    for (const fs::path& file : disk.files())
        state[file] = disk.bytes(file);

    for (const auto& [file, bytes] : state) {
        if (file.parent_path() != rec.dir || file.extension() != ".dbf")
            continue;
        const std::string name = file.filename().string();
        ++f.tables;
        std::unique_ptr<dbf::Table> t;
        dbf::OpenReport report;
        try {
            t = dbf::Table::open(file, dbf::OpenMode::Exclusive, {}, &report, disk);
        } catch (const dbf::Error& e) {
            ++f.openFailures;
            ADD_FAILURE() << name << " did not open after the cut: " << e.what();
            continue;
        }
        f.mends += !report.mended.empty();
        const int length = t->recordLength();
        for (uint32_t r = 1; r <= t->recordCount(); ++r) {
            if (!t->isDeleted(r) && !history.written(name, r, t->recordBytes(r), length, cut)) {
                ++f.tornRows;
                ADD_FAILURE() << name << " row " << r << " is no version written whole";
            }
        }
        // Every row the table held at its last sync is there, and deleted only if a call deleted it.
        if (const auto it = synced.find(file.string()); it != synced.end() && it->second.size() >= 12) {
            const auto& image = it->second;
            const uint32_t header = uint32_t(image[8] | (image[9] << 8));
            const uint64_t rows = image.size() > header ? (image.size() - header) / uint64_t(length) : 0;
            for (uint32_t r = 1; r <= rows; ++r) {
                const uint8_t flag = image[header + (r - 1) * uint64_t(length)];
                if (flag != 0x20)
                    continue;
                if (r > t->recordCount() || (t->isDeleted(r) && !history.deletedBefore(name, r, cut))) {
                    ++f.rowsLost;
                    ADD_FAILURE() << name << " row " << r << ", synced, is lost";
                }
            }
        }
        EXPECT_TRUE(t->check().ok) << name << ": " << t->check().problems.front();
    }

    // check --repair on the state as the cut left it: a look, a repair open, a look.
    dbf::MemoryFileSystem again;
    for (const auto& [file, bytes] : state)
        again.put(file, bytes);
    for (const auto& [file, bytes] : state) {
        if (file.parent_path() != rec.dir || file.extension() != ".dbf")
            continue;
        try {
            if (!dbf::Table::open(file, dbf::OpenMode::ReadOnly, {}, nullptr, again)->check().ok)
                dbf::Table::open(file, dbf::OpenMode::Repair, {}, nullptr, again).reset();
            const auto result = dbf::Table::open(file, dbf::OpenMode::ReadOnly, {}, nullptr, again)->check();
            f.repairsClean += result.ok;
            EXPECT_TRUE(result.ok) << file << ": " << result.problems.front();
        } catch (const dbf::Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    if (!reference)
        return;
    // The reference engine opens the repaired tables as the program does.
    const fs::path out = rec.dir.parent_path() / ("state_" + std::to_string(cut));
    fs::create_directories(out);
    for (const fs::path& file : again.files()) {
        if (file.parent_path() != rec.dir)
            continue;
        const auto bytes = again.bytes(file);
        std::ofstream(out / file.filename(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    for (const fs::path& file : again.files()) {
        if (file.parent_path() != rec.dir || file.extension() != ".dbf")
            continue;
        const std::string name = file.filename().string();
        ++f.referenceRuns;
        const int rc = runProgram({referenceTool(), out.string(), name, "--declare", declaredTag(name)},
                                  currentEnvironment(), true);
        f.referenceAccepts += rc == 0;
        EXPECT_EQ(rc, 0) << "the reference engine refused " << name << " of " << out;
    }
    fs::remove_all(out);
}

}  // namespace

TEST(PowerCutReplay, EveryRecordedStateComesBackWhole)
{
    const Recording& rec = recording();
    ASSERT_GT(rec.ops.size(), 500u) << "the recorder saw too little: is LD_PRELOAD working?";
    const replay::RowHistory history(rec.ops);
    const int states = envInt("MPC_REPLAY_STATES", 300);
    const int referenceEvery = referenceTool().empty() ? 0 : envInt("MPC_REPLAY_REFERENCE_EVERY", 50);
    std::size_t syncs = 0;
    for (const replay::Op& op : rec.ops)
        syncs += op.kind == replay::Kind::Sync || op.kind == replay::Kind::SyncFolder;
    Figures f;
    for (int i = 0; i < states; ++i) {
        // Cuts spread over the whole recording, one seed each.
        const std::size_t cut = std::size_t((uint64_t(i) * rec.ops.size()) / uint64_t(states)) + 1;
        checkState(rec, history, cut, uint32_t(i) * 2654435761u + 18u, referenceEvery && i % referenceEvery == 0, f);
        if (::testing::Test::HasFailure() && f.states > 20)
            break;
    }
    std::cout << "replay: " << rec.ops.size() << " recorded calls (" << syncs << " syncs), " << f.states
              << " states, " << f.tables << " tables opened, " << f.openFailures << " failed to open, "
              << f.rowsLost << " synced rows lost, " << f.tornRows << " torn rows, " << f.mends
              << " opens that mended rows, " << f.repairsClean << " repairs left a clean table, "
              << f.referenceAccepts << " of " << f.referenceRuns << " reference-engine checks accepted\n";
    EXPECT_EQ(f.rowsLost, 0);
    EXPECT_EQ(f.tornRows, 0);
    fs::remove_all(rec.dir.parent_path());
}
