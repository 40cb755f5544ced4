#pragma once

// The inside of dbf::Table, shared by the units that implement it (the table's
// reads and changes, its open and recovery). Not for use outside the engine.

#include "codepage.h"
#include "dbffile.h"
#include "dbfformat.h"
#include "dbftable.h"
#include "indexset.h"
#include "recordcodec.h"
#include "rowjournal.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbf {

// After this many single-row reads the whole data area is read at once: a caller
// walking the rows is cheaper served from memory.
constexpr int kSingleReadsBeforeLoad = 64;
// What a disk writes in one piece: a power cut keeps or loses each sector of a write.
constexpr uint64_t kSectorSize = 512;

// The rows of the table are what its index set is built from and checked against.
struct Table::Impl final : IndexSet::Rows {
    std::filesystem::path path;
    // Where the table's files live: the .dbf, the .mdx and the journal.
    FileSystem* files = &realFileSystem();
    bool readOnly = false;
    File file;
    std::vector<uint8_t> header;
    std::vector<FieldDef> fields;
    std::vector<int> offsets;
    int headerLength = 0;
    int recordLength = 0;
    uint32_t recordCount = 0;   // physical rows
    uint32_t headerCount = 0;   // what the header said at open
    CodePage codePage = CodePage::latin1();
    int autoIncField = -1;
    bool counterChecked = false;
    bool dateWritten = false;
    bool keepDate = false;  // a repair leaves the date of last update alone
    bool failed = false;
    bool opened = false;    // open() completed: only then may the destructor flush
    bool markDurable = false;  // the in-progress mark is set and synced to the disk
    bool privateData = false; // read-only, the rows are mended in memory: never mapped

    IndexSet index{*this};

    // The data area once a caller needs more than a few rows: a mapping of the
    // file (writes through the file show in it) plus the rows appended since.
    mutable File::Mapping mapping;
    mutable uint32_t mappedRecords = 0;
    mutable std::vector<uint8_t> tail;
    mutable bool dataLoaded = false;
    bool interruptedAtOpen = false;  // the in-progress mark was set at open and the index not yet rebuilt
    mutable int singleReads = 0;
    mutable std::vector<uint8_t> scratch;
    std::vector<uint8_t> appendBuffer;  // a new record and its end mark, reused by every append

    [[noreturn]] void fail(const std::string& what) const { throw Error(path.string() + ": " + what); }
    std::string name() const { return path.filename().string(); }
    std::string languageDriver() const
    {
        const char* p = reinterpret_cast<const char*>(header.data() + format::kLanguageDriverOffset);
        return std::string(p, strnlen(p, format::kLanguageDriverSize));
    }

    // Opening (tableopen.cpp): reads the header, recovers what a crash or power cut
    // left, and opens, checks or rebuilds the index.
    void open(FileSystem& fileSystem, const std::filesystem::path& dbfPath, OpenMode mode,
              const std::vector<IndexDef>& declared, OpenReport& report);
    struct RecoveredRows {
        bool dropped = false;               // rows beyond what the file holds, or cut off at its end
        std::vector<uint32_t> droppedRows;  // those cut off at its end
        std::vector<uint32_t> tornRows;     // rows within the file never completely written, now deleted
        std::vector<std::pair<uint32_t, int32_t>> givenIds;  // whole rows without an Id, and the Id given
        std::vector<uint32_t> rolledBack;   // rows torn while changed in place, put back as they were
        std::vector<std::string> notes;     // one line each, without the table's name
        bool mended() const { return !tornRows.empty() || !givenIds.empty() || !rolledBack.empty(); }
    };
    RecoveredRows recovered;  // what the open found and mended; a read-only check() reports it
    void readHeader();
    // The .mdx as found on disk: its tags, and whether it must be built again.
    struct FoundIndex {
        std::vector<TagSpec> specs;
        bool mustRebuild = false;
    };
    FoundIndex readIndexFile(const std::vector<IndexDef>& declared, OpenReport& report);
    RecoveredRows recoverRows(const FoundIndex& found, OpenReport& report);
    std::vector<uint32_t> rowsWithoutId(const FoundIndex& found) const;
    // Whether the journal left beside the table was written for the table as it is
    // now; otherwise why not.
    std::optional<std::string> journalMismatch(const RowJournal::Found& found) const;
    // Whether a row the interrupted interval appended lost a sector to the cut.
    bool neverCompletelyWritten(uint32_t recno, const uint8_t* rec) const;
    // Rows changed in place whose sectors the cut kept only in part: each sector holds
    // the old bytes or one of the versions the journal logged, and not all one of them.
    std::vector<const RowJournal::Row*> tornInPlace(const RowJournal::Found& found) const;
    // Where a row's bytes after its flag meet 512-byte sector boundaries: the hash of
    // each share.
    std::vector<uint64_t> sectorHashes(uint32_t recno, const uint8_t* rec) const;
    // The header without what a change of rows rewrites (date, count, mark, index
    // flag, counter): what ties a journal to its table.
    uint64_t headerPrint() const;
    // Once the open's mends are on the disk: removes the journal, or sets aside one
    // that was not applied (its new name).
    std::optional<std::filesystem::path> settleJournal(bool mismatch, bool rowsWritten, OpenReport& report);
    // Begins the interval's journal before its first change that a cut could tear.
    void beginJournal();
    // Read-only, rows mended at open are mended in a copy of the rows of its own.
    void usePrivateCopy();
    // Whether a row spans a sector boundary, so that a cut can tear its overwrite.
    bool spansSectors(uint32_t recno) const
    {
        const uint64_t start = recordOffset(recno);
        return start / kSectorSize != (start + uint64_t(recordLength) - 1) / kSectorSize;
    }
    RowJournal journal;  // the evidence of this sync interval's changes, for the next open
    void openIndex(const std::vector<IndexDef>& declared, FoundIndex found, const RecoveredRows& rows,
                   OpenReport& report);
    std::vector<std::string> missingTags;  // declared tags a read-only open found missing

