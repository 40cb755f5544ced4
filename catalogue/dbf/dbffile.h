#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace dbf {

// An open table or index file with positioned reads and writes. Exclusive files
// hold an OS lock for as long as they are open (flock on POSIX, a no-share open on
// Windows); read-only files hold a shared one, so a writer elsewhere is refused.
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
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

namespace detail {
// Today's date as stored in headers: year - 1900, month, day.
std::array<uint8_t, 3> today();

// Called before every write and truncate of every engine file; tests install a
// hook that throws after N writes to stop a change at any point.
using WriteHook = std::function<void(const std::filesystem::path&)>;
void setWriteHook(WriteHook hook);
}  // namespace detail

}  // namespace dbf
