#pragma once

// The tags of a table's production index (.mdx) as one set: which field each keys,
// whether the set can be trusted, keeping it in step with changed rows, building it
// again from the rows and checking it against them. The table brackets every write
// to it with the in-progress mark of its .dbf; the set itself never touches the .dbf.
// Part of the engine's inside, not for use outside it.

#include "dbftable.h"
#include "mdxindex.h"
#include "recordcodec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dbf {

class IndexSet {
public:
    // What the set reads of its table's rows.
    class Rows {
    public:
        virtual uint32_t rowCount() const = 0;
        virtual const uint8_t* rowBytes(uint32_t recno) const = 0;  // flag byte first

    protected:
        ~Rows() = default;
    };

    explicit IndexSet(const Rows& rows) : m_rows(rows) {}

    // The table's files (on the table's file system) and fields, once its header is read.
    void bind(FileSystem& files, const std::filesystem::path& dbfPath, const std::vector<FieldDef>& fields,
              const std::vector<int>& offsets);
    const std::filesystem::path& path() const { return m_mdxPath; }

    // Opens the .mdx (which must exist). A damaged one is not raised: fault() then
    // says why, and the tag definitions that could still be read are returned.
    // Otherwise returns the definitions of the tags it holds.
    std::vector<TagSpec> open(File::Access access);
    bool fileExists() const { return m_files->exists(m_mdxPath); }

    bool present() const { return m_mdx.has_value(); }
    bool hasTags() const { return m_mdx && !m_tagField.empty(); }
    const std::vector<Tag>& tags() const;
    std::vector<TagSpec> specs() const;
    std::vector<TagSpec> salvageSpecs() const { return MdxIndex::salvageTagSpecs(*m_files, m_mdxPath); }

    // Why the index could not be opened or read ("" when it could).
    const std::string& fault() const { return m_fault; }
    void setFault(std::string fault) { m_fault = std::move(fault); }
    // An untrusted index is not used: searches read the rows instead.
    bool trusted() const { return m_trusted; }
    void distrust() { m_trusted = false; }

    // The field a tag keys, or -1 when this engine cannot keep it (not an ascending
    // numeric tag on an integer field).
    int maintainableField(const TagSpec& spec) const;
    bool maintained(int tag) const { return m_tagField[std::size_t(tag)] >= 0; }
    int fieldOf(int tag) const { return m_tagField[std::size_t(tag)]; }
    const Tag* firstUnmaintained() const;
    // The first kept tag on `expression` (upper-case), or -1.
    int tagOn(const std::string& expression) const;

    // The key a row has in a kept tag, or none (a deleted row in a primary tag).
    std::optional<int64_t> keyOf(int tag, const uint8_t* rec) const
    {
        if (m_tagPrimary[std::size_t(tag)] && rec[0] == format::kDeletedFlag)
            return std::nullopt;
        return codec::readInteger(rec + m_tagOffset[std::size_t(tag)]).value_or(0);
    }
    bool keysDiffer(const uint8_t* before, const uint8_t* after) const;
    // The first field of `rec` that is null though it must hold a key (the
    // autoincrement field, or a field a unique tag keys); -1 when there is none.
    int blankUniqueField(const uint8_t* rec, int autoIncField) const;
    // Whether every kept tag holds the keys of this row (IndexDamaged when a tag
    // cannot be read).
    bool holdsKeysOf(uint32_t recno, const uint8_t* rec) const;

    // A tag's keys as the rows give them, sorted.
    std::vector<IndexEntry> entriesFromRows(const TagSpec& spec, int field) const;
    // Every tag's keys from the rows; an error when one cannot be built here.
    std::vector<std::vector<IndexEntry>> entriesFor(const std::vector<TagSpec>& specs) const;
    // Writes the whole index anew (creating the file when there is none); the set
    // is then trusted again.
    void rewrite(const std::vector<TagSpec>& specs, const std::vector<std::vector<IndexEntry>>& entries);

    static TagSpec specOf(const IndexDef& def);
    // A new tag from an index definition, with its keys: an error naming what is
    // wrong (bad name, no integer field, already there, duplicate keys of a unique tag).
    std::pair<TagSpec, std::vector<IndexEntry>> prepareTag(const IndexDef& def) const;
    void addTag(const TagSpec& spec, const std::vector<IndexEntry>& entries);

    // An error when the change from `before` (null for a new row) to `after` would
    // give a unique tag a key it already holds for another row; `autoIncField`: a new
    // row's autoincrement value is new by itself. IndexDamaged when a tag cannot be read.
    void checkUnique(uint32_t recno, const uint8_t* before, const uint8_t* after, int autoIncField) const;
    // Moves a row's keys; IndexDamaged when a tag turns out not to hold a key it should.
    void applyKeyChanges(uint32_t recno, const uint8_t* before, const uint8_t* after);

    // The live rows whose key in `tag` is `key`, in record order; none when the tag
    // disagrees with the rows (a key of the wrong row, a row it lacks, or damage).
    std::optional<std::vector<uint32_t>> find(int tag, int32_t key) const;
    // The rows a tag holds under `key`, as the index says (not checked against the
    // rows); none when the tag cannot be read.
    std::optional<std::vector<uint32_t>> indexedRows(int tag, int32_t key) const;
    // The live rows whose integer field holds `key`, read from the rows.
    std::vector<uint32_t> scan(int field, int32_t key) const;

    // Adds what disagrees with the rows to `result`, each problem naming the table.
    void check(CheckResult& result) const;

    // Writes the changes held in memory; sync() makes the index's writes durable.
    void flush();
    void sync();

private:
    void mapTags();
    [[noreturn]] void fail(const std::string& what) const;

    const Rows& m_rows;
    FileSystem* m_files = nullptr;
    std::filesystem::path m_dbfPath;
    std::filesystem::path m_mdxPath;
    std::vector<FieldDef> m_fields;
    std::vector<int> m_offsets;
    std::optional<MdxIndex> m_mdx;
    std::string m_fault;
    bool m_trusted = true;
    // Per tag: the field it keys (or -1), that field's offset in a row, whether primary.
    std::vector<int> m_tagField;
    std::vector<int> m_tagOffset;
    std::vector<uint8_t> m_tagPrimary;
};

}  // namespace dbf
