/*
 * Compresses one raw deflate stream as blocks spread over a pool of worker threads and hands the
 * outputs back in push order. push primes each job with a copy of the last 32 KiB pushed before
 * it, keeps the job in m_order and queues a pointer for the workers. take waits for the oldest job
 * and returns its block or rethrows its failure. m_order and m_window are used only by the calling
 * thread; m_queue, m_spare, m_stop and each job's done flag are shared under m_mutex.
 */
#include "backup/paralleldeflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

constexpr std::size_t kWindowSize = 32 * 1024;
constexpr int kRawDeflate = -15;  // no zlib header: a ZIP entry holds the bare stream
constexpr int kMemLevel = 8;      // zlib's default

std::runtime_error zlibError(const char* step, int code)
{
    return std::runtime_error(std::string("deflate failed (") + step + ", zlib code " + std::to_string(code) + ")");
}

}  // namespace

// With blockSize 524288, each buffer reserves 524288 + 8192 + 256 = 532736 bytes.
ParallelDeflate::ParallelDeflate(int level, std::size_t blockSize, std::size_t threads)
    : m_level(level),
      // Room for a block's input, or for its output when it does not compress: a
      // buffer that grew would be a fresh one, and the system zeroes fresh pages.
      m_bufferCapacity(blockSize + blockSize / 64 + 256)
{
    const std::size_t count = threads == 0 ? defaultThreads() : threads;
    // With fewer threads than asked for it is only slower; with none it cannot work.
    for (std::size_t i = 0; i < count; ++i) {
        // Starting a thread reports failure as std::system_error. The first failure is rethrown
        // because no worker exists yet; later ones keep the threads already started.
        try {
            m_threads.emplace_back(&ParallelDeflate::work, this);
        } catch (const std::system_error&) {
            if (m_threads.empty())
                throw;
            break;
        }
    }
}

// Clearing m_queue lets the workers stop without taking queued jobs. Joining here, before the
// members are destroyed, keeps any worker from touching a Job that m_order still owns.
ParallelDeflate::~ParallelDeflate()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

std::size_t ParallelDeflate::defaultThreads()
{
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is asked
    // for.
    return std::max(1u, std::thread::hardware_concurrency());
}

ByteBuffer ParallelDeflate::buffer()
{
    ByteBuffer buffer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_spare.empty()) {
            buffer = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    buffer.clear();
    buffer.reserve(m_bufferCapacity);
    return buffer;
}

void ParallelDeflate::recycle(Block block)
{
    std::lock_guard lock(m_mutex);
    for (ByteBuffer* buffer : {&block.input, &block.output}) {
        if (buffer->capacity() > 0)
            m_spare.push_back(std::move(*buffer));
    }
}

// Each job is waited for because a worker may still be writing into its block. The errors of
// dropped jobs are discarded.
void ParallelDeflate::restart()
{
    while (!m_order.empty()) {
        std::unique_ptr<Job> job = std::move(m_order.front());
        m_order.pop_front();
        {
            std::unique_lock lock(m_mutex);
            m_finished.wait(lock, [&] { return job->done; });
        }
        recycle(std::move(job->block));
    }
    m_window.clear();
}

void ParallelDeflate::push(ByteBuffer input, bool last)
{
    // zlib counts a block's bytes in 32 bits.
    if (input.size() > (std::size_t{1} << 30))
        throw std::invalid_argument("deflate block too large");
    auto job = std::make_unique<Job>();
    // This is copied before this block's input joins the window, so the dictionary is the up to 32
    // KiB that precede the block.
    job->dictionary = m_window;
    job->last = last;
    // For example, with a 20 KiB window and a 512 KiB block, 32 KiB are appended and the 52 KiB
    // window is cut to its last 32 KiB, all of them from this block.
    const std::size_t keep = std::min(input.size(), kWindowSize);
    m_window.insert(m_window.end(), input.end() - static_cast<std::ptrdiff_t>(keep), input.end());
    if (m_window.size() > kWindowSize)
        m_window.erase(m_window.begin(), m_window.end() - static_cast<std::ptrdiff_t>(kWindowSize));
    job->block.input = std::move(input);
    job->block.output = buffer();

    // The raw pointer stays valid because take and restart free a job only after it is done.
    Job* queued = job.get();
    m_order.push_back(std::move(job));
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(queued);
    }
    m_queued.notify_one();
}

ParallelDeflate::Block ParallelDeflate::take()
{
    std::unique_ptr<Job> job = std::move(m_order.front());
    m_order.pop_front();
    {
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [&] { return job->done; });
    }
    if (job->error)
        std::rethrow_exception(job->error);
    return std::move(job->block);
}

// Each thread keeps one zlib stream and resets it per block.
void ParallelDeflate::work()
{
    z_stream stream{};
    // A failed init does not end the thread: every job it takes reports the failure, so take
    // raises it.
    const int init = deflateInit2(&stream, m_level, Z_DEFLATED, kRawDeflate, kMemLevel, Z_DEFAULT_STRATEGY);
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                break;
            job = m_queue.front();
            m_queue.pop_front();
        }
        try {
            if (init != Z_OK)
                throw zlibError("init", init);
            Block& block = job->block;
            // zlib needs the dictionary set after the reset and before any deflate call.
            int code = deflateReset(&stream);
            if (code == Z_OK && !job->dictionary.empty())
                code = deflateSetDictionary(&stream, job->dictionary.data(), static_cast<uInt>(job->dictionary.size()));
            if (code != Z_OK)
                throw zlibError("reset", code);
            // deflateBound covers a finished stream; a sync flush adds its empty
            // stored block, and a little more is room for the bits before it.
            block.output.resize(deflateBound(&stream, static_cast<uLong>(block.input.size())) + 16);
            stream.next_in = block.input.data();
            stream.avail_in = static_cast<uInt>(block.input.size());
            stream.next_out = block.output.data();
            stream.avail_out = static_cast<uInt>(block.output.size());
            // One call compresses the whole block. A sync flush ends it on a byte boundary so the
            // next block's output can follow directly, and Z_FINISH marks the last block.
            code = deflate(&stream, job->last ? Z_FINISH : Z_SYNC_FLUSH);
            // A full output buffer would mean zlib may still hold output, so it counts as a
            // failure.
            if (code != (job->last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 || stream.avail_out == 0)
                throw zlibError("compress", code);
            block.output.resize(block.output.size() - stream.avail_out);
        } catch (...) {
            job->error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            // done is set under the lock so a waiter in take or restart cannot miss it.
            job->done = true;
        }
        m_finished.notify_all();
    }
    if (init == Z_OK)
        deflateEnd(&stream);
}
