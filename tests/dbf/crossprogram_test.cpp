// Another dBase program and this one on the same catalogue table, one after the
// other, as users run them side by side while they move over. The other program is
// the reference engine's dbfedit (edit, delete, delete and pack, pack to one row,
// append, zap); this program's sessions (an open alone, an append, an update, a wide
// update) are killed at every write, or die leaving their journal. In both orders,
// every open of ours (exclusive, read-only, check --repair) reads exactly the rows
// the reference engine's dbfdump reads, and changes none of them on the disk. Runs
// when MPC_REFERENCE_TOOLS names the reference engine's tools; skipped otherwise.

#include "hookedfiles.h"
#include "reftools.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

namespace {

const std::vector<dbf::IndexDef> kDeclared = {idIndex("IDXSAMPLEID")};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// The rows of Sample2.dbf as the reference engine reads them: TSV lines without the header.
std::vector<std::string> referenceRows(const fs::path& dir)
{
    const auto [code, out] = runTool({(referenceTools() / "dbfdump").string(), "-u", (dir / "Sample2.dbf").string()});
    EXPECT_EQ(code, 0) << out;
    std::vector<std::string> rows = lines(out);
    if (!rows.empty())
        rows.erase(rows.begin());
    return rows;
}

// The rows as we read them, in dbfdump's form.
std::vector<std::string> ourRows(const Table& t)
{
    std::vector<std::string> rows;
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
        std::string line = std::to_string(r) + "\t" + (t.isDeleted(r) ? "*" : "");
        for (int f = 0; f < int(t.fields().size()); ++f)
            line += "\t" + t.text(r, f).value_or("\\N");
        rows.push_back(line);
    }
    return rows;
}

void copyTable(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
}

std::map<std::string, std::vector<uint8_t>> filesOf(const fs::path& dir)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = readBytes(entry.path());
    return files;
}

// One change of the other program per call; whether it took them all.
bool otherProgram(const fs::path& dir, const std::vector<std::vector<std::string>>& calls)
{
    bool ok = true;
    for (const auto& call : calls) {
        std::vector<std::string> args = {(referenceTools() / "dbfedit").string(), dir.string(), "Sample2.dbf"};
        args.insert(args.end(), call.begin(), call.end());
        ok = runTool(args).first == 0 && ok;
    }
    return ok;
}

struct Figures {
    int states = 0;
    int opens = 0;
    int rowsCompared = 0;
    int disagreements = 0;
    int refusedByTheOther = 0;
};

// Our three opens of one state: each reads the rows the reference engine reads, and
// the rows on the disk stay as they were.
void checkOpens(const fs::path& state, Figures& f)
{
    ++f.states;
    const std::vector<std::string> expected = referenceRows(state);
    const auto agree = [&](const std::vector<std::string>& rows, const char* what) {
        ++f.opens;
        f.rowsCompared += int(expected.size());
        if (rows != expected) {
            ++f.disagreements;
            ADD_FAILURE() << what << " reads other rows than the reference engine";
            for (std::size_t i = 0; i < std::max(rows.size(), expected.size()); ++i) {
                const std::string ours = i < rows.size() ? rows[i] : "(none)";
                const std::string theirs = i < expected.size() ? expected[i] : "(none)";
                if (ours != theirs)
                    std::cout << "  ours:   " << ours.substr(0, 70) << "\n  theirs: " << theirs.substr(0, 70) << "\n";
            }
        }
    };
    {
        TempDir dir;
        copyTable(state, dir.path());
        const auto before = filesOf(dir.path());
        agree(ourRows(*Table::open(dir / "Sample2.dbf", OpenMode::ReadOnly, kDeclared)), "the read-only open");
        EXPECT_EQ(filesOf(dir.path()), before) << "the read-only open wrote";
    }
    {
        TempDir dir;
        copyTable(state, dir.path());
        agree(ourRows(*Table::open(dir / "Sample2.dbf", OpenMode::Exclusive, kDeclared)), "the exclusive open");
        EXPECT_EQ(referenceRows(dir.path()), expected) << "the exclusive open changed rows on the disk";
    }
    {
        // check --repair: a look, a repair open when the look finds faults, a look.
        TempDir dir;
        copyTable(state, dir.path());
        const fs::path path = dir / "Sample2.dbf";
        if (!Table::open(path, OpenMode::ReadOnly, {idIndex("IDXSAMPLEID2")})->check().ok) {
            auto t = Table::open(path, OpenMode::Repair, {idIndex("IDXSAMPLEID2"), kDeclared.front()});
            if (const auto result = t->check(); !result.ok && result.indexDisagrees)
                t->rebuildIndexes();
            t->flush();
        }
        auto look = Table::open(path, OpenMode::ReadOnly);
        const auto result = look->check();
        EXPECT_TRUE(result.ok) << result.problems.front();
        agree(ourRows(*look), "check --repair");
        look.reset();
        EXPECT_EQ(referenceRows(dir.path()), expected) << "check --repair changed rows on the disk";
    }
}

