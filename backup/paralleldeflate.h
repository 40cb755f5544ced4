#pragma once

// Raw deflate streams (RFC 1951), one after the other, each made from blocks
// compressed on several threads.
// Each block is primed with the 32 KiB of input before it and ends on a sync flush
// (the last one on the final block), so the outputs, joined in order, are the one
// stream any inflater reads; the price is a few bytes per block.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Leaves new bytes uninitialised: every buffer here is written before it is read,
// and zeroing half a megabyte per block showed in the profile.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

class ParallelDeflate {
public:
    struct Block {
        ByteBuffer input;
        ByteBuffer output;  // this block's part of the deflate stream
    };

    // level: zlib's 0..9 (6 is zlib's default). blockSize: the usual input block,
    // for which every buffer is made large enough once. threads: 0 for one per
    // processor.
    ParallelDeflate(int level, std::size_t blockSize, std::size_t threads = 0);
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;
    ~ParallelDeflate();

    // An empty buffer for the next input block, reusing one given back when it can.
    ByteBuffer buffer();

    // Starts compressing the next block of the stream; last ends the stream.
    // requires: no block was pushed with last.
    void push(ByteBuffer input, bool last);

    // Blocks pushed and not yet taken.
    std::size_t pending() const { return m_order.size(); }

    // The oldest pending block, compressed; waits for it. A zlib failure is
    // raised here. requires: pending() > 0.
    Block take();

    // Gives a taken block's buffers back for reuse.
    void recycle(Block block);

    // Drops every pending block (waiting for those being compressed) and starts
    // a new stream; the threads and buffers stay for it.
    void restart();

    std::size_t threads() const { return m_threads.size(); }

    // One per processor.
    static std::size_t defaultThreads();

private:
    struct Job {
        Block block;
        ByteBuffer dictionary;
        bool last = false;
        bool done = false;
        std::exception_ptr error;
    };

    void work();

    int m_level;
    std::size_t m_bufferCapacity;
    ByteBuffer m_window;  // the last 32 KiB pushed
    std::deque<std::unique_ptr<Job>> m_order;  // pending, in stream order

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<Job*> m_queue;  // waiting for a thread
    std::vector<ByteBuffer> m_spare;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
