#pragma once

// What every table fuzz target does with a table once its files are in place.

#include "dbf/dbftable.h"
#include "dbf/memoryfiles.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fuzz {

inline const std::filesystem::path kDbf = "/fuzz/T.dbf";
inline const std::filesystem::path kMdx = "/fuzz/T.mdx";

// The first byte of every table input picks how the table is opened, so each
// input runs once and the fuzzer learns which bytes matter in which mode.
inline dbf::OpenMode modeOf(uint8_t byte)
{
    switch (byte % 3) {
    case 0: return dbf::OpenMode::ReadOnly;
    case 1: return dbf::OpenMode::Exclusive;
    default: return dbf::OpenMode::Repair;
    }
}

// The rest of that byte picks one more key to search for (0..85), so searches
// reach every leaf of a small tree, through damaged nodes too.
inline int32_t searchKeyOf(uint8_t byte)
{
    return int32_t(byte / 3);
}

// Opens the table on `files` in `mode` and reads, searches, checks and (when writable)
// mends and changes it; only dbf::Error may come out, and is swallowed here.
inline void exercise(dbf::FileSystem& files, dbf::OpenMode mode, int32_t searchKey = 1)
{
    try {
        dbf::OpenReport report;
        auto table = dbf::Table::open(kDbf, mode, {{"IDXFUZZ", "ID", true, false}}, &report, files);
        // Enough rows to reach every decoding path; check() below visits them all.
        const uint32_t rows = std::min<uint32_t>(table->recordCount(), 50);
        for (uint32_t r = 1; r <= rows; ++r) {
            table->isDeleted(r);
            for (int f = 0; f < int(table->fields().size()); ++f) {
                table->text(r, f);
                if (table->fields()[std::size_t(f)].type != dbf::FieldType::Character)
                    table->integer(r, f);
            }
        }
        if (rows > 0 && !table->fields().empty()) {
            try {
                table->integer(1, 0);  // a character field read as a number may be refused
            } catch (const dbf::Error&) {
            }
        }
        for (int32_t key : {0, -1, searchKey}) {  // zero, positive and negative keys encode differently
            table->findByKey("ID", key);
            table->findAllByKey("ID", key);
        }
        table->findAllByKey("N", searchKey % 8);  // the sound table's tag that is not unique
        const auto result = table->check();
        if (mode != dbf::OpenMode::ReadOnly) {
            if (result.indexDisagrees)
                table->rebuildIndexes();
            auto row = table->blankRow();
            const uint32_t added = table->append(row);
            if (added > 1)
                table->remove(added - 1);
            table->flush();
            table->check();
        }
    } catch (const dbf::Error&) {
    }
}

// Puts a .dbf and its .mdx in a file system in memory and exercises them in
// `mode`. An empty .mdx part means no .mdx, unless `emptyMdx` asks for an empty
// file (an index cut to nothing).
inline void exerciseFiles(dbf::OpenMode mode, int32_t searchKey, const std::vector<uint8_t>& dbfBytes,
                          const std::vector<uint8_t>& mdxBytes, bool emptyMdx = false)
{
    dbf::MemoryFileSystem files(dbf::MemoryFileSystem::Tracking::None);
    files.put(kDbf, dbfBytes);
    if (!mdxBytes.empty() || emptyMdx)
        files.put(kMdx, mdxBytes);
    exercise(files, mode, searchKey);
}

// The sound table beside which the index target puts its inputs: 80 rows (one
// deleted; two leaves and a root per tag), a unique tag on ID and a tag on N
// that is not unique. Gives the .dbf
// bytes, and the .mdx bytes in `mdx`.
inline std::vector<uint8_t> soundTable(std::vector<uint8_t>* mdx = nullptr)
{
    dbf::MemoryFileSystem files;
    {
        auto t = dbf::Table::create(kDbf,
                                    {{"Id", dbf::FieldType::AutoIncrement, 4},
                                     {"Title", dbf::FieldType::Character, 10},
                                     {"N", dbf::FieldType::Integer, 4}},
                                    files);
        t->addIndex({"IDXFUZZ", "ID", true, true});
        t->addIndex({"IDXN", "N", false, false});
        for (int i = 0; i < 80; ++i) {
            auto row = t->blankRow();
            row.setText(1, "row");
            row.setInteger(2, i % 7);
            t->append(row);
        }
        t->remove(10);
    }
    if (mdx)
        *mdx = files.bytes(kMdx);
    return files.bytes(kDbf);
}

}  // namespace fuzz
