/*
 * Reads the recorder's log into operations and replays a prefix of them in three ways: as calls on
 * a MemoryFileSystem, as every whole row image written to each .dbf table, and as each file's
 * bytes at its last sync. Each replay walks the operations in log order and stops at an end index,
 * so the state left by a cut after any call can be rebuilt. RowHistory is built once over the
 * whole log and then asked about rows written or deleted before a given end.
 */
#include "replay.h"

#include "dbf/dbferror.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace replay {

namespace {

// Reads two bytes little-endian, the order of the table header's lengths.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Checks the bounds before copying, so a log cut inside a field throws instead of reading past the
// buffer. memcpy reads unaligned fields in host byte order.
template <typename T>
T take(const std::vector<uint8_t>& b, std::size_t& at)
{
    if (at + sizeof(T) > b.size())
        throw std::runtime_error("the log ends inside a record");
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

// A string is a 32-bit length followed by that many bytes, with no terminator.
std::string takeString(const std::vector<uint8_t>& b, std::size_t& at)
{
    const uint32_t n = take<uint32_t>(b, at);
    if (at + n > b.size())
        throw std::runtime_error("the log ends inside a path");
    std::string s(reinterpret_cast<const char*>(b.data() + at), n);
    at += n;
    return s;
}

std::string fileName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// Needs a lower-case .dbf after at least one character; ".dbf" alone and ".DBF" do not count.
bool isTable(const std::string& path)
{
    const std::string name = fileName(path);
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".dbf") == 0;
}

}  // namespace

// A record is a kind byte, path, second name, a 64-bit offset and a 64-bit size; data bytes follow
// only for a write, so other kinds skip the size. Reading stops exactly at the log's end or
// throws.
std::vector<Op> readLog(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be read");
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<Op> ops;
    for (std::size_t at = 0; at < b.size();) {
        Op op;
        op.kind = Kind(take<uint8_t>(b, at));
        op.path = takeString(b, at);
        op.second = takeString(b, at);
        op.offset = take<uint64_t>(b, at);
        const uint64_t size = take<uint64_t>(b, at);
        if (op.kind == Kind::Write) {
            if (at + size > b.size())
                throw std::runtime_error(path + ": the log ends inside a write");
            op.data.assign(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + size));
            at += size;
        }
        // Only codes from Create's through Rmdir's are taken.
        if (op.kind < Kind::Create || op.kind > Kind::Rmdir)
            throw std::runtime_error(path + ": unknown record kind " + std::to_string(int(op.kind)));
        ops.push_back(std::move(op));
    }
    return ops;
}

void apply(dbf::MemoryFileSystem& disk, const std::vector<Op>& ops, std::size_t end)
{
    // Creates the file only when it is missing, so a write or truncate lands even with no Create
    // record before it.
    const auto handle = [&](const std::string& path) {
        return disk.open(path, dbf::File::Access::Exclusive, !disk.exists(path));
    };
    for (std::size_t i = 0; i < end && i < ops.size(); ++i) {
        const Op& op = ops[i];
        switch (op.kind) {
        case Kind::Create:
            if (!disk.exists(op.path))
                disk.open(op.path, dbf::File::Access::Exclusive, true);
            break;
        case Kind::Write:
            handle(op.path)->write(op.offset, op.data.data(), op.data.size());
            break;
        case Kind::Truncate:
            handle(op.path)->truncate(op.offset);
            break;
        case Kind::Sync:
            // Sync and Rename are skipped for a missing file; Unlink is passed to remove as it is.
            if (disk.exists(op.path))
                handle(op.path)->sync();
            break;
        case Kind::SyncFolder:
            disk.syncFolder(op.path);
            break;
        case Kind::Rename:
            if (disk.exists(op.path))
                disk.rename(op.path, op.second);
            break;
        case Kind::Unlink:
            disk.remove(op.path);
            break;
        case Kind::Mkdir:
        case Kind::Rmdir:
            break;  // folders are implied by the names
        }
    }
}

