#include "dbffile.h"

#include "dbferror.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <string>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dbf {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what)
{
    throw Error(path.string() + ": " + what);
}

#ifndef _WIN32
std::string systemMessage(int err)
{
    return std::strerror(err);
}
#endif

}  // namespace

namespace detail {
std::array<uint8_t, 3> today()
{
    // Asked on every post: the calendar is worked out at most once a minute.
    static std::time_t cachedAt = -1;
    static std::array<uint8_t, 3> cached{};
    const std::time_t now = std::time(nullptr);
    if (cachedAt >= 0 && now >= cachedAt && now - cachedAt < 60)
        return cached;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    cached = {uint8_t(local.tm_year), uint8_t(local.tm_mon + 1), uint8_t(local.tm_mday)};
    cachedAt = now;
    return cached;
}
}  // namespace detail

namespace detail {

class RealFile final : public FileHandle {
public:
    explicit RealFile(std::filesystem::path path) : m_path(std::move(path)) {}
    ~RealFile() override;
    RealFile(const RealFile&) = delete;
    RealFile& operator=(const RealFile&) = delete;

    static std::unique_ptr<RealFile> open(const std::filesystem::path& path, File::Access access, bool create);

    uint64_t size() const override;
    std::size_t readSome(uint64_t offset, void* data, std::size_t n) const override;
    void write(uint64_t offset, const void* data, std::size_t n) override;
    void truncate(uint64_t size) override;
    void sync() override;
    File::Mapping map(std::size_t length) const override;

private:
    std::filesystem::path m_path;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

#ifdef _WIN32

std::unique_ptr<RealFile> RealFile::open(const std::filesystem::path& path, File::Access access, bool create)
{
    auto f = std::make_unique<RealFile>(path);
    const DWORD desired = access == File::Access::Exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // Both modes let others read, as flock does on POSIX: a file copy or the start's backup
    // may read a table the program holds. Neither lets a writer in, and an exclusive open is
    // refused while a reader holds the file, since its write access conflicts with the
    // reader's share mode.
    const DWORD share = FILE_SHARE_READ;
    const DWORD disposition = create ? CREATE_NEW : OPEN_EXISTING;
    HANDLE h = CreateFileW(path.c_str(), desired, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
            throw Error(path.string() + " is in use by another program");
        if (err == ERROR_FILE_EXISTS)
            fail(path, "the file already exists");
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            fail(path, "no such file or folder");
        fail(path, "cannot open the file (Windows error " + std::to_string(err) + ")");
    }
    f->m_handle = h;
    return f;
}

RealFile::~RealFile()
{
    if (m_handle)
        CloseHandle(m_handle);
}

uint64_t RealFile::size() const
{
    LARGE_INTEGER s;
    if (!GetFileSizeEx(m_handle, &s))
        fail(m_path, "cannot read the file size");
    return uint64_t(s.QuadPart);
}

std::size_t RealFile::readSome(uint64_t offset, void* data, std::size_t n) const
{
    std::size_t done = 0;
    while (done < n) {
        OVERLAPPED ov{};
        const uint64_t at = offset + done;
        ov.Offset = DWORD(at);
        ov.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        const DWORD want = DWORD(std::min<std::size_t>(n - done, 1u << 30));
        if (!ReadFile(m_handle, static_cast<char*>(data) + done, want, &got, &ov)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            fail(m_path, "read error");
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void RealFile::write(uint64_t offset, const void* data, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        OVERLAPPED ov{};
        const uint64_t at = offset + done;
        ov.Offset = DWORD(at);
        ov.OffsetHigh = DWORD(at >> 32);
        DWORD put = 0;
        const DWORD want = DWORD(std::min<std::size_t>(n - done, 1u << 30));
        if (!WriteFile(m_handle, static_cast<const char*>(data) + done, want, &put, &ov) || put == 0)
            fail(m_path, "write error");
        done += put;
    }
}

void RealFile::truncate(uint64_t size)
{
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = LONGLONG(size);
    if (!SetFileInformationByHandle(m_handle, FileEndOfFileInfo, &info, sizeof info))
        fail(m_path, "cannot set the file size");
}

File::Mapping RealFile::map(std::size_t length) const
{
    File::Mapping m;
    if (length == 0)
        return m;
    HANDLE mapping = CreateFileMappingW(m_handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping)
        return m;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, length);
    if (!view) {
        CloseHandle(mapping);
        return m;
    }
    m.m_mapping = mapping;
    m.m_data = static_cast<const uint8_t*>(view);
    m.m_size = length;
    return m;
}

void RealFile::sync()
{
    if (!FlushFileBuffers(m_handle))
        fail(m_path, "cannot write the file to the disk (Windows error " + std::to_string(GetLastError()) + ")");
}

}  // namespace detail

void File::Mapping::reset()
{
    if (m_data) {
        UnmapViewOfFile(m_data);
        CloseHandle(m_mapping);
    }
    m_data = nullptr;
    m_mapping = nullptr;
    m_size = 0;
}

namespace {
// NTFS makes a file's directory entry durable with the file itself.
void syncRealFolder(const std::filesystem::path&) {}
}  // namespace

#else

std::unique_ptr<RealFile> RealFile::open(const std::filesystem::path& path, File::Access access, bool create)
{
    auto f = std::make_unique<RealFile>(path);
    int flags = access == File::Access::Exclusive ? O_RDWR : O_RDONLY;
    if (create)
        flags |= O_CREAT | O_EXCL;
    flags |= O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        const int err = errno;
        if (err == EEXIST)
            fail(path, "the file already exists");
        fail(path, "cannot open the file: " + systemMessage(err));
    }
    f->m_fd = fd;
    const int lock = access == File::Access::Exclusive ? LOCK_EX : LOCK_SH;
    if (::flock(fd, lock | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK)
            throw Error(path.string() + " is in use by another program");
        fail(path, "cannot lock the file: " + systemMessage(err));
    }
    return f;
}

RealFile::~RealFile()
{
    if (m_fd >= 0)
        ::close(m_fd);  // releases the lock
}

uint64_t RealFile::size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        fail(m_path, "cannot read the file size: " + systemMessage(errno));
    return uint64_t(st.st_size);
}

