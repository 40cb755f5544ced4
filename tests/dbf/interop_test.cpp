// Files this engine writes must be files TDbf accepts. These tests run the
// reference engine's tools when MPC_REFERENCE_TOOLS names the folder they were
// built into (sh reference-engine/build.sh DIR); otherwise they are skipped.

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

namespace {

fs::path referenceTools()
{
    const char* dir = std::getenv("MPC_REFERENCE_TOOLS");
    return dir ? fs::path(dir) : fs::path();
}

// Runs a tool with an argument list; returns its exit code and what it printed.
std::pair<int, std::string> runTool(const std::vector<std::string>& args)
{
#ifdef _WIN32
    (void)args;
    return {-1, "not supported here"};
#else
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, "pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        output.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
#endif
}

void expectAccepted(const fs::path& dir, const std::string& table, const std::string& tag)
{
    const auto [code, output] = runTool({(referenceTools() / "dbfcheck").string(), dir.string(), table,
                                         "--declare", tag, "--append", "3"});
    EXPECT_EQ(code, 0) << output;
}

}  // namespace

class Interop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (referenceTools().empty() || !fs::exists(referenceTools() / "dbfcheck"))
            GTEST_SKIP() << "MPC_REFERENCE_TOOLS is not set";
    }
};

TEST_F(Interop, TDbfAcceptsTheCatalogueAfterOurChanges)
{
    TempDir dir;
    copyFixture("reference-catalogue", dir.path());
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"Sample2", "IDXSAMPLEID"}, {"Song2", "IDXSONGID"}, {"Disk", "IDXDISKID"},
        {"InstrumentType", "INSTRUMENTTYPEID"}, {"disktype", "DISKTYPEID"}, {"sampletype", "SAMPLETYPEID"}};
    for (const auto& [name, tag] : tables) {
        {
            auto t = Table::open(dir / (name + ".dbf"), OpenMode::Exclusive, {idIndex(tag)});
            for (int i = 0; i < 150; ++i) {  // enough to split the root leaf
                auto row = t->blankRow();
                row.setText(1, "Ajouté " + std::to_string(i));
                t->append(row);
            }
            auto row = t->row(2);
            row.setText(1, "Édité");
            t->update(2, row);
            t->remove(5);
            t->remove(t->recordCount() - 1);
        }
        expectAccepted(dir.path(), name + ".dbf", tag);
        // And we read what TDbf appended.
        auto t = Table::open(dir / (name + ".dbf"), OpenMode::ReadOnly);
        EXPECT_TRUE(t->check().ok);
        const auto [code, dump] = runTool({(referenceTools() / "dbfdump").string(), "-u", (dir / (name + ".dbf")).string()});
        EXPECT_EQ(code, 0);
        EXPECT_NE(dump.find("\tÉdité"), std::string::npos);
    }
}

TEST_F(Interop, TDbfAcceptsTablesWeCreate)
{
    for (int rows : {0, 1, 70, 5000}) {
        TempDir dir;
        smallTable(dir / "T.dbf", rows).reset();
        expectAccepted(dir.path(), "T.dbf", "IDXID");
        auto t = Table::open(dir / "T.dbf", OpenMode::ReadOnly);
        EXPECT_EQ(t->recordCount(), uint32_t(rows + 3));
        EXPECT_TRUE(t->check().ok);
    }
}
