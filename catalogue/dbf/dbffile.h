#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace dbf {

class FileHandle;

// An open table or index file with positioned reads and writes. Exclusive files
// hold an OS lock for as long as they are open (flock on POSIX, an open that shares
// only reading on Windows); read-only files hold a shared one, so a writer elsewhere
// is refused. Plain reads of the file by other programs stay possible on both.
class File {
public:
    enum class Access { Exclusive, ReadOnly };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // `create`: the file must not exist yet. Throws dbf::Error naming the file.
    static File open(const std::filesystem::path& path, Access access, bool create = false);

    bool isOpen() const;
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

    // Through the installed file system, like open().
    static bool exists(const std::filesystem::path& path);
    static void remove(const std::filesystem::path& path);  // no error when it is absent
    // Makes the creation (or removal) of the files in a folder durable.
    static void syncFolder(const std::filesystem::path& folder);
    // Moves a file to another name in the same file system, replacing a file of
    // that name (one step: a reader sees the old file or the new one).
    static void rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // A folder for files being built; removing it removes what it holds.
    static void createFolder(const std::filesystem::path& folder);
    static void removeFolder(const std::filesystem::path& folder);  // no error when it is absent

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
        friend class File;
        void reset();
        const uint8_t* m_data = nullptr;
        std::size_t m_size = 0;
#ifdef _WIN32
        void* m_mapping = nullptr;
#endif
    };
    Mapping map(std::size_t length) const;

private:
    std::filesystem::path m_path;
    std::unique_ptr<FileHandle> m_other;  // set when a file system other than the real one is installed
    bool m_unsynced = false;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// A file of a file system other than the real one (see FileSystem).
class FileHandle {
public:
    virtual ~FileHandle() = default;
    virtual uint64_t size() const = 0;
    virtual std::size_t readSome(uint64_t offset, void* data, std::size_t n) const = 0;
    virtual void write(uint64_t offset, const void* data, std::size_t n) = 0;
    virtual void truncate(uint64_t size) = 0;
    virtual void sync() = 0;
};

// Where the engine's files live. The real file system is used unless another one
// is installed: tests install one in memory that can simulate a power cut, and the
// fuzz targets one that keeps their inputs off the disk. Errors are dbf::Error
// naming the file.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::unique_ptr<FileHandle> open(const std::filesystem::path& path, File::Access access, bool create) = 0;
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual void remove(const std::filesystem::path& path) = 0;
    virtual void syncFolder(const std::filesystem::path& folder) = 0;
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void createFolder(const std::filesystem::path& folder) = 0;
    virtual void removeFolder(const std::filesystem::path& folder) = 0;
};

namespace detail {
// Installs a file system for every file opened from now on; nullptr: the real one.
// The caller keeps it alive while files of it are open.
void setFileSystem(FileSystem* fileSystem);

// Today's date as stored in headers: year - 1900, month, day.
std::array<uint8_t, 3> today();

// Called before every write and truncate of every engine file; tests install a
// hook that throws after N writes to stop a change at any point.
using WriteHook = std::function<void(const std::filesystem::path&)>;
void setWriteHook(WriteHook hook);
}  // namespace detail

}  // namespace dbf
