/*
 * Each ToolJob runs on its own QThread. Under the pool's one mutex it stores each result, raises
 * m_progress and notifies m_changed, the condition that waitForProgress and waitForAll wait on.
 * The pool destructor sets m_stopping, and every job reads it before its next call. Finished jobs
 * stay in m_jobsStarted until the next start or the pool's end.
 */
#include "import/toolpool.h"

#include <QThread>

#include <algorithm>
#include <iterator>
#include <stdexcept>

ToolJob::ToolJob(ToolPool& pool, std::vector<ToolCall> calls) : m_pool(pool), m_calls(std::move(calls)) {}

// Waits first, because destroying a QThread that still runs is fatal.
ToolJob::~ToolJob()
{
    if (m_thread)
        m_thread->wait();
}

void ToolJob::run()
{
    // The stop flag is read before each call; the call itself runs outside the lock, so it blocks
    // neither other jobs nor the caller.
    for (std::size_t i = 0; i < m_calls.size(); ++i) {
        {
            const std::lock_guard lock(m_pool.m_mutex);
            if (m_pool.m_stopping)
                break;
        }
        ToolResult result;
        std::exception_ptr error;
        try {
            result = runTool(m_calls[i].program, m_calls[i].arguments);
        } catch (...) {
            error = std::current_exception();
        }
        // Progress rises after every call as well as at the end, so waitForProgress wakes once
        // each result is there.
        const std::lock_guard lock(m_pool.m_mutex);
        ++m_pool.m_progress;
        m_pool.m_changed.notify_all();
        // A call that cannot start ends the job; callDone is then true for it and for every later
        // call.
        if (error) {
            m_error = error;
            break;
        }
        m_results.push_back(std::move(result));
    }
    const std::lock_guard lock(m_pool.m_mutex);
    m_finished = true;
    --m_pool.m_running;
    ++m_pool.m_progress;
    m_pool.m_changed.notify_all();
}

bool ToolJob::callDone(std::size_t i) const
{
    const std::lock_guard lock(m_pool.m_mutex);
    // After a stop with no error, a call that never ran counts as done, and result() then throws
    // logic_error.
    return i < m_results.size() || m_error || m_finished;
}

bool ToolJob::finished() const
{
    const std::lock_guard lock(m_pool.m_mutex);
    return m_finished;
}

ToolResult ToolJob::result(std::size_t i) const
{
    const std::lock_guard lock(m_pool.m_mutex);
    if (i < m_results.size())
        return m_results[i];
    if (m_error)
        std::rethrow_exception(m_error);
    throw std::logic_error("ToolJob::result: the call has not run");
}

// Zero or a negative count becomes 1.
ToolPool::ToolPool(int jobs) : m_jobs(std::max(jobs, 1)) {}

ToolPool::~ToolPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    waitForAll();
    m_jobsStarted.clear();  // joins the threads
}

int ToolPool::running() const
{
    const std::lock_guard lock(m_mutex);
    return m_running;
}

std::shared_ptr<ToolJob> ToolPool::start(std::vector<ToolCall> calls)
{
    std::shared_ptr<ToolJob> job(new ToolJob(*this, std::move(calls)));
    std::vector<std::shared_ptr<ToolJob>> done;  // their threads are joined outside the lock
    {
        const std::lock_guard lock(m_mutex);
        // Counted under the lock before the thread exists, so waitForAll cannot return before this
        // job ends.
        ++m_running;
        // Finished jobs are dropped here, so that their threads do not pile up.
        const auto keep = std::partition(m_jobsStarted.begin(), m_jobsStarted.end(),
                                         [](const std::shared_ptr<ToolJob>& j) { return !j->m_finished; });
        std::move(keep, m_jobsStarted.end(), std::back_inserter(done));
        m_jobsStarted.erase(keep, m_jobsStarted.end());
        m_jobsStarted.push_back(job);
    }
    // The raw pointer stays valid because m_jobsStarted keeps the job until it has finished.
    job->m_thread.reset(QThread::create([raw = job.get()] { raw->run(); }));
    job->m_thread->start();
    return job;
}

void ToolPool::waitForProgress()
{
    std::unique_lock lock(m_mutex);
    // Several calls ending between two waits give a single return, since only the change from
    // m_seen is tested.
    m_changed.wait(lock, [this] { return m_progress != m_seen; });
    m_seen = m_progress;
}

void ToolPool::waitForAll()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_running == 0; });
}
