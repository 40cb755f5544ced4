#pragma once

// A dBase level 7 table (.dbf) with its production index (.mdx).
// Plain C++: no Qt here, so the engine can be fuzzed and benchmarked alone.

#include "dbferror.h"
#include "dbffile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbf {

enum class FieldType : char {
    Character = 'C',      // n bytes, blank padded, in the table's code page
    Integer = 'I',        // 4 bytes, big-endian with the sign bit inverted; all zero = null
    AutoIncrement = '+',  // like Integer, filled by the engine on the first post
};

struct FieldDef {
    std::string name;  // stored upper-case
    FieldType type = FieldType::Character;
    int length = 0;    // Character: 1..255; Integer and AutoIncrement: 4
};

struct IndexDef {
    std::string name;        // stored upper-case; matched without regard to case
    std::string expression;  // a field name, e.g. "ID"
    bool primary = true;     // keys of deleted rows are removed from primary tags
    bool unique = false;
};

// Repair: exclusive, for mending a damaged table; the header keeps its date of last
// update, since a mend changes no row.
enum class OpenMode { Exclusive, ReadOnly, Repair };

// The header's figures that a mend may change, as the file held them.
struct HeaderFigures {
    uint32_t recordCount = 0;
    bool inProgress = false;          // the in-progress mark
    std::optional<uint32_t> counter;  // the autoincrement field's next value
};

// What open() found and mended; the check command reports it.
struct OpenReport {
    HeaderFigures header;           // as the file held it when opened
    bool indexRebuilt = false;      // tags disagreed with the rows, or the .mdx was missing or damaged
    std::vector<std::string> tagsAdded;  // declared tags that the .mdx did not hold
    std::vector<std::string> notes;      // one line per fault found, naming the table
    // What a writable open mended in the rows (rows dropped or marked deleted, Ids
    // given), one line each without the table's name; empty for a read-only open.
    std::vector<std::string> mended;
};

struct CheckResult {
    bool ok = true;
    std::vector<std::string> problems;  // one line per fault, naming the file
    bool indexDisagrees = false;  // a tag is damaged or disagrees with the rows: a rebuild mends it
    bool duplicateKeys = false;   // live rows share a key of a unique tag: no rebuild mends that
};

// Every table lives on the file system it is given when it is opened or created
// (the real one unless told otherwise), and keeps all its files there; the caller
// keeps that file system alive while the table is open.
class Table {
public:
    // Creates a new .dbf and an empty .mdx; fails when the .dbf exists.
    // New tables declare Windows-1252 ("DBWINWE0").
    static std::unique_ptr<Table> create(const std::filesystem::path& dbfPath,
                                         const std::vector<FieldDef>& fields,
                                         FileSystem& files = realFileSystem());

    // Creates a table so that a power cut leaves either no file at `dbfPath` or the
    // whole table: it is built in a staging folder beside, where `fill` adds its tags
    // and rows, synced, then moved into place (the .mdx first, the .dbf last) and the
    // folder synced. A 0-byte file at `dbfPath` (nothing in it to lose) is replaced;
    // any other existing file is an error.
    static void createWhole(const std::filesystem::path& dbfPath, const std::vector<FieldDef>& fields,
                            const std::function<void(Table&)>& fill, FileSystem& files = realFileSystem());

    // Opens a table for exclusive use (an OS lock held while open) or read-only.
    // Declared tags missing from the .mdx are added, built from all rows.
    static std::unique_ptr<Table> open(const std::filesystem::path& dbfPath, OpenMode mode,
                                       const std::vector<IndexDef>& declared = {},
                                       OpenReport* report = nullptr, FileSystem& files = realFileSystem());

    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::filesystem::path& path() const;
    bool readOnly() const;
    const std::vector<FieldDef>& fields() const;
    int fieldIndex(std::string_view name) const;  // letter case ignored; -1 when absent
    std::string languageDriver() const;           // e.g. "DBWINWE0"

    // Physical rows, deleted ones included. Record numbers are 1-based.
    uint32_t recordCount() const;
    bool isDeleted(uint32_t recno) const;

    // Field values of a stored row. Text is UTF-8, decoded from the code page,
    // without the pad blanks; an all-blank text and a never-set integer are null.
    // text() of an integer field gives its digits; integer() of a character field
    // reads its text as a number (dbf::Error when it is not one).
    std::optional<std::string> text(uint32_t recno, int field) const;
    std::optional<int32_t> integer(uint32_t recno, int field) const;

    // Raw bytes of a stored row (flag byte first), valid until the next change.
    // For scans that compare many rows without decoding them.
    const uint8_t* recordBytes(uint32_t recno) const;
    int recordLength() const;
    int fieldOffset(int field) const;  // offset of the field in recordBytes

    // Encodes UTF-8 into the table's code page (characters it cannot hold become '?').
    std::string encode(std::string_view utf8) const;
    std::string decode(std::string_view bytes) const;

    // A row buffer for append/update, initialised blank (all fields null).
    class Row {
    public:
        explicit Row(const Table& table);
        void setText(int field, std::string_view utf8);  // cut to the field width
        void setInteger(int field, std::optional<int32_t> value);
        void setNull(int field);
        std::optional<std::string> text(int field) const;
        std::optional<int32_t> integer(int field) const;
        const std::vector<uint8_t>& bytes() const { return m_bytes; }

    private:
        friend class Table;
        const Table* m_table;
        std::vector<uint8_t> m_bytes;
    };
    Row row(uint32_t recno) const;  // a copy of a stored row
    Row blankRow() const;

    // Writes a new row at the end. An AutoIncrement field gets the next value
    // (never given twice, kept above every Id present). Returns its record number.
    // The record, the header count and the counter are on disk once this returns;
    // index changes are kept in memory until flush() or close, while the header's
    // in-progress mark tells an open after a crash to rebuild the index from the rows.
    uint32_t append(Row& row);
    void update(uint32_t recno, const Row& row);
    void remove(uint32_t recno);  // sets the deleted flag; drops its keys from primary tags

    // Record number of the live row whose field `expression` equals `key`, through
    // the first tag on that expression; std::nullopt when no live row has it or no tag serves it.
    // A key the index does not hold is looked for in the rows as well: a stale index
    // is rebuilt (or, read-only, no longer used) rather than trusted.
    std::optional<uint32_t> findByKey(std::string_view expression, int32_t key) const;
    // Every live row with that key, in record order (for tags that are not unique).
    std::vector<uint32_t> findAllByKey(std::string_view expression, int32_t key) const;

    void addIndex(const IndexDef& def);  // builds the tag from all rows
    std::vector<IndexDef> indexes() const;

    // Checks the .dbf and every tag against the rows (order, keys, deleted rows), and
    // that no two live rows share a key of a unique tag.
    CheckResult check() const;
    // Rebuilds every tag of the .mdx from the rows.
    void rebuildIndexes();
    // Writes the index changes held in memory and clears the in-progress mark
    // (closing the table does the same).
    void flush();

private:
    Table();
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace dbf
