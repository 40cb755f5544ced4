#pragma once

// A file system that hands every call to another one and calls a hook before each
// write and truncation: a test makes the hook throw to stop a change at any point.

#include "catalogue/dbf/dbffile.h"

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
