#include "rowjournal.h"

#include "dbferror.h"
#include "dbfformat.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace dbf {

namespace {

constexpr char kMagic[8] = {'D', 'B', 'F', 'J', 'R', 'N', 'L', '2'};
constexpr char kEarlierMagic[8] = {'D', 'B', 'F', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t kEarlierHeaderSize = 16;
// The header: magic, record length, salt, rows, header print, count of the last
// row's hashes (the fixed part), then the hashes, then the checksum.
constexpr std::size_t kRecordLengthAt = 8;
constexpr std::size_t kSaltAt = 12;
constexpr std::size_t kRowsAt = 16;
constexpr std::size_t kHeaderPrintAt = 20;
constexpr std::size_t kHashCountAt = 28;
constexpr std::size_t kFixedHeaderSize = 30;
// An entry: record number, kind, payload, checksum.
constexpr std::size_t kKindAt = 4;
constexpr std::size_t kPayloadAt = 5;
constexpr std::size_t kChecksumSize = 4;
// A payload of sector hashes: their count, then the hashes.
constexpr std::size_t kHashesAt = 2;
constexpr std::size_t kHashSize = 8;
constexpr uint8_t kOldBytes = 0;
constexpr uint8_t kWritten = 1;
// FNV-1a's offset basis, 32 bits: the seed of every checksum (an entry's mixed with the salt).
constexpr uint32_t kChecksumSeed = 2166136261u;

// FNV-1a, 32 bits: the checksums of the journal's own header and entries.
uint32_t fnv(uint32_t h, const uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

void putLe64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint64_t le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// No row has more sector shares than this.
std::size_t maxSectorShares(int recordLength)
{
    return std::size_t(recordLength) / 512 + 2;
}

}  // namespace

std::filesystem::path RowJournal::pathFor(const std::filesystem::path& dbfPath)
{
    std::filesystem::path p = dbfPath;
    p += "-journal";
    return p;
}

uint64_t RowJournal::hash(const uint8_t* p, std::size_t n)
{
    uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

void RowJournal::bind(FileSystem& files, const std::filesystem::path& dbfPath, int recordLength)
{
    m_files = &files;
    m_dbfPath = dbfPath;
    m_path = pathFor(dbfPath);
    m_recordLength = recordLength;
}

void RowJournal::refuse(const std::string& why) const
{
    throw Error(m_dbfPath.parent_path().string() + ": changes to " + m_dbfPath.filename().string()
                + " are refused, since its journal " + m_path.filename().string() + " " + why
                + "; the table can still be read");
}

// A new header with a new salt: entries of an earlier interval no longer count.
void RowJournal::begin(const State& state)
{
    if (!m_blocked.empty())
        refuse(m_blocked);
    if (!m_file.isOpen()) {
        try {
            if (m_files->exists(m_path)) {
                // Left by an earlier session and dealt with at the open.
                m_file = File::open(*m_files, m_path, File::Access::Exclusive);
            } else {
                m_file = File::open(*m_files, m_path, File::Access::Exclusive, true);
                // The journal must survive a cut as surely as what it says.
                m_files->syncFolder(m_path.parent_path());
            }
        } catch (const Error& e) {
            m_file = File();
            refuse(std::string("cannot be written in that folder (") + e.what() + ")");
        }
    }
    m_salt = fnv(m_salt ^ kChecksumSeed, reinterpret_cast<const uint8_t*>(&m_end), sizeof m_end)
             ^ uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<uint8_t> header(kFixedHeaderSize + kHashSize * state.lastRow.size() + kChecksumSize);
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    format::putLe32(header.data() + kRecordLengthAt, uint32_t(m_recordLength));
    format::putLe32(header.data() + kSaltAt, m_salt);
    format::putLe32(header.data() + kRowsAt, state.rows);
    putLe64(header.data() + kHeaderPrintAt, state.headerPrint);
    format::putLe16(header.data() + kHashCountAt, uint16_t(state.lastRow.size()));
    for (std::size_t i = 0; i < state.lastRow.size(); ++i)
        putLe64(header.data() + kFixedHeaderSize + kHashSize * i, state.lastRow[i]);
    const std::size_t sumAt = header.size() - kChecksumSize;
    format::putLe32(header.data() + sumAt, fnv(kChecksumSeed, header.data(), sumAt));
    m_file.truncate(0);
    m_file.write(0, header.data(), header.size());
    m_end = header.size();
    m_kept.clear();
    m_rows = state.rows;
    m_begun = true;
}

void RowJournal::sync()
{
    m_file.sync();
}

void RowJournal::append(uint32_t recno, uint8_t kind, const uint8_t* payload, std::size_t n)
{
    m_entry.resize(kPayloadAt + n + kChecksumSize);
    format::putLe32(m_entry.data(), recno);
    m_entry[kKindAt] = kind;
    std::memcpy(m_entry.data() + kPayloadAt, payload, n);
    format::putLe32(m_entry.data() + kPayloadAt + n, fnv(kChecksumSeed ^ m_salt, m_entry.data(), kPayloadAt + n));
    m_file.write(m_end, m_entry.data(), m_entry.size());
    m_end += m_entry.size();
}

void RowJournal::keep(uint32_t recno, const uint8_t* before, const std::vector<uint64_t>& written)
{
    const auto at = std::lower_bound(m_kept.begin(), m_kept.end(), recno);
    const bool first = at == m_kept.end() || *at != recno;
    if (first)
        append(recno, kOldBytes, before + 1, std::size_t(m_recordLength - 1));
    std::vector<uint8_t> hashes(kHashesAt + kHashSize * written.size());
    format::putLe16(hashes.data(), uint16_t(written.size()));
    for (std::size_t i = 0; i < written.size(); ++i)
        putLe64(hashes.data() + kHashesAt + kHashSize * i, written[i]);
    append(recno, kWritten, hashes.data(), hashes.size());
    // Every version, not only the first: a sector of it that a cut keeps must be
    // known as this program's own.
    m_file.sync();
    if (first)
        m_kept.insert(at, recno);
}

void RowJournal::commit()
{
    if (!m_begun)
        return;
    m_file.truncate(0);
    m_end = 0;
    m_kept.clear();
    m_begun = false;
}

void RowJournal::close()
{
    if (!m_file.isOpen())
        return;
    m_file.close();
    m_begun = false;
    // Should the removal not reach the disk, the journal left speaks only of rows
    // that hold one of its versions: the next open puts nothing back.
    m_files->remove(m_path);
}

RowJournal::Found RowJournal::read(FileSystem& files, const std::filesystem::path& dbfPath, int recordLength)
{
    Found found;
    const std::filesystem::path path = pathFor(dbfPath);
    if (!files.exists(path))
        return found;
    File file = File::open(files, path, File::Access::ReadOnly);
    const uint64_t size = file.size();
    uint8_t head[kFixedHeaderSize] = {};
    const std::size_t got = file.readSome(0, head, sizeof head);
    if (got == 0)
        return found;
    if (got >= sizeof kEarlierMagic && std::memcmp(head, kEarlierMagic, sizeof kEarlierMagic) == 0) {
        if (size <= kEarlierHeaderSize)
            return found;  // an interval begun that changed nothing
        found.kind = Found::Kind::Earlier;
        found.why = "it was written by an earlier version of this program, which did not tie it to the table's state";
        return found;
    }
    if (got < sizeof kMagic || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
        found.kind = Found::Kind::Unreadable;
        found.why = "it is not a journal this program writes";
        return found;
    }
    // A header that is cut short or does not check out was never synced: its interval
    // changed nothing yet.
    if (got < kFixedHeaderSize)
        return found;
    if (format::le32(head + kRecordLengthAt) != uint32_t(recordLength)) {
        found.kind = Found::Kind::Unreadable;
        found.why = "it was written for rows of " + std::to_string(format::le32(head + kRecordLengthAt)) + " bytes, not "
                    + std::to_string(recordLength);
        return found;
    }
    const std::size_t shares = format::le16(head + kHashCountAt);
    if (shares > maxSectorShares(recordLength))
        return found;
    std::vector<uint8_t> header(kFixedHeaderSize + kHashSize * shares + kChecksumSize);
    if (file.readSome(0, header.data(), header.size()) != header.size())
        return found;
    const std::size_t sumAt = header.size() - kChecksumSize;
    if (format::le32(header.data() + sumAt) != fnv(kChecksumSeed, header.data(), sumAt))
        return found;
    found.kind = Found::Kind::Written;
    found.state.rows = format::le32(header.data() + kRowsAt);
    found.state.headerPrint = le64(header.data() + kHeaderPrintAt);
    for (std::size_t i = 0; i < shares; ++i)
        found.state.lastRow.push_back(le64(header.data() + kFixedHeaderSize + kHashSize * i));
    const uint32_t salt = format::le32(header.data() + kSaltAt);

    // The entries, one at a time: a stray file past a good header costs one read.
    std::map<uint32_t, std::size_t> byRecno;
    std::vector<uint8_t> entry;
    // The lead of an entry: up to its kind, and a hash count where one follows.
    constexpr std::size_t kLead = kPayloadAt + kHashesAt;
    for (uint64_t at = header.size(); at + kPayloadAt <= size;) {
        entry.resize(kLead);
        const std::size_t lead = file.readSome(at, entry.data(), kLead);
        if (lead < kPayloadAt)
            break;
        std::size_t n = 0;
        if (entry[kKindAt] == kOldBytes) {
            n = std::size_t(recordLength - 1);
        } else if (entry[kKindAt] == kWritten && lead == kLead
                   && format::le16(entry.data() + kPayloadAt) <= maxSectorShares(recordLength)) {
            n = kHashesAt + kHashSize * std::size_t(format::le16(entry.data() + kPayloadAt));
        } else {
            break;
        }
        entry.resize(kPayloadAt + n + kChecksumSize);
        if (file.readSome(at, entry.data(), entry.size()) != entry.size()
            || format::le32(entry.data() + kPayloadAt + n) != fnv(kChecksumSeed ^ salt, entry.data(), kPayloadAt + n))
            break;
        const uint32_t recno = format::le32(entry.data());
        const uint8_t* payload = entry.data() + kPayloadAt;
        if (entry[kKindAt] == kOldBytes) {
            if (!byRecno.count(recno)) {
                byRecno[recno] = found.rows.size();
                found.rows.push_back({recno, std::vector<uint8_t>(payload, payload + n), {}});
            }
        } else if (const auto it = byRecno.find(recno); it != byRecno.end()) {
            std::vector<uint64_t> hashes(format::le16(payload));
            for (std::size_t i = 0; i < hashes.size(); ++i)
                hashes[i] = le64(payload + kHashesAt + kHashSize * i);
            found.rows[it->second].written.push_back(std::move(hashes));
        }
        at += entry.size();
    }
    return found;
}

void RowJournal::discard(FileSystem& files, const std::filesystem::path& dbfPath)
{
    const std::filesystem::path path = pathFor(dbfPath);
    if (!files.exists(path))
        return;
    files.remove(path);
}

std::filesystem::path RowJournal::setAside(FileSystem& files, const std::filesystem::path& dbfPath)
{
    const std::filesystem::path path = pathFor(dbfPath);
    std::filesystem::path aside = path;
    aside += ".aside";
    for (int n = 2; files.exists(aside); ++n) {
        aside = path;
        aside += ".aside-" + std::to_string(n);
    }
    files.rename(path, aside);
    files.syncFolder(path.parent_path());
    return aside;
}

}  // namespace dbf