    uint64_t recordOffset(uint32_t recno) const
    {
        return uint64_t(headerLength) + uint64_t(recno - 1) * uint64_t(recordLength);
    }
    void checkRecno(uint32_t recno) const
    {
        if (recno < 1 || recno > recordCount) [[unlikely]]
            noSuchRecord(recno);
    }
    [[noreturn]] void noSuchRecord(uint32_t recno) const
    {
        fail("record " + std::to_string(recno) + " does not exist (the table holds "
             + std::to_string(recordCount) + ")");
    }
    void checkField(int field) const
    {
        if (field < 0 || field >= int(fields.size()))
            fail("no field number " + std::to_string(field));
    }

    void loadData() const
    {
        if (!dataLoaded) [[unlikely]]
            loadAllData();
    }
    // Out of line: the reads of every row must not carry its weight.
    void loadAllData() const;
    const uint8_t* loadedRecord(uint32_t recno) const
    {
        if (recno <= mappedRecords)
            return mapping.data() + recordOffset(recno);
        return tail.data() + std::size_t(recno - 1 - mappedRecords) * std::size_t(recordLength);
    }
    // Keeps the loaded rows in step with a write; mapped rows show it by themselves.
    void storeLoaded(uint32_t recno, const uint8_t* bytes, std::size_t n)
    {
        if (dataLoaded && recno > mappedRecords)
            std::memcpy(const_cast<uint8_t*>(loadedRecord(recno)), bytes, n);
    }

    // The stored bytes of a row; a pointer that the next call may overwrite.
    const uint8_t* record(uint32_t recno) const
    {
        checkRecno(recno);
        if (!dataLoaded && ++singleReads > kSingleReadsBeforeLoad)
            loadData();
        if (dataLoaded)
            return loadedRecord(recno);
        scratch.resize(std::size_t(recordLength));
        file.readExact(recordOffset(recno), scratch.data(), scratch.size());
        return scratch.data();
    }

    std::optional<int32_t> integerAt(const uint8_t* rec, int field) const
    {
        return codec::readInteger(rec + offsets[std::size_t(field)]);
    }
    // A field of a row as text() and integer() give it: text decoded from the code
    // page, integers as digits, and a character field read as a number.
    std::optional<std::string> fieldText(const uint8_t* rec, int field) const;
    std::optional<int32_t> fieldInteger(const uint8_t* rec, int field) const;

