/*
 * Keeps the rollback journal for rows overwritten in place. bind() must come first. The first
 * keep() of an interval calls start(), which empties the file and writes a header with a new salt.
 * keep() stores a row's old bytes once per interval, synced, and a checksum of every version
 * written after them. commit() empties the journal at a sync point. Each entry's checksum is
 * seeded with the salt, so entries left from an earlier interval fail the check, and read() stops
 * at them. m_kept tells keep() whether a row already has its old bytes in the current interval.
 */
#include "rowjournal.h"

#include "dbferror.h"
#include "dbfformat.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace dbf {

namespace {

constexpr char kMagic[8] = {'D', 'B', 'F', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t kHeaderSize = 16;  // magic, record length, salt
constexpr uint8_t kOldBytes = 0;
constexpr uint8_t kWritten = 1;

// FNV-1a.
uint32_t fnv(uint32_t h, const uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

}  // namespace

std::filesystem::path RowJournal::pathFor(const std::filesystem::path& dbfPath)
{
    std::filesystem::path p = dbfPath;
    p += "-journal";
    return p;
}

uint32_t RowJournal::rowChecksum(const uint8_t* row, int recordLength)
{
    // Starts at byte 1, so the flag byte is left out and recordLength - 1 bytes are hashed.
    return fnv(2166136261u, row + 1, std::size_t(recordLength - 1));
}

void RowJournal::bind(FileSystem& files, const std::filesystem::path& dbfPath, int recordLength)
{
    m_files = &files;
    m_path = pathFor(dbfPath);
    m_recordLength = recordLength;
}

// A new header with a new salt before the first entry of an interval; it reaches
// the disk with that entry.
void RowJournal::start()
{
    if (!m_file.isOpen()) {
        m_files->remove(m_path);  // an empty one a cut left behind
        m_file = File::open(*m_files, m_path, File::Access::Exclusive, true);
        // The journal must survive a cut as surely as the entries in it.
        m_files->syncFolder(m_path.parent_path());
    }
    // The new salt mixes the previous salt, the current end offset and a clock reading, so it
    // changes from one interval to the next.
    m_salt = fnv(m_salt ^ 2166136261u, reinterpret_cast<const uint8_t*>(&m_end), sizeof m_end)
             ^ uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof kMagic);
    format::putLe32(header + 8, uint32_t(m_recordLength));
    format::putLe32(header + 12, m_salt);
    // Truncating first drops every entry of the last interval before the new header goes in.
    m_file.truncate(0);
    m_file.write(0, header, sizeof header);
    m_end = kHeaderSize;
}

void RowJournal::append(uint32_t recno, uint8_t kind, const uint8_t* payload, std::size_t n)
{
    // Entry layout: 4-byte recno, 1 kind byte, n payload bytes, 4-byte checksum. A checksum entry
    // is 13 bytes; an old-bytes entry for a record length of 100 is 5 + 99 + 4 = 108 bytes.
    m_entry.resize(5 + n + 4);
    format::putLe32(m_entry.data(), recno);
    m_entry[4] = kind;
    std::memcpy(m_entry.data() + 5, payload, n);
    format::putLe32(m_entry.data() + 5 + n, fnv(2166136261u ^ m_salt, m_entry.data(), 5 + n));
    m_file.write(m_end, m_entry.data(), m_entry.size());
    m_end += m_entry.size();
}

void RowJournal::keep(uint32_t recno, const uint8_t* before, const uint8_t* after)
{
    uint8_t sum[4];
    format::putLe32(sum, rowChecksum(after, m_recordLength));
    const auto at = std::lower_bound(m_kept.begin(), m_kept.end(), recno);
    // The row's old bytes are already kept, so only the new version's checksum is appended,
    // without a sync.
    if (at != m_kept.end() && *at == recno) {
        append(recno, kWritten, sum, sizeof sum);
        return;
    }
    if (m_kept.empty())
        start();
    append(recno, kOldBytes, before + 1, std::size_t(m_recordLength - 1));
    append(recno, kWritten, sum, sizeof sum);
    // This sync puts the old bytes on the disk before the caller overwrites the row.
    m_file.sync();
    // `at` is still valid because nothing since lower_bound has changed m_kept, so the vector
    // stays sorted.
    m_kept.insert(at, recno);
}

void RowJournal::commit()
{
    if (m_kept.empty())
        return;
    // Emptied for sure before the interval ends: the old bytes of rows that are on
    // the disk must never be put back.
    m_file.truncate(0);
    m_file.sync();
    m_kept.clear();
}

void RowJournal::close()
{
    if (!m_file.isOpen())
        return;
    commit();
    m_file.close();
    // Should the removal not reach the disk, an empty journal is harmless.
    m_files->remove(m_path);
}

std::vector<RowJournal::Row> RowJournal::read(FileSystem& files, const std::filesystem::path& dbfPath,
                                              int recordLength)
{
    std::vector<Row> rows;
    const std::filesystem::path path = pathFor(dbfPath);
    if (!files.exists(path))
        return rows;
    File file = File::open(files, path, File::Access::ReadOnly);
    std::vector<uint8_t> data(std::size_t(file.size()));
    // readSome may return fewer bytes than the size, so data is cut to what was actually read.
    data.resize(file.readSome(0, data.data(), data.size()));
    // A short file, a wrong magic or another record length is treated as no journal.
    if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0
        || format::le32(data.data() + 8) != uint32_t(recordLength))
        return rows;
    const uint32_t salt = format::le32(data.data() + 12);
    std::map<uint32_t, std::size_t> byRecno;
    for (std::size_t at = kHeaderSize; at + 5 <= data.size();) {
        const uint8_t* e = data.data() + at;
        const std::size_t n = e[4] == kOldBytes ? std::size_t(recordLength - 1) : 4;
        // The first entry with an unknown kind, a payload running past the end or a failed
        // checksum ends the scan.
        if ((e[4] != kOldBytes && e[4] != kWritten) || at + 5 + n + 4 > data.size()
            || format::le32(e + 5 + n) != fnv(2166136261u ^ salt, e, 5 + n))
            break;
        const uint32_t recno = format::le32(e);
        if (e[4] == kOldBytes) {
            // Only the first old-bytes entry per recno counts; checksums are kept only for rows
            // whose old bytes came earlier.
            if (!byRecno.count(recno)) {
                byRecno[recno] = rows.size();
                rows.push_back({recno, std::vector<uint8_t>(e + 5, e + 5 + n), {}});
            }
        } else if (const auto it = byRecno.find(recno); it != byRecno.end()) {
            rows[it->second].written.push_back(format::le32(e + 5));
        }
        at += 5 + n + 4;
    }
    return rows;
}

void RowJournal::discard(FileSystem& files, const std::filesystem::path& dbfPath)
{
    const std::filesystem::path path = pathFor(dbfPath);
    if (!files.exists(path))
        return;
    {
        // The journal is emptied and synced before removal, so if the removal is lost, read()
        // finds it too short and returns no rows.
        File file = File::open(files, path, File::Access::Exclusive);
        file.truncate(0);
        file.sync();
    }
    files.remove(path);
}

}  // namespace dbf
