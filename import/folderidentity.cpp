/*
 * Turns a path into a device-and-node pair for the folder it reaches, using CreateFileW and
 * GetFileInformationByHandle on Windows and stat elsewhere; any failure gives an empty result.
 */
#include "import/folderidentity.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>

#include "catalogue/fspath.h"
#endif

std::optional<FolderIdentity> FolderIdentity::of(const QString& path)
{
    // An empty path is looked up as "." so it names the current folder.
    const QString target = path.isEmpty() ? QStringLiteral(".") : path;
#ifdef Q_OS_WIN
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder; junctions and links are followed.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(target.utf16()), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info);
    // The handle is closed before the result is checked, so it is released either way.
    CloseHandle(handle);
    if (!ok)
        return std::nullopt;
    return FolderIdentity{info.dwVolumeSerialNumber,
                          (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#else
    struct stat st {};
    // stat, unlike lstat, follows symbolic links, so a link and its target match.
    if (::stat(toFsPath(target).c_str(), &st) != 0)
        return std::nullopt;
    return FolderIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
#endif
}