// Learns each table's layout from writes at offset 0 of at least 12 bytes: bytes 8 and 9 are the
// header length, 10 and 11 the record length. A later header write replaces the layout. Writes
// before any layout, or with record length 0, are skipped.
RowHistory::RowHistory(const std::vector<Op>& ops)
{
    // Each table file's layout, from the header writes seen so far.
    std::map<std::string, std::pair<uint32_t, uint32_t>> layout;  // file name: header length, record length
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        if (op.kind != Kind::Write || !isTable(op.path))
            continue;
        const std::string name = fileName(op.path);
        if (op.offset == 0 && op.data.size() >= 12)
            layout[name] = {le16(op.data.data() + 8), le16(op.data.data() + 10)};
        const auto it = layout.find(name);
        if (it == layout.end() || it->second.second == 0)
            continue;
        const uint64_t header = it->second.first;
        const uint64_t length = it->second.second;
        const uint64_t from = op.offset;
        const uint64_t to = op.offset + op.data.size();
        // A write that ends inside the header touches no row.
        if (to <= header)
            continue;
        // A one-byte write at a row's start is its deleted flag.
        if (op.data.size() == 1 && from >= header && (from - header) % length == 0) {
            if (op.data[0] == 0x2A)
                m_rows[name][uint32_t((from - header) / length + 1)].deletions.push_back(i);
            continue;
        }
        // Starts at the first row that begins at or after the write, rounding up, and stops at the
        // first row that does not end inside it. For header 100, length 20 and a write over 130 to
        // 200, rows 3, 4 and 5 (at 140, 160 and 180) are taken.
        for (uint64_t r = from <= header ? 0 : (from - header + length - 1) / length;; ++r) {
            const uint64_t start = header + r * length;
            if (start + length > to)
                break;
            if (start < from)
                continue;
            const uint8_t* row = op.data.data() + (start - from);
            // The version leaves out the flag byte, so deleting or undeleting a row does not make
            // a new version; a 0x2A flag is also logged as a deletion.
            m_rows[name][uint32_t(r + 1)].versions.emplace_back(
                i, std::string(reinterpret_cast<const char*>(row + 1), std::size_t(length - 1)));
            if (row[0] == 0x2A)
                m_rows[name][uint32_t(r + 1)].deletions.push_back(i);
        }
    }
}

// True only when the bytes after the flag equal a version written by a call before end; a table or
// row never written gives false.
bool RowHistory::written(const std::string& table, uint32_t recno, const uint8_t* bytes, int recordLength,
                         std::size_t end) const
{
    const auto t = m_rows.find(table);
    if (t == m_rows.end())
        return false;
    const auto r = t->second.find(recno);
    if (r == t->second.end())
        return false;
    const std::string_view row(reinterpret_cast<const char*>(bytes + 1), std::size_t(recordLength - 1));
    for (const auto& [at, version] : r->second.versions)
        if (at < end && version == row)
            return true;
    return false;
}

// True when a call before end set the row's deleted flag.
bool RowHistory::deletedBefore(const std::string& table, uint32_t recno, std::size_t end) const
{
    const auto t = m_rows.find(table);
    if (t == m_rows.end())
        return false;
    const auto r = t->second.find(recno);
    if (r == t->second.end())
        return false;
    for (std::size_t at : r->second.deletions)
        if (at < end)
            return true;
    return false;
}

// current follows each file's bytes through writes (gaps filled with zeros) and truncations; a
// Sync copies them to synced. Writes create an entry even with no Create. Folder syncs, Mkdir and
// Rmdir change nothing here.
std::map<std::string, std::vector<uint8_t>> syncedImages(const std::vector<Op>& ops, std::size_t end)
{
    std::map<std::string, std::vector<uint8_t>> current;
    std::map<std::string, std::vector<uint8_t>> synced;
    for (std::size_t i = 0; i < end && i < ops.size(); ++i) {
        const Op& op = ops[i];
        switch (op.kind) {
        case Kind::Create:
            current[op.path];
            break;
        case Kind::Write: {
            auto& d = current[op.path];
            if (d.size() < op.offset + op.data.size())
                d.resize(std::size_t(op.offset + op.data.size()), 0);
            std::memcpy(d.data() + op.offset, op.data.data(), op.data.size());
            break;
        }
        case Kind::Truncate:
            current[op.path].resize(std::size_t(op.offset), 0);
            break;
        case Kind::Sync:
            synced[op.path] = current[op.path];
            break;
        case Kind::Rename:
            current[op.second] = std::move(current[op.path]);
            current.erase(op.path);
            if (synced.count(op.path)) {
                synced[op.second] = std::move(synced[op.path]);
                synced.erase(op.path);
            } else {
                // When the old name was never synced, any earlier synced image under the new name
                // is dropped, since that name now holds unsynced bytes.
                synced.erase(op.second);
            }
            break;
        case Kind::Unlink:
            current.erase(op.path);
            synced.erase(op.path);
            break;
        default:
            break;
        }
    }
    return synced;
}

}  // namespace replay
