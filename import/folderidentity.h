#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Which folder a path leads to, links followed: its device and inode (volume
// serial and file index on Windows). Two paths to one folder compare equal.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;

    // Empty when the path cannot be looked at.
    static std::optional<FolderIdentity> of(const QString& path);

    bool operator==(const FolderIdentity&) const = default;
};
