#pragma once

#include "dbffile.h"
#include "dbfformat.h"
#include "dbferror.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace dbf {

// A structural fault of the index file found while reading it; the table mends
// such faults by rebuilding the index from its rows.
class IndexDamaged : public Error {
public:
    using Error::Error;
};

// What defines a tag: enough to build it again from the rows.
struct TagSpec {
    std::string name;        // upper-case
    std::string expression;  // upper-case
    uint8_t format = 0;      // format byte (unique, primary, character, descending bits)
    char keyType = 'N';
    uint16_t keyLength = format::kNumericKeyLength;

    bool primary() const { return format & format::kFormatPrimary; }
    bool unique() const { return format & format::kFormatUnique; }
    bool character() const { return keyType == 'C'; }
    bool descending() const { return format & format::kFormatDescending; }
};

struct Tag {
    TagSpec spec;
    uint32_t headerPage = 0;
    uint32_t rootPage = 0;
    uint32_t pages = 0;  // pages allocated to the tag
    uint16_t maxKeys = 0;
    uint16_t itemLength = 0;

    int leafCapacity() const;
    int innerCapacity() const;  // keys; an inner node holds one more item than keys
};

// One key of a numeric tag as the engine keeps it: value first, then record number.
struct IndexEntry {
    double value = 0;
    uint32_t recno = 0;
};
inline bool operator<(const IndexEntry& a, const IndexEntry& b)
{
    return a.value < b.value || (a.value == b.value && a.recno < b.recno);
}
inline bool operator==(const IndexEntry& a, const IndexEntry& b)
{
    return a.value == b.value && a.recno == b.recno;
}

// An entry as stored: key bytes and record number, in tree order.
struct StoredEntry {
    std::string key;
    uint32_t recno = 0;
};

// The production index file: its header, tag table and one B-tree per tag.
// Only ascending numeric tags are changed here; every structural fault found while
// reading throws dbf::Error naming the file and the tag.
class MdxIndex {
public:
    // Writes a new index file holding no tags (header and empty tag table).
    static MdxIndex create(FileSystem& files, const std::filesystem::path& path, const std::string& tableBaseName);
    // Reads the header, the tag table and every tag header; checks them for sanity.
    static MdxIndex open(FileSystem& files, const std::filesystem::path& path, File::Access access);
    // Reads what tag definitions can still be read from a damaged file (best effort).
    static std::vector<TagSpec> salvageTagSpecs(FileSystem& files, const std::filesystem::path& path);

    const std::filesystem::path& path() const { return m_file.path(); }
    const std::vector<Tag>& tags() const { return m_tags; }
    int findTag(const std::string& upperName) const;

    // Record numbers whose key equals `value`, in tree order.
    std::vector<uint32_t> find(int tag, double value) const;
    bool contains(int tag, const IndexEntry& entry) const;
    // Adds or removes one key of a numeric ascending tag.
    void insert(int tag, int64_t value, uint32_t recno);
    bool remove(int tag, double value, uint32_t recno);

    // Every entry of a tag in tree order, checking the structure on the way
    // (pages in range, no cycles, counts within a node, keys within their bounds).
    std::vector<StoredEntry> entries(int tag) const;

    // Appends a new tag built from `entries` (sorted) to the file.
    void addTag(const TagSpec& spec, const std::vector<IndexEntry>& entries);
    // Writes the whole file anew with these tags, each built from its sorted entries.
    void rewrite(const std::vector<TagSpec>& specs, const std::vector<std::vector<IndexEntry>>& entries);

    // Changed nodes stay in memory until flush() (or until many have gathered):
    // the table keeps its in-progress mark set until then, so an open after a
    // crash rebuilds the index from the rows instead of trusting a stale one.
    void flush();
    bool dirty() const { return !m_dirty.empty() || m_pageCountDirty; }
    // Makes the index's writes so far durable (after flush()).
    void sync() { m_file.sync(); }
    void close() { m_file.close(); }

private:
    struct Node;
    struct Descent;
    using Block = std::vector<uint8_t>;

    MdxIndex() = default;
    static std::string readName(const uint8_t* p, std::size_t max);
    std::vector<uint8_t> buildHeaderPages(const std::vector<Tag>& tags) const;
    void loadHeader();
    const Block& block(uint32_t page) const;
    void writeBlock(uint32_t page, Block data);
    void markDirty(uint32_t page);
    uint32_t allocateBlock(int tag);
    void writePageCount();
    void writeTagHeader(const Tag& tag);
    Node readNode(const Tag& tag, uint32_t page) const;
    void readNodeInto(const Tag& tag, uint32_t page, Node& node) const;
    void writeNode(const Tag& tag, const Node& node);
    int chooseChild(const Tag& tag, const Node& node, const IndexEntry& e) const;
    Descent descend(const Tag& tag, const IndexEntry& e) const;
    IndexEntry subtreeEdge(const Tag& tag, uint32_t page, bool last) const;
    void collect(const Tag& tag, uint32_t page, double value, std::vector<uint32_t>& out, int depth) const;
    void walk(const Tag& tag, uint32_t page, int depth, std::vector<StoredEntry>& out,
              std::vector<bool>& seen, const uint8_t* lower, const uint8_t* upper) const;
    static std::vector<Block> buildTree(const TagSpec& spec, const std::vector<IndexEntry>& entries,
                                        uint32_t firstPage, Tag& tag);
    [[noreturn]] void damaged(const std::string& what) const;

    File m_file;
    std::string m_baseName;
    std::vector<uint8_t> m_header;  // pages 0..3
    std::vector<Tag> m_tags;
    uint32_t m_pageCount = 0;
    mutable std::unordered_map<uint32_t, Block> m_cache;
    std::set<uint32_t> m_dirty;
    uint32_t m_lastDirty = 0;  // in m_dirty unless m_dirty is empty
    bool m_pageCountDirty = false;
};

}  // namespace dbf
