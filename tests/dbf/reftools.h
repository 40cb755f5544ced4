#pragma once

// The reference engine's tools (sh reference-engine/build.sh DIR), run as the other
// dBase program a user runs beside ours, when MPC_REFERENCE_TOOLS names the folder
// they were built into.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dbftest {

inline std::filesystem::path referenceTools()
{
    const char* dir = std::getenv("MPC_REFERENCE_TOOLS");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// Runs a tool with an argument list; returns its exit code and what it printed.
inline std::pair<int, std::string> runTool(const std::vector<std::string>& args)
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

}  // namespace dbftest
