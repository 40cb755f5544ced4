#pragma once

// The power-cut replay: a log of what a program did to the files below a folder
// (recorded with tools/fsrecord), replayed into the states a power cut after any
// call could leave. The calls up to the cut are made on dbf::MemoryFileSystem,
// whose power cut then keeps, drops or tears at 512-byte sectors every write since
// a file's last sync and forgets entries of a folder not synced since.

#include "dbf/memoryfiles.h"
#include "tools/fsrecord/fsrecordlog.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace replay {

// The recorder's codes (tools/fsrecord/fsrecordlog.h), by name.
enum class Kind : uint8_t {
    Create = FSRECORD_CREATE,
    Write = FSRECORD_WRITE,
    Truncate = FSRECORD_TRUNCATE,
    Sync = FSRECORD_SYNC,
    SyncFolder = FSRECORD_SYNC_FOLDER,
    Rename = FSRECORD_RENAME,
    Unlink = FSRECORD_UNLINK,
    Mkdir = FSRECORD_MKDIR,
    Rmdir = FSRECORD_RMDIR
};

struct Op {
    Kind kind = Kind::Write;
    std::string path;
    std::string second;  // a rename's new name
    uint64_t offset = 0; // a write's offset, a truncation's size
    std::vector<uint8_t> data;
};

// Throws std::runtime_error naming the file when the log cannot be read.
std::vector<Op> readLog(const std::string& path);

// Makes the calls [0, end) on `disk`.
void apply(dbf::MemoryFileSystem& disk, const std::vector<Op>& ops, std::size_t end);

// Every whole row image (flag byte left out) written to each row of each table,
// by the table's file name, with the index of the call that wrote it; and the calls
// that set a row's deleted flag.
class RowHistory {
public:
    explicit RowHistory(const std::vector<Op>& ops);
    // Whether `bytes` (a row, flag first) is a version of the row written by a call before `end`.
    bool written(const std::string& table, uint32_t recno, const uint8_t* bytes, int recordLength, std::size_t end) const;
    bool deletedBefore(const std::string& table, uint32_t recno, std::size_t end) const;

private:
    struct Row {
        std::vector<std::pair<std::size_t, std::string>> versions;
        std::vector<std::size_t> deletions;
    };
    std::map<std::string, std::map<uint32_t, Row>> m_rows;
};

// The bytes each file held at its last sync before `end` (renames followed), by path.
std::map<std::string, std::vector<uint8_t>> syncedImages(const std::vector<Op>& ops, std::size_t end);

}  // namespace replay