std::size_t RealFile::readSome(uint64_t offset, void* data, std::size_t n) const
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_fd, static_cast<char*>(data) + done, n - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(m_path, "read error: " + systemMessage(errno));
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

void RealFile::write(uint64_t offset, const void* data, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(m_fd, static_cast<const char*>(data) + done, n - done, off_t(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail(m_path, "write error: " + systemMessage(errno));
        }
        done += std::size_t(put);
    }
}

void RealFile::truncate(uint64_t size)
{
    if (::ftruncate(m_fd, off_t(size)) != 0)
        fail(m_path, "cannot set the file size: " + systemMessage(errno));
}

File::Mapping RealFile::map(std::size_t length) const
{
    File::Mapping m;
    if (length == 0)
        return m;
    int flags = MAP_SHARED;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // a mapping is made for a scan: fault it in at once
#endif
    void* p = ::mmap(nullptr, length, PROT_READ, flags, m_fd, 0);
    if (p == MAP_FAILED)
        return m;
    m.m_data = static_cast<const uint8_t*>(p);
    m.m_size = length;
    return m;
}

void RealFile::sync()
{
#if defined(__APPLE__)
    const int rc = ::fsync(m_fd);
#else
    const int rc = ::fdatasync(m_fd);
#endif
    if (rc != 0)
        fail(m_path, "cannot write the file to the disk: " + systemMessage(errno));
}

}  // namespace detail

void File::Mapping::reset()
{
    if (m_data)
        ::munmap(const_cast<uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
}

namespace {
void syncRealFolder(const std::filesystem::path& folder)
{
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(dir, "cannot open the folder to write its entries to the disk: " + systemMessage(errno));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL)  // some file systems cannot sync a folder
        fail(dir, "cannot write the folder's entries to the disk: " + systemMessage(err));
}
}  // namespace

#endif

namespace {

class RealFileSystem final : public FileSystem {
public:
    std::unique_ptr<FileHandle> open(const std::filesystem::path& path, File::Access access, bool create) override
    {
        return detail::RealFile::open(path, access, create);
    }

    bool exists(const std::filesystem::path& path) override
    {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    }

    void remove(const std::filesystem::path& path) override
    {
        // A file that is not there is removed already; any other failure (on Windows,
        // a file another handle still holds) is raised here, not later as a create
        // that finds the old file in its way.
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            fail(path, "cannot be removed: " + ec.message());
    }

    void syncFolder(const std::filesystem::path& folder) override { syncRealFolder(folder); }

    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        if (ec)
            fail(from, "cannot be renamed to " + to.filename().string() + ": " + ec.message());
    }

    void createFolder(const std::filesystem::path& folder) override
    {
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
        if (ec)
            fail(folder, "cannot create the folder: " + ec.message());
    }

    void removeFolder(const std::filesystem::path& folder) override
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (ec)
            fail(folder, "cannot remove the folder: " + ec.message());
    }
};

}  // namespace

FileSystem& realFileSystem()
{
    static RealFileSystem fileSystem;
    return fileSystem;
}

File::Mapping FileHandle::map(std::size_t) const
{
    return {};
}

File::File() = default;

File::~File() = default;

File::File(File&& other) noexcept
{
    *this = std::move(other);
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_handle = std::move(other.m_handle);
        m_unsynced = std::exchange(other.m_unsynced, false);
    }
    return *this;
}

File File::open(FileSystem& files, const std::filesystem::path& path, Access access, bool create)
{
    File f;
    f.m_path = path;
    f.m_handle = files.open(path, access, create);
    return f;
}

void File::sync()
{
    if (!m_unsynced)
        return;
    if (!m_handle)
        notOpen();
    m_handle->sync();
    m_unsynced = false;
}

void File::close()
{
    m_handle.reset();  // a file of the real file system releases its lock
}

void File::notOpen() const
{
    fail(m_path, "the file is not open");
}

void File::readExact(uint64_t offset, void* data, std::size_t n) const
{
    if (readSome(offset, data, n) != n)
        fail(m_path, "unexpected end of file at offset " + std::to_string(offset));
}

File::Mapping::~Mapping()
{
    reset();
}

File::Mapping::Mapping(Mapping&& other) noexcept
{
    *this = std::move(other);
}

File::Mapping& File::Mapping::operator=(Mapping&& other) noexcept
{
    if (this != &other) {
        reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
#ifdef _WIN32
        m_mapping = std::exchange(other.m_mapping, nullptr);
#endif
    }
    return *this;
}

}  // namespace dbf
