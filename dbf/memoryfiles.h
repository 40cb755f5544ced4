#pragma once

// A file system in memory for the engine (see dbf::FileSystem): the fuzz targets
// keep their inputs off the disk with it, and the tests simulate power cuts.
//
// A power cut is simulated the way a disk without a journal for file data can
// fail: every write and truncation since a file's last sync is kept or lost at
// random, a write that spans 512-byte sectors may be torn at their boundaries, and
// a file created or removed since its folder's last sync may reappear or vanish.
// Whatever was synced survives.

#include "dbffile.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dbf {

class MemoryFileSystem : public FileSystem {
public:
    // Without power cuts to simulate (fuzz targets), writes and syncs copy nothing.
    enum class Tracking { PowerCuts, None };
    explicit MemoryFileSystem(Tracking tracking = Tracking::PowerCuts);
    ~MemoryFileSystem() override;

    std::unique_ptr<FileHandle> open(const std::filesystem::path& path, File::Access access, bool create) override;
    bool exists(const std::filesystem::path& path) override;
    void remove(const std::filesystem::path& path) override;
    void syncFolder(const std::filesystem::path& folder) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void createFolder(const std::filesystem::path&) override {}  // folders are implied by the names
    void removeFolder(const std::filesystem::path& folder) override;

    // Puts a file in place as if it had been there, synced, all along.
    void put(const std::filesystem::path& path, std::vector<uint8_t> bytes);
    // The current bytes of a file (empty when it does not exist).
    std::vector<uint8_t> bytes(const std::filesystem::path& path) const;
    std::vector<std::filesystem::path> files() const;

    // Leaves every file as a power cut now could: see above. Open handles must be
    // gone (the program died with the power). Needs Tracking::PowerCuts.
    void powerCut(std::mt19937& random);

    // Counted since construction: file syncs and folder syncs.
    int syncs() const { return m_syncs; }
    int folderSyncs() const { return m_folderSyncs; }

    struct Node;

private:
    std::map<std::string, std::shared_ptr<Node>> m_files;
    // Durable contents of files removed since their folder's last sync.
    std::map<std::string, std::vector<uint8_t>> m_removed;
    int m_syncs = 0;
    int m_folderSyncs = 0;
    bool m_tracking = true;
};

}  // namespace dbf
