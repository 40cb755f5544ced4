#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace dbf {

class FileHandle;
class FileSystem;
namespace detail {
class RealFile;
}

// An open table or index file with positioned reads and writes, of the file system
// it was opened on (see FileSystem). Exclusive files of the real file system hold
// an OS lock for as long as they are open (flock on POSIX, an open that shares only
// reading on Windows); read-only files hold a shared one, so a writer elsewhere is
// refused. Plain reads of the file by other programs stay possible on both.
class File {
public:
    enum class Access { Exclusive, ReadOnly };

    File();
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // `create`: the file must not exist yet. Throws dbf::Error naming the file.
    static File open(FileSystem& files, const std::filesystem::path& path, Access access, bool create = false);

    bool isOpen() const { return m_handle != nullptr; }
    const std::filesystem::path& path() const { return m_path; }
    uint64_t size() const;
    // Reads up to n bytes; returns how many were there.
    std::size_t readSome(uint64_t offset, void* data, std::size_t n) const;
    void readExact(uint64_t offset, void* data, std::size_t n) const;
    void write(uint64_t offset, const void* data, std::size_t n);
    void truncate(uint64_t size);
    // Makes every write so far durable (fdatasync); a no-op when nothing was written since.
    void sync();
    void close();

    // A read-only view of the first `length` bytes that later writes through this
    // file show in (one page cache); nullptr when the file cannot be mapped.
    class Mapping {
    public:
        Mapping() = default;
        ~Mapping();
        Mapping(Mapping&& other) noexcept;
        Mapping& operator=(Mapping&& other) noexcept;
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        const uint8_t* data() const { return m_data; }
        std::size_t size() const { return m_size; }

    private:
        friend class detail::RealFile;
        void reset();
        const uint8_t* m_data = nullptr;
        std::size_t m_size = 0;
#ifdef _WIN32
        void* m_mapping = nullptr;
#endif
    };
    Mapping map(std::size_t length) const;

private:
    [[noreturn]] void notOpen() const;
    std::filesystem::path m_path;
    std::unique_ptr<FileHandle> m_handle;
    bool m_unsynced = false;
};

// An open file of a file system. Errors are dbf::Error naming the file.
class FileHandle {
public:
    virtual ~FileHandle() = default;
    virtual uint64_t size() const = 0;
    virtual std::size_t readSome(uint64_t offset, void* data, std::size_t n) const = 0;
    virtual void write(uint64_t offset, const void* data, std::size_t n) = 0;
    virtual void truncate(uint64_t size) = 0;
    virtual void sync() = 0;
    // See File::map; files that cannot be mapped give an empty mapping.
    virtual File::Mapping map(std::size_t length) const;
};

// Where the engine's files live. A table is given its file system when it is
// opened or created, and opens every file of its own on it (the .dbf, the .mdx,
// the rollback journal, the staging folder of a creation). The program uses the
// real one; tests use one in memory that can simulate a power cut, and the fuzz
// targets one that keeps their inputs off the disk. Errors are dbf::Error naming
// the file.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::unique_ptr<FileHandle> open(const std::filesystem::path& path, File::Access access, bool create) = 0;
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual void remove(const std::filesystem::path& path) = 0;  // no error when it is absent
    // Makes the creation (or removal) of the files in a folder durable.
    virtual void syncFolder(const std::filesystem::path& folder) = 0;
    // Moves a file to another name in the same file system, replacing a file of
    // that name (one step: a reader sees the old file or the new one).
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // A folder for files being built; removing it removes what it holds.
    virtual void createFolder(const std::filesystem::path& folder) = 0;
    virtual void removeFolder(const std::filesystem::path& folder) = 0;  // no error when it is absent
};

// The disk, through the operating system; lives as long as the process.
FileSystem& realFileSystem();

inline uint64_t File::size() const
{
    if (!m_handle) [[unlikely]]
        notOpen();
    return m_handle->size();
}

inline std::size_t File::readSome(uint64_t offset, void* data, std::size_t n) const
{
    if (!m_handle) [[unlikely]]
        notOpen();
    return m_handle->readSome(offset, data, n);
}

inline void File::write(uint64_t offset, const void* data, std::size_t n)
{
    if (!m_handle) [[unlikely]]
        notOpen();
    m_unsynced = true;
    m_handle->write(offset, data, n);
}

inline void File::truncate(uint64_t size)
{
    if (!m_handle) [[unlikely]]
        notOpen();
    m_unsynced = true;
    m_handle->truncate(size);
}

inline File::Mapping File::map(std::size_t length) const
{
    if (!m_handle) [[unlikely]]
        notOpen();
    return m_handle->map(length);
}

namespace detail {
// Today's date as stored in headers: year - 1900, month, day.
std::array<uint8_t, 3> today();
}  // namespace detail

}  // namespace dbf
