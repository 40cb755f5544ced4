/*
 * Keeps files as byte vectors in memory, keyed by their normalized path, with optional bookkeeping
 * of what a power cut would leave. Each file is a shared Node: handles read and write its `data`
 * directly, and when tracking is on each write or truncation is also logged in `pending` until a
 * sync copies `data` into `durable`. Folder syncs mark names durable and forget removed files.
 * powerCut() then rebuilds every file from `durable` plus a random subset of its pending changes,
 * torn at sector boundaries. It also restores removed files at random, so handles must be closed
 * first.
 */
#include "memoryfiles.h"

#include "dbferror.h"

#include <algorithm>
#include <cstring>

namespace dbf {

namespace {

// Writes are torn at multiples of this: a 1000-byte write at offset 300 is kept or lost as three
// pieces, [300,512), [512,1024) and [1024,1300).
constexpr uint64_t kSector = 512;

// Normalizing makes "a/./b" and "a/b" the same entry, and generic form uses '/' so the prefix
// tests in syncFolder and removeFolder match.
std::string key(const std::filesystem::path& path)
{
    return path.lexically_normal().generic_string();
}

// The parent in the same key form, so it compares equal to key() of the folder being synced.
std::string folderOf(const std::string& file)
{
    return std::filesystem::path(file).parent_path().generic_string();
}

}  // namespace

// A change not yet synced: a write (bytes at offset) or a truncation (to size).
struct Change {
    // For a truncation, `offset` holds the new size and `bytes` stays empty.
    bool truncation = false;
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

struct MemoryFileSystem::Node {
    std::vector<uint8_t> data;     // what reads see
    std::vector<uint8_t> durable;  // what survives a power cut for sure
    std::vector<Change> pending;   // changes since the last sync, in order
    bool entryDurable = true;      // false: created since its folder's last sync
};

namespace {

// Shares the Node with the map and with other handles on the same file. It holds a reference to
// the file system's sync counter, so it must not outlive the file system.
class MemoryHandle : public FileHandle {
public:
    MemoryHandle(std::shared_ptr<MemoryFileSystem::Node> node, bool writable, bool tracking, int& syncs)
        : m_node(std::move(node)), m_writable(writable), m_tracking(tracking), m_syncs(syncs)
    {
    }
    uint64_t size() const override { return m_node->data.size(); }
    std::size_t readSome(uint64_t offset, void* data, std::size_t n) const override
    {
        const auto& d = m_node->data;
        // A read at or past the end returns 0; a read that crosses the end returns only the bytes
        // up to it.
        if (offset >= d.size())
            return 0;
        const std::size_t got = std::min<std::size_t>(n, d.size() - std::size_t(offset));
        std::memcpy(data, d.data() + offset, got);
        return got;
    }
    void write(uint64_t offset, const void* data, std::size_t n) override
    {
        if (!m_writable)
            throw Error("a read-only file was written");
        auto& d = m_node->data;
        // A write past the end zero-fills the gap first.
        if (d.size() < offset + n)
            d.resize(std::size_t(offset + n), 0);
        std::memcpy(d.data() + offset, data, n);
        // Without tracking no copy of the bytes is kept, so pending stays empty.
        if (!m_tracking)
            return;
        const auto* p = static_cast<const uint8_t*>(data);
        m_node->pending.push_back({false, offset, std::vector<uint8_t>(p, p + n)});
    }
    void truncate(uint64_t size) override
    {
        // Resizing both shrinks and extends; extended bytes are zero.
        m_node->data.resize(std::size_t(size), 0);
        if (m_tracking)
            m_node->pending.push_back({true, size, {}});
    }
    void sync() override
    {
        if (m_tracking) {
            // The whole current content becomes the synced state, and the log before it no longer
            // matters.
            m_node->durable = m_node->data;
            m_node->pending.clear();
        }
        // Counted even without tracking.
        ++m_syncs;
    }

private:
    std::shared_ptr<MemoryFileSystem::Node> m_node;
    bool m_writable;
    bool m_tracking;
    int& m_syncs;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem(Tracking tracking) : m_tracking(tracking == Tracking::PowerCuts) {}
MemoryFileSystem::~MemoryFileSystem() = default;

std::unique_ptr<FileHandle> MemoryFileSystem::open(const std::filesystem::path& path, File::Access access, bool create)
{
    const std::string k = key(path);
    auto it = m_files.find(k);
    if (create) {
        if (it != m_files.end())
            throw Error(path.string() + ": the file already exists");
        auto node = std::make_shared<Node>();
        // A new name counts as lost in a power cut until its folder is synced.
        node->entryDurable = false;
        it = m_files.emplace(k, std::move(node)).first;
    } else if (it == m_files.end()) {
        throw Error(path.string() + ": cannot open the file: No such file or directory");
    }
    // Only Exclusive access gives a handle that accepts writes.
    return std::make_unique<MemoryHandle>(it->second, access == File::Access::Exclusive, m_tracking, m_syncs);
}

bool MemoryFileSystem::exists(const std::filesystem::path& path)
{
    return m_files.count(key(path)) != 0;
}

void MemoryFileSystem::remove(const std::filesystem::path& path)
{
    const std::string k = key(path);
    auto it = m_files.find(k);
    if (it == m_files.end())
        return;
    // Only a name that was already durable can come back, and the first remembered contents win. A
    // file created and removed between two folder syncs leaves nothing behind.
    if (m_tracking && it->second->entryDurable && !m_removed.count(k))
        m_removed[k] = it->second->durable;
    m_files.erase(it);
}

void MemoryFileSystem::syncFolder(const std::filesystem::path& folder)
{
    const std::string f = key(folder);
    // Only direct children of the folder become durable, not files in its subfolders.
    for (auto& [name, node] : m_files)
        if (folderOf(name) == f)
            node->entryDurable = true;
    // A folder removed with what it held is gone once its parent's entries are synced.
    const std::string below = f + "/";
    // Removed files in the folder or anywhere below it are forgotten, so a power cut can no longer
    // restore them.
    for (auto it = m_removed.begin(); it != m_removed.end();)
        it = folderOf(it->first) == f || it->first.compare(0, below.size(), below) == 0 ? m_removed.erase(it)
                                                                                     : std::next(it);
    ++m_folderSyncs;
}

// The new name is durable once its folder is synced; until then a power cut may
// bring back the file that had the name before (or none), and the old name too.
void MemoryFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::string f = key(from);
    const std::string t = key(to);
    auto it = m_files.find(f);
    if (it == m_files.end())
        throw Error(from.string() + ": cannot be renamed: No such file or directory");
    // The node is held here because remove(from) erases its map entry. Both removes record the old
    // durable contents, so a power cut may bring back the file that had the target name, and the
    // source name.
    std::shared_ptr<Node> node = it->second;
    remove(to);
    remove(from);
    node->entryDurable = false;
    m_files[t] = std::move(node);
}

void MemoryFileSystem::removeFolder(const std::filesystem::path& folder)
{
    const std::string prefix = key(folder) + "/";
    // Names are gathered first because remove() erases map entries. Each one goes through remove()
    // so that tracking records it.
    std::vector<std::string> inside;
    for (const auto& entry : m_files)
        if (entry.first.compare(0, prefix.size(), prefix) == 0)
            inside.push_back(entry.first);
    for (const std::string& name : inside)
        remove(name);
}

void MemoryFileSystem::put(const std::filesystem::path& path, std::vector<uint8_t> bytes)
{
    // The node keeps entryDurable true and `durable` equal to the bytes, so a power cut leaves the
    // file whole.
    auto node = std::make_shared<Node>();
    if (m_tracking)
        node->durable = bytes;
    node->data = std::move(bytes);
    m_files[key(path)] = std::move(node);
}

std::vector<uint8_t> MemoryFileSystem::bytes(const std::filesystem::path& path) const
{
    auto it = m_files.find(key(path));
    // A copy of the current data, so later writes do not change it.
    return it == m_files.end() ? std::vector<uint8_t>() : it->second->data;
}

std::vector<std::filesystem::path> MemoryFileSystem::files() const
{
    std::vector<std::filesystem::path> out;
    for (const auto& entry : m_files)
        out.emplace_back(entry.first);
    return out;
}

void MemoryFileSystem::powerCut(std::mt19937& random)
{
    if (!m_tracking)
        throw Error("a power cut needs a file system that tracks what is durable");
    // One random bit per decision, which makes a cut reproducible from the generator's seed.
    const auto coin = [&] { return (random() & 1) != 0; };
    std::map<std::string, std::shared_ptr<Node>> survivors;
    for (auto& [name, node] : m_files) {
        if (!node->entryDurable && coin())
            continue;  // its folder entry never reached the disk
        std::vector<uint8_t> disk = node->durable;
        for (const Change& c : node->pending) {
            if (c.truncation) {
                // A truncation is applied or skipped as a whole, in its place among the writes.
                if (coin())
                    disk.resize(std::size_t(c.offset), 0);
                continue;
            }
            // Each sector of the write reaches the disk or not.
            for (uint64_t at = c.offset; at < c.offset + c.bytes.size();) {
                const uint64_t end = std::min<uint64_t>((at / kSector + 1) * kSector, c.offset + c.bytes.size());
                if (coin()) {
                    // A kept piece beyond the current end first zero-fills up to its end.
                    if (disk.size() < end)
                        disk.resize(std::size_t(end), 0);
                    std::memcpy(disk.data() + at, c.bytes.data() + (at - c.offset), std::size_t(end - at));
                }
                at = end;
            }
        }
        // A new node: handles still open on the old one write into the void.
        auto after = std::make_shared<Node>();
        after->data = disk;
        after->durable = std::move(disk);
        survivors[name] = std::move(after);
    }
    for (auto& [name, durable] : m_removed) {
        // Half the files removed since their folder's last sync come back with their durable
        // contents.
        if (coin()) {  // the removal never reached the disk
            auto node = std::make_shared<Node>();
            node->data = durable;
            node->durable = std::move(durable);
            survivors[name] = std::move(node);
        }
    }
    // After the cut everything left counts as synced, so no removal can be undone again.
    m_removed.clear();
    m_files = std::move(survivors);
}

}  // namespace dbf
