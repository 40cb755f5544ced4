#pragma once

// The rollback journal of a table's rows changed in place. A power cut can tear a
// row overwritten in place (some 512-byte sectors new, some old). Before a row is
// first overwritten in a sync interval, its bytes as they were go to the journal,
// synced; every overwrite also leaves a checksum of the bytes it writes (no sync
// needed: a killed program's writes all reach the file). The next open puts back
// the old bytes of a row that holds none of the versions written since, so the row
// comes back as it was or as it was last written, never half of each. A sync point
// empties the journal (synced); closing the table removes it. Other dBase programs
// never read it: it is a file beside the table, "<table>.dbf-journal".
//
// Layout: a header (magic "DBFJRNL1", the record length and a salt that changes at
// every sync point), then entries: record number, kind (0: the row's old bytes,
// 1: the checksum of bytes written), the payload and a checksum over the salt and
// the entry. An entry whose checksum does not hold (torn, or left from before the
// last sync point) ends the journal. The flag byte is left out: it is written alone,
// in one piece.

#include "dbffile.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace dbf {

class RowJournal {
public:
    // What the journal says of one row.
    struct Row {
        uint32_t recno = 0;
        std::vector<uint8_t> old;       // the row as it was, flag byte left out
        std::vector<uint32_t> written;  // checksums of the versions written since
    };

    static std::filesystem::path pathFor(const std::filesystem::path& dbfPath);
    // The checksum of a row's bytes after its flag byte.
    static uint32_t rowChecksum(const uint8_t* row, int recordLength);

    // The journal lives beside the table, on the table's file system.
    void bind(FileSystem& files, const std::filesystem::path& dbfPath, int recordLength);

    // Before row `recno` is overwritten in place: `before` is what it holds now,
    // `after` what is about to be written. Its old bytes are on the disk when this
    // returns.
    void keep(uint32_t recno, const uint8_t* before, const uint8_t* after);
    // A sync point, once the rows are on the disk: the journal is emptied (synced).
    void commit();
    // Closing, after a sync point: the journal is removed.
    void close();

    // The rows a journal left by an interrupted session speaks of, from its whole
    // entries of the last interval; none when there is none.
    static std::vector<Row> read(FileSystem& files, const std::filesystem::path& dbfPath, int recordLength);
    // Empties (synced) and removes a journal whose rows are dealt with.
    static void discard(FileSystem& files, const std::filesystem::path& dbfPath);

private:
    void start();
    void append(uint32_t recno, uint8_t kind, const uint8_t* payload, std::size_t n);
    FileSystem* m_files = nullptr;
    std::filesystem::path m_path;
    int m_recordLength = 0;
    File m_file;
    uint32_t m_salt = 0;
    uint64_t m_end = 0;            // where the next entry goes
    std::vector<uint32_t> m_kept;  // sorted: rows whose old bytes are kept this interval
    std::vector<uint8_t> m_entry;
};

}  // namespace dbf
