/*
 * Implements AtomicFile's write-to-a-temporary-then-rename scheme for Windows and POSIX, with
 * per-platform helpers behind one set of names. The constructor creates an exclusive temporary
 * file in the target's folder and wraps it in a stdio stream. commit() flushes and closes the
 * stream, then moves the file over the target. The destructor removes the temporary only while the
 * stream is still open. Failures throw WaveformError naming the target, removing any temporary
 * already made, and isSameFile compares file identities rather than names.
 */
#include "tools/waveform/atomicfile.h"

#include "tools/waveform/waveformerror.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Gives the folder part of a path so the temporary is made beside the target: b.png gives ".",
// /b.png gives "/", a/b.png gives "a", and on Windows C:b.png keeps the colon and gives "C:".
std::string folderOf(const std::string& path)
{
#ifdef _WIN32
    const auto slash = path.find_last_of("\\/:");
#else
    const auto slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash + (path[slash] == ':' ? 1 : 0));
}

// Reads errno at the moment of the call, so it must come before any other call that may change
// errno.
std::string systemError()
{
    return std::strerror(errno);
}

#ifdef _WIN32
std::wstring widen(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    // The length counts the terminating null, which the string then holds; a failed conversion
    // leaves a single null.
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    return wide;
}

int createExclusive(std::string& name, const std::string& folder)
{
    // Tries up to 100 names built from the process id and the tick count plus the attempt. _O_EXCL
    // makes a clash fail with EEXIST and moves on to the next name, while any other error returns
    // at once.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // "C:\\" and "\\" end in a separator already; "C:" is the drive's current folder.
        const char last = folder.empty() ? '\\' : folder.back();
        const bool separated = last == '\\' || last == '/' || last == ':';
        name = folder + (separated ? "" : "\\") + ".waveform-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount64() + attempt) + ".tmp";
        const int fd = _wopen(widen(name).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Returns the reason of a failure, empty on success.
std::string replaceFile(const std::string& from, const std::string& to)
{
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return {};
    return "cannot replace the file (Windows error " + std::to_string(GetLastError()) + ")";
}

std::FILE* openStream(int fd)
{
    return _fdopen(fd, "wb");
}

void closeDescriptor(int fd)
{
    _close(fd);
}

void removeFile(const std::string& path)
{
    _wunlink(widen(path).c_str());
}
#else
int createExclusive(std::string& name, const std::string& folder)
{
    name = folder + "/.waveform-XXXXXX";
    // mkstemp fills in the six X characters in place, so `name` ends up holding the actual
    // temporary path.
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
        // mkstemp makes the file private; the picture gets the permissions of any new file.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    return fd;
}

// Returns the reason of a failure, empty on success.
std::string replaceFile(const std::string& from, const std::string& to)
{
    // rename replaces an existing target in one step.
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return systemError();
}

std::FILE* openStream(int fd)
{
    return fdopen(fd, "wb");
}

void closeDescriptor(int fd)
{
    close(fd);
}

void removeFile(const std::string& path)
{
    unlink(path.c_str());
}
#endif

} // namespace

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target))
{
    const std::string folder = folderOf(m_target);
    const int fd = createExclusive(m_temporary, folder);
    if (fd < 0)
        throw WaveformError("cannot write " + m_target + ": cannot create a file in folder " + folder +
                            ": " + systemError());
    m_stream = openStream(fd);
    if (!m_stream) {
        // The reason is taken before the close and unlink, which may change errno.
        const std::string reason = systemError();
        closeDescriptor(fd);
        removeFile(m_temporary);
        throw WaveformError("cannot write " + m_target + ": " + reason);
    }
}

AtomicFile::~AtomicFile()
{
    // After any commit() m_stream is null, so nothing is removed here.
    discard();
}

void AtomicFile::discard()
{
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
        removeFile(m_temporary);
    }
}

void AtomicFile::commit()
{
    // No fsync: the picture can always be rendered again, and hundreds of syncs per convert run
    // would cost more than the rendering itself.
    const bool written = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    // The write error is captured before fclose, which may overwrite errno; a close failure after
    // a good flush reports errno as fclose left it.
    const std::string writeError = written ? std::string() : systemError();
    const bool closed = std::fclose(m_stream) == 0;
    // Cleared at once, so the destructor never closes the stream a second time, whatever happens
    // next.
    m_stream = nullptr;
    if (!written || !closed) {
        const std::string reason = written ? systemError() : writeError;
        removeFile(m_temporary);
        throw WaveformError("cannot write " + m_target + ": " + reason);
    }
    // The temporary is moved over the target only once it is complete and closed; a failed move
    // leaves the old target as it was.
    const std::string reason = replaceFile(m_temporary, m_target);
    if (!reason.empty()) {
        removeFile(m_temporary);
        throw WaveformError("cannot write " + m_target + ": " + reason);
    }
}

// A path that does not exist, or cannot be examined, never counts as the same file, so an output
// that is not there yet passes.
bool isSameFile(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    // The volume and the file index: one file however its names are spelled (letter case,
    // "\\" or "/", "." and "..", short names, links). Comparing the names instead let
    // "good.wav" and ".\\good.wav" through, and the picture replaced the sound file.
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 only queries metadata; FILE_FLAG_BACKUP_SEMANTICS lets folders open too.
        HANDLE handle = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const bool known = GetFileInformationByHandle(handle, &info) != 0;
        CloseHandle(handle);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identity(a, first) && identity(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
#else
    struct stat first{};
    struct stat second{};
    // Device and inode identify one file under any of its names, hard links included and symbolic
    // links followed.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
#endif
}
