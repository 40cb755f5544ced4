#pragma once

// Runs the outside tools of several files at once, each file's tools one after
// the other on a thread of its own, while the caller (the thread of the run,
// which alone touches the catalogue and the log) takes their results in the
// order it wants them.

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "import/toolrunner.h"

class QThread;

struct ToolCall {
    QString program;
    QStringList arguments;

    bool operator==(const ToolCall&) const = default;
};

class ToolPool;

// The tool calls of one file, run in order; a call that cannot start ends the job.
class ToolJob {
public:
    ~ToolJob();
    const std::vector<ToolCall>& calls() const { return m_calls; }
    // Whether call i has ended (or will never run because an earlier one could not start).
    bool callDone(std::size_t i) const;
    bool finished() const;
    // requires: callDone(i). The result of call i; throws the ToolError of a call that could not start.
    ToolResult result(std::size_t i) const;

private:
    friend class ToolPool;
    ToolJob(ToolPool& pool, std::vector<ToolCall> calls);
    void run();

    ToolPool& m_pool;
    const std::vector<ToolCall> m_calls;
    std::vector<ToolResult> m_results;  // guarded by the pool's mutex
    std::exception_ptr m_error;         // the call at m_results.size() could not start
    bool m_finished = false;
    std::unique_ptr<QThread> m_thread;
};

class ToolPool {
public:
    explicit ToolPool(int jobs);
    // Lets the running calls end (no further call of any job starts) and waits for them.
    ~ToolPool();
    ToolPool(const ToolPool&) = delete;
    ToolPool& operator=(const ToolPool&) = delete;

    int jobs() const { return m_jobs; }
    // Jobs started and not yet finished.
    int running() const;
    // requires: running() < jobs().
    std::shared_ptr<ToolJob> start(std::vector<ToolCall> calls);
    // Blocks until a call of some job has ended since the last return.
    void waitForProgress();
    // Blocks until every job started has finished.
    void waitForAll();

private:
    friend class ToolJob;
    const int m_jobs;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_progress = 0;
    std::uint64_t m_seen = 0;
    int m_running = 0;
    bool m_stopping = false;
    std::vector<std::shared_ptr<ToolJob>> m_jobsStarted;
};