    // Header writes carry today's date; the incomplete-change mark travels with them.
    std::size_t headerPrefixLength() const
    {
        return autoIncField >= 0 ? format::kHeaderSize + format::kDescriptorSize * std::size_t(autoIncField + 1)
                                 : format::kHeaderSize;
    }
    // `indexChange`: the index is about to change. The mark then stays set until the
    // next sync point (flushIndex) clears it, so a crash before that leaves it set and
    // the next open rebuilds the index from the rows. The first header write of an
    // index change in a sync interval is synced: the mark must be on the disk before
    // anything can make the index on the disk disagree with the rows.
    void writeHeader(bool indexChange)
    {
        if (!keepDate) {
            const auto date = detail::today();
            std::memcpy(header.data() + format::kDateOffset, date.data(), 3);
        }
        format::putLe32(header.data() + format::kRecordCountOffset, recordCount);
        if (indexChange)
            header[format::kInProgressOffset] = 1;
        file.write(0, header.data(), headerPrefixLength());
        dateWritten = true;
        if (indexChange && !markDurable) {
            file.sync();
            markDurable = true;
        }
    }
    // A sync point: writes the index changes held in memory, makes the index and the
    // rows durable, then clears the in-progress mark.
    void flushIndex()
    {
        index.flush();
        // A mark found at open stays until the index is built again: a table whose
        // tags this program cannot build keeps telling the program that can.
        if (header[format::kInProgressOffset] != 0 && !interruptedAtOpen) {
            clearInProgress();
        } else {
            index.sync();
            file.sync();
        }
        // The rows are on the disk: their old bytes are no longer needed.
        journal.commit();
    }
    // The index and the rows reach the disk before the mark that vouches for them
    // goes. The clearing itself needs no sync: a mark still set after a power cut
    // only makes the next open rebuild the index.
    void clearInProgress()
    {
        index.sync();
        file.sync();
        header[format::kInProgressOffset] = 0;
        file.write(format::kInProgressOffset, header.data() + format::kInProgressOffset, 1);
        markDurable = false;
    }

    // Where the autoincrement field's descriptor keeps the next value.
    std::size_t counterOffset() const
    {
        return format::kHeaderSize + format::kDescriptorSize * std::size_t(autoIncField) + format::kFieldAutoIncOffset;
    }
    uint32_t nextAutoInc() const { return format::le32(header.data() + counterOffset()); }
    void setNextAutoInc(uint32_t v) { format::putLe32(header.data() + counterOffset(), v); }
    // Raises the stored counter above every Id present, deleted rows included.
    void checkCounter()
    {
        if (counterChecked || autoIncField < 0)
            return;
        int64_t next = nextAutoInc();
        for (uint32_t r = 1; r <= recordCount; ++r)
            if (const auto id = integerAt(record(r), autoIncField))
                next = std::max<int64_t>(next, int64_t(*id) + 1);
        setNextAutoInc(uint32_t(next));
        counterChecked = true;
    }

    void requireWritable() const
    {
        if (readOnly)
            fail("the table is open read-only; changes are refused");
        if (failed)
            fail("an earlier write to this table failed; close and open it again");
        if (const Tag* tag = index.firstUnmaintained())
            fail("tag " + tag->spec.name + " (" + tag->spec.expression
                 + ") cannot be kept up to date by this program, so the table can only be read");
        if (index.present() && !index.trusted())
            fail("the production index disagrees with the rows and could not be rebuilt");
    }

    uint32_t rowCount() const override { return recordCount; }
    const uint8_t* rowBytes(uint32_t recno) const override { return record(recno); }

    // Index writes go between the in-progress mark being set and cleared; an index
    // found damaged while changing a row is built again from the rows.
    void rebuild(const std::vector<TagSpec>& specs);
    void rebuildAll() { rebuild(index.specs()); }
    void checkUnique(uint32_t recno, const uint8_t* before, const uint8_t* after);
    // A live row must hold a number in its autoincrement field and in every field a
    // unique tag keys: a blank there would be indexed as 0 and read as a torn row.
    void requireKeys(const uint8_t* rec) const;
    void applyKeyChanges(uint32_t recno, const uint8_t* before, const uint8_t* after);
    // One change of one row: `after` holds the whole row (flag first), of which
    // [offset, offset + length) is written; `before` is null for a new row.
    struct RowWrite {
        uint32_t recno = 0;
        const uint8_t* before = nullptr;
        const uint8_t* after = nullptr;
        std::size_t offset = 0;
        std::size_t length = 0;
        bool keysChange = false;
        bool counterMoved = false;
    };
    // The one owner of the order of a change's writes.
    void writeRow(const RowWrite& write);
    void addIndex(const IndexDef& def);
};

}  // namespace dbf
