#pragma once

#include <filesystem>

namespace mpc {

// Writes every file of `folder` (one level) and the folder's entries to the
// disk in one go, so that a kit or copy of hundreds of files costs one sync
// rather than one per file. Raises MpcError naming the folder when it cannot.
void syncFolder(const std::filesystem::path& folder);

}  // namespace mpc
