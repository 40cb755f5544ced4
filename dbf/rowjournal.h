#pragma once

// The journal of a sync interval's changes to a table's rows: the evidence the next
// open needs to tell a row this program's interrupted write left torn from a row
// another program wrote.
//
// A power cut keeps or loses each 512-byte sector of a write. Before the first
// change of an interval that a cut could tear (an append, or an overwrite in place of
// a row that spans sectors), the journal is begun: a header that ties it to the
// table as the interval found it (how many rows it held, a print of its header, and
// the sector hashes of its last row), synced. Before a row is overwritten in place,
// its bytes as they were (once an interval) and the sector hashes of the bytes about
// to be written go to the journal, synced. So an open after a cut knows which rows
// the interval appended (those past the header's count) and, for a row changed in
// place, which sector contents are its own; a journal that does not fit the table as
// it is now belongs to another state of it and is never applied. Other dBase
// programs never read it: it is a file beside the table, "<table>.dbf-journal",
// removed when the table is closed.
//
// Layout: a header (magic "DBFJRNL2", record length, salt, rows, header print, the
// last row's sector hashes, a checksum), then entries: record number, kind (0: the
// row's old bytes, 1: the sector hashes of bytes written), the payload and a
// checksum over the salt and the entry. An entry whose checksum does not hold (torn,
// or left from an earlier interval) ends the journal. Flag bytes are left out: they
// are written alone, in one piece.

#include "dbffile.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dbf {

class RowJournal {
public:
    // The table as an interval found it.
    struct State {
        uint32_t rows = 0;               // physical rows
        uint64_t headerPrint = 0;        // see Table::Impl::headerPrint
        std::vector<uint64_t> lastRow;   // the sector hashes of row `rows` (none when there is none)
    };
    // What the journal says of one row changed in place.
    struct Row {
        uint32_t recno = 0;
        std::vector<uint8_t> old;                    // the row as it was, flag byte left out
        std::vector<std::vector<uint64_t>> written;  // sector hashes of the versions written since
    };
    // What lies beside a table at its open.
    struct Found {
        enum class Kind {
            None,        // no journal, or one with nothing in it
            Written,     // a journal of this program: `state` and `rows` hold
            Unreadable,  // not a journal of this program (or of this table's record length)
            Earlier,     // written by an earlier version, which tied it to no table state
        };
        Kind kind = Kind::None;
        State state;
        std::vector<Row> rows;
        std::string why;  // for Unreadable and Earlier
    };

    static std::filesystem::path pathFor(const std::filesystem::path& dbfPath);
    // A hash of bytes; the journal's sector hashes are these.
    static uint64_t hash(const uint8_t* p, std::size_t n);

    // The journal lives beside the table, on the table's file system.
    void bind(FileSystem& files, const std::filesystem::path& dbfPath, int recordLength);

    // Whether an interval has begun its journal, and the rows the table held then.
    bool begun() const { return m_begun; }
    uint32_t rows() const { return m_rows; }
    // Begins the interval's journal (not synced: keep() or sync() does that).
    void begin(const State& state);
    void sync();
    // Before row `recno` is overwritten in place: `before` is what it holds now,
    // `written` the sector hashes of what is about to be written. Both are on the
    // disk when this returns.
    void keep(uint32_t recno, const uint8_t* before, const std::vector<uint64_t>& written);
    // A sync point, once the rows are on the disk: the journal is emptied (not synced:
    // one a cut brings back speaks only of rows that hold a version it logged) and the
    // next change begins a new interval.
    void commit();
    // Closing, after a sync point: the journal is removed.
    void close();
    // Changes are refused, for this reason, until the table is opened again (a
    // journal of another state that could not be set aside).
    void block(std::string why) { m_blocked = std::move(why); }

    // Reads what an interrupted session left; only its header is read before it is
    // known to be a journal of this program.
    static Found read(FileSystem& files, const std::filesystem::path& dbfPath, int recordLength);
    // Removes a journal whose rows are dealt with.
    static void discard(FileSystem& files, const std::filesystem::path& dbfPath);
    // Moves a journal that is not applied out of the way, under a name of its own;
    // returns that name.
    static std::filesystem::path setAside(FileSystem& files, const std::filesystem::path& dbfPath);

private:
    void append(uint32_t recno, uint8_t kind, const uint8_t* payload, std::size_t n);
    [[noreturn]] void refuse(const std::string& why) const;
    FileSystem* m_files = nullptr;
    std::filesystem::path m_path;
    std::filesystem::path m_dbfPath;
    int m_recordLength = 0;
    File m_file;
    bool m_begun = false;
    uint32_t m_rows = 0;
    uint32_t m_salt = 0;
    uint64_t m_end = 0;            // where the next entry goes
    std::vector<uint32_t> m_kept;  // sorted: rows whose old bytes are kept this interval
    std::vector<uint8_t> m_entry;
    std::string m_blocked;
};

}  // namespace dbf