struct OtherChange {
    const char* what;
    std::vector<std::vector<std::string>> calls;
};

std::vector<OtherChange> otherChanges()
{
    std::vector<std::vector<std::string>> toOneRow;
    for (int r = 1; r <= 11; ++r)
        if (r != 4)  // deleted already in the fixture
            toOneRow.push_back({"delete", std::to_string(r)});
    toOneRow.push_back({"pack"});
    return {
        {"nothing", {}},
        {"edit", {{"edit", "3", "SAMPLETITLE", "Edited elsewhere"}}},
        {"delete", {{"delete", "5"}}},
        {"delete and pack", {{"delete", "2"}, {"pack"}}},
        {"pack to one row", toOneRow},
        {"append", {{"append", "SAMPLETITLE", "Appended elsewhere"}}},
        {"zap", {{"zap"}}},
    };
}

}  // namespace

// One row of the table per change of the other program (so that they run side by side).
class CrossProgram : public ::testing::TestWithParam<int> {};

TEST_P(CrossProgram, RowsTheOtherProgramWroteReadAsItReadsThemAroundOurInterruptedSessions)
{
    if (referenceTools().empty() || !fs::exists(referenceTools() / "dbfedit"))
        GTEST_SKIP() << "MPC_REFERENCE_TOOLS does not name the reference engine's tools (with dbfedit)";
    const OtherChange other = otherChanges()[std::size_t(GetParam())];
    struct Session {
        const char* what;
        std::function<void(Table&)> change;
    };
    const auto update = [](Table& t, uint32_t at, bool wide) {
        if (t.recordCount() == 0)
            return;
        const uint32_t r = std::min(at, t.recordCount());
        auto row = t.row(r);
        row.setText(t.fieldIndex("MPC"), "SO999");
        if (wide) {
            row.setText(t.fieldIndex("SampleTitle"), "Changed here");
            row.setText(t.fieldIndex("Artist"), "Changed here too");
        }
        t.update(r, row);
    };
    const std::vector<Session> sessions = {
        {"open", [](Table&) {}},
        {"append", [](Table& t) {
             auto row = t.blankRow();
             row.setText(t.fieldIndex("SampleTitle"), "Appended here");
             t.append(row);
         }},
        {"update", [&](Table& t) { update(t, 1, false); }},
        {"wide update", [&](Table& t) { update(t, 3, true); }},
    };

    TempDir work;
    fs::create_directories(work / "fixture");
    for (const char* name : {"Sample2.dbf", "Sample2.mdx"}) {
        fs::copy_file(fixtures() / "reference-catalogue" / name, work / "fixture" / name);
        fs::permissions(work / "fixture" / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
    Figures f;
    // Our session on the table in `dir`, killed at write `killAt` (0: it dies after
    // its change, leaving its journal); whether it was killed before it ended.
    const auto ourSession = [&](const fs::path& dir, const Session& s, int killAt) {
        DyingFiles files(killAt);
        try {
            auto t = Table::open(dir / "Sample2.dbf", OpenMode::Exclusive, kDeclared, nullptr, files);
            s.change(*t);
            if (killAt == 0)
                files.die();
        } catch (const Killed&) {
        }
        return files.dead();
    };
    {
        for (const Session& session : sessions) {
            for (bool otherFirst : {true, false}) {
                for (int killAt = 0;; ++killAt) {
                    SCOPED_TRACE(std::string(other.what) + (otherFirst ? ", then our " : " after our ") + session.what
                                 + (killAt ? " killed at write " + std::to_string(killAt) : " left with its journal"));
                    TempDir state;
                    copyTable(work / "fixture", state.path());
                    if (otherFirst && !otherProgram(state.path(), other.calls))
                        ++f.refusedByTheOther;
                    const bool killed = ourSession(state.path(), session, killAt);
                    if (!otherFirst && !otherProgram(state.path(), other.calls))
                        ++f.refusedByTheOther;
                    checkOpens(state.path(), f);
                    if (!killed || f.disagreements > 20)
                        break;
                }
            }
        }
    }
    std::cout << "cross table, the other program's " << other.what << " x " << sessions.size()
              << " sessions of ours x 2 orders: " << f.states << " states, " << f.opens << " opens, "
              << f.rowsCompared << " rows compared, " << f.disagreements << " disagreements; the other program refused "
              << f.refusedByTheOther << " of its changes\n";
    EXPECT_EQ(f.disagreements, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryChange, CrossProgram, ::testing::Range(0, int(otherChanges().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = otherChanges()[std::size_t(info.param)].what;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });
