#include "sampler/foldersync.h"

#include "sampler/mpcerror.h"
#include "dbf/utf8path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace mpc {

#ifdef _WIN32

void syncFolder(const std::filesystem::path& folder)
{
    // Windows has no sync of a whole file system for a user: each file's buffers.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error))
            continue;
        const HANDLE file = CreateFileW(entry.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool synced = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!synced)
            throw MpcError(utf8Text(entry.path()) + ": cannot be written to the disk");
    }
    if (error)
        throw MpcError(utf8Text(folder) + ": cannot be listed: " + error.message());
}

#else

void syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw MpcError(utf8Text(folder) + ": cannot be opened to write it to the disk: " + std::strerror(errno));
    // One syncfs writes the folder's files and entries with everything else
    // pending on that file system, as `sync` after a copy does.
    const int rc = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw MpcError(utf8Text(folder) + ": cannot be written to the disk: " + std::strerror(err));
}

#endif

}  // namespace mpc
