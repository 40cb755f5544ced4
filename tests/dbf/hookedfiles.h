#pragma once

// A file system that hands every call to another one and calls a hook before each
// write and truncation: a test makes the hook throw to stop a change at any point.

#include "dbf/dbffile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace dbftest {

class HookedFiles : public dbf::FileSystem {
public:
    using Hook = std::function<void(const std::filesystem::path&)>;

    explicit HookedFiles(Hook hook, dbf::FileSystem& inner = dbf::realFileSystem())
        : m_hook(std::move(hook)), m_inner(inner)
    {
    }

    std::unique_ptr<dbf::FileHandle> open(const std::filesystem::path& path, dbf::File::Access access,
                                          bool create) override
    {
        return std::make_unique<Handle>(m_inner.open(path, access, create), path, m_hook);
    }
    bool exists(const std::filesystem::path& path) override { return m_inner.exists(path); }
    void remove(const std::filesystem::path& path) override { m_inner.remove(path); }
    void syncFolder(const std::filesystem::path& folder) override { m_inner.syncFolder(folder); }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        m_inner.rename(from, to);
    }
    void createFolder(const std::filesystem::path& folder) override { m_inner.createFolder(folder); }
    void removeFolder(const std::filesystem::path& folder) override { m_inner.removeFolder(folder); }

private:
    class Handle : public dbf::FileHandle {
    public:
        Handle(std::unique_ptr<dbf::FileHandle> inner, std::filesystem::path path, const Hook& hook)
            : m_inner(std::move(inner)), m_path(std::move(path)), m_hook(hook)
        {
        }
        uint64_t size() const override { return m_inner->size(); }
        std::size_t readSome(uint64_t offset, void* data, std::size_t n) const override
        {
            return m_inner->readSome(offset, data, n);
        }
        void write(uint64_t offset, const void* data, std::size_t n) override
        {
            m_hook(m_path);
            m_inner->write(offset, data, n);
        }
        void truncate(uint64_t size) override
        {
            m_hook(m_path);
            m_inner->truncate(size);
        }
        void sync() override { m_inner->sync(); }
        // Scans read through a mapping where the file system under it gives one.
        dbf::File::Mapping map(std::size_t length) const override { return m_inner->map(length); }

    private:
        std::unique_ptr<dbf::FileHandle> m_inner;
        std::filesystem::path m_path;
        const Hook& m_hook;
    };

    Hook m_hook;
    dbf::FileSystem& m_inner;
};

}  // namespace dbftest

namespace dbftest {

// Thrown by DyingFiles where the program is killed.
struct Killed {};

// A program killed at its Nth write or truncation: that one and everything it does
// after it goes nowhere (a killed process does nothing more), while whatever it
// wrote before stays, as the operating system still writes it.
class DyingFiles : public dbf::FileSystem {
public:
    explicit DyingFiles(int killAt, dbf::FileSystem& inner = dbf::realFileSystem()) : m_killAt(killAt), m_inner(inner) {}
    bool dead() const { return m_dead; }
    // The program is killed now, between two of its calls.
    void die() { m_dead = true; }

    std::unique_ptr<dbf::FileHandle> open(const std::filesystem::path& path, dbf::File::Access access,
                                          bool create) override
    {
        if (m_dead)
            throw Killed{};
        return std::make_unique<Handle>(m_inner.open(path, access, create), *this);
    }
    bool exists(const std::filesystem::path& path) override { return m_inner.exists(path); }
    void remove(const std::filesystem::path& path) override { if (!m_dead) m_inner.remove(path); }
    void syncFolder(const std::filesystem::path& folder) override { if (!m_dead) m_inner.syncFolder(folder); }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        if (!m_dead)
            m_inner.rename(from, to);
    }
    void createFolder(const std::filesystem::path& folder) override { if (!m_dead) m_inner.createFolder(folder); }
    void removeFolder(const std::filesystem::path& folder) override { if (!m_dead) m_inner.removeFolder(folder); }

private:
    // Whether a write may go ahead; the one that reaches the limit kills the program.
    bool step()
    {
        if (m_dead)
            return false;
        if (++m_writes == m_killAt) {
            m_dead = true;
            throw Killed{};
        }
        return true;
    }
    class Handle : public dbf::FileHandle {
    public:
        Handle(std::unique_ptr<dbf::FileHandle> inner, DyingFiles& files) : m_inner(std::move(inner)), m_files(files) {}
        uint64_t size() const override { return m_inner->size(); }
        std::size_t readSome(uint64_t offset, void* data, std::size_t n) const override
        {
            return m_inner->readSome(offset, data, n);
        }
        void write(uint64_t offset, const void* data, std::size_t n) override
        {
            if (m_files.step())
                m_inner->write(offset, data, n);
        }
        void truncate(uint64_t size) override
        {
            if (m_files.step())
                m_inner->truncate(size);
        }
        void sync() override
        {
            if (!m_files.m_dead)
                m_inner->sync();
        }
        dbf::File::Mapping map(std::size_t length) const override { return m_inner->map(length); }

    private:
        std::unique_ptr<dbf::FileHandle> m_inner;
        DyingFiles& m_files;
    };

    int m_killAt;
    int m_writes = 0;
    bool m_dead = false;
    dbf::FileSystem& m_inner;
};

}  // namespace dbftest
