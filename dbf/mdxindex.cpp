/*
 * Keeps a table's multi-tag index file in step with its rows: header pages holding a tag table,
 * then per tag a header block and a B-tree of fixed-length items, each item a 4-byte little-endian
 * pointer followed by a key. Blocks are read through a page-keyed cache; insert() and remove() go
 * down the tree with descend(), change nodes in that cache and only mark their pages dirty, and
 * flush() writes those pages first and the new page count after. addTag() and rewrite() instead
 * build whole trees with buildTree() and write them directly. Any inconsistency found while
 * reading raises IndexDamaged through damaged().
 */
#include "mdxindex.h"

#include "dbferror.h"
#include "numerickey.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace dbf {

using namespace format;

namespace {

// Bounds every walk down a tree, so a damaged file whose pages loop ends in IndexDamaged and not
// in endless descent.
constexpr int kMaxDepth = 24;
// Changed blocks kept in memory before they are written out (see flush()).
constexpr std::size_t kMaxDirtyBlocks = 256;
constexpr std::size_t kHeaderPagesSize = kFirstTagPage * kPageSize;
// Bytes of a block left for items after the node's count and other leading fields.
constexpr std::size_t kNodeSpace = kBlockSize - kNodeItemsOffset;

// A 4-byte pointer plus the key rounded up to whole 4-byte words: a key of 12 bytes gives 16, and
// one of 10 also gives 16.
uint16_t itemLengthFor(uint16_t keyLength)
{
    return uint16_t(4 + ((keyLength + 3) / 4) * 4);
}

}  // namespace

int Tag::leafCapacity() const
{
    // A leaf uses every item slot that fits, but never more than the tag header's maxKeys.
    return std::min<int>(maxKeys, int(kNodeSpace / itemLength));
}

int Tag::innerCapacity() const
{
    // An inner node of n keys stores n + 1 items, the last one carrying only the rightmost child
    // pointer, so one slot is held back.
    return int(kNodeSpace / itemLength) - 1;
}

// A node in memory: always n + 1 items, for a leaf the last one is the zero
// pointer that marks it as a leaf.
struct MdxIndex::Node {
    uint32_t page = 0;
    // Keys in the node; items holds n + 1 items. Builders start at -1 on empty items so that the
    // first insertItem() leaves n at 0.
    int n = 0;
    // Read from the block: a leaf is a node whose pointer in item n is zero.
    bool leaf = true;
    std::size_t itemLength = 0;
    std::vector<uint8_t> items;

    // One zeroed item and n = 0: an empty leaf with its terminating zero pointer.
    Node(uint32_t p, std::size_t len) : page(p), itemLength(len), items(len, 0) {}
    // No items yet, nothing allocated: for readNodeInto() to fill.
    struct Unfilled {};
    Node(uint32_t p, std::size_t len, Unfilled) : page(p), itemLength(len) {}

    uint8_t* item(int i) { return items.data() + std::size_t(i) * itemLength; }
    const uint8_t* item(int i) const { return items.data() + std::size_t(i) * itemLength; }
    uint32_t ptr(int i) const { return le32(item(i)); }
    const uint8_t* key(int i) const { return item(i) + 4; }
    // Keys are decoded as numeric keys here, so the ordering helpers below only make sense for
    // numeric tags.
    double value(int i) const { return decodeNumericKey(key(i)); }
    IndexEntry entry(int i) const { return {value(i), ptr(i)}; }
    // The first key of a leaf that is not below `e`.
    int lowerBound(const IndexEntry& e) const
    {
        // Binary search over the entries themselves, comparing value and record number with
        // IndexEntry's own ordering, so that equal values stay sorted by row.
        int lo = 0;
        int hi = n;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (entry(mid) < e)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    void insertItem(int i, uint32_t pointer, const uint8_t* keyBytes, std::size_t keyLength)
    {
        // A key longer than the item's key field is cut off; a shorter one leaves the remaining
        // bytes zero.
        const std::size_t used = std::min(keyLength, itemLength - 4);
        const auto from = reinterpret_cast<std::uintptr_t>(keyBytes);
        const auto base = reinterpret_cast<std::uintptr_t>(items.data());
        // items.insert() may shift or reallocate the buffer that keyBytes points into; copying
        // first keeps the key intact.
        if (from >= base && from < base + items.size()) {
            // A key from this very node: the insert below would move it.
            const std::vector<uint8_t> copy(keyBytes, keyBytes + used);
            insertItem(i, pointer, copy.data(), used);
            return;
        }
        const std::size_t at = std::size_t(i) * itemLength;
        // Opens a zeroed slot of one item at position i, shifting later items, the trailing
        // pointer item included.
        items.insert(items.begin() + std::ptrdiff_t(at), itemLength, uint8_t(0));
        uint8_t* it = items.data() + at;
        putLe32(it, pointer);
        std::copy_n(keyBytes, used, it + 4);
        ++n;
    }
    void eraseItem(int i)
    {
        // Removing the last pointer item of an inner node makes the item before it the new
        // rightmost pointer; its key stays as it was.
        auto at = items.begin() + std::ptrdiff_t(i * itemLength);
        items.erase(at, at + std::ptrdiff_t(itemLength));
        --n;
    }
    // Fills a block of kBlockSize bytes with this node.
    void writeTo(uint8_t* b) const
    {
        std::memset(b, 0, kBlockSize);
        // Clamped so that a node still at its starting count of -1 is stored as empty.
        putLe32(b + kNodeCountOffset, uint32_t(std::max(n, 0)));
        // Only the first kNodeSpace bytes are copied, so a node holding more items than fit is cut
        // off at the block's end.
        std::memcpy(b + kNodeItemsOffset, items.data(), std::min(items.size(), kNodeSpace));
        // Writes the leaf's zero end pointer once more at slot n, in case items does not end with
        // it, but only when that slot still lies inside the block.
        if (leaf && kNodeItemsOffset + std::size_t(n) * itemLength + 4 <= kBlockSize)
            putLe32(b + kNodeItemsOffset + std::size_t(n) * itemLength, 0);
    }
    std::vector<uint8_t> toBlock() const
    {
        std::vector<uint8_t> b(kBlockSize);
        writeTo(b.data());
        return b;
    }
};

// Reads up to max bytes, stopping at the first zero byte; a field with no zero yields all max
// bytes.
std::string MdxIndex::readName(const uint8_t* p, std::size_t max)
{
    std::size_t len = 0;
    while (len < max && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Every consistency failure found while reading ends here, with the file's path in the message.
void MdxIndex::damaged(const std::string& what) const
{
    throw IndexDamaged(path().string() + ": damaged index: " + what);
}

MdxIndex MdxIndex::create(FileSystem& files, const std::filesystem::path& path, const std::string& tableBaseName)
{
    // A new index starts from nothing; any file already at the path is removed before the
    // exclusive create.
    files.remove(path);  // an index without its table is stale
    MdxIndex idx;
    idx.m_file = File::open(files, path, File::Access::Exclusive, true);
    idx.m_baseName = tableBaseName;
    // The file starts with just its header pages; tag blocks are appended after kFirstTagPage.
    idx.m_pageCount = kFirstTagPage;
    idx.m_header.assign(kHeaderPagesSize, 0);
    uint8_t* h = idx.m_header.data();
    const auto date = detail::today();
    h[kMdxVersionOffset] = kMdxVersion;
    std::memcpy(h + kMdxCreatedOffset, date.data(), 3);
    std::memcpy(h + kMdxNameOffset, tableBaseName.data(), std::min(tableBaseName.size(), kMdxNameSize));
    putLe16(h + kMdxPagesPerBlockOffset, kPagesPerBlock);
    putLe16(h + kMdxBlockSizeOffset, uint16_t(kBlockSize));
    h[kMdxProductionOffset] = 1;
    h[kMdxTagCapacityOffset] = kMdxTagCapacity;
    h[kMdxTagStrideOffset] = uint8_t(kTagEntrySize);
    h[kMdxUnknown31Offset] = kMdxUnknown31;
    std::memcpy(h + kMdxUpdatedOffset, date.data(), 3);
    h[kMdxUnknown529Offset] = 1;
    // Rebuilding with no tags writes a tag count of 0 and the page count into the fields set
    // above.
    idx.m_header = idx.buildHeaderPages({});
    idx.m_file.write(0, idx.m_header.data(), idx.m_header.size());
    return idx;
}

MdxIndex MdxIndex::open(FileSystem& files, const std::filesystem::path& path, File::Access access)
{
    MdxIndex idx;
    idx.m_file = File::open(files, path, access);
    // The header and every tag's root node are validated now, so a damaged file throws when opened
    // rather than on its first search.
    idx.loadHeader();
    return idx;
}

void MdxIndex::loadHeader()
{
    // The checks run from the file as a whole down to each tag, and each one throws at the first
    // fault it finds.
    const uint64_t size = m_file.size();
    if (size < kHeaderPagesSize)
        damaged("the file is shorter than its header (" + std::to_string(size) + " bytes)");
    m_header.assign(kHeaderPagesSize, 0);
    m_file.readExact(0, m_header.data(), m_header.size());
    const uint8_t* h = m_header.data();
    if (h[kMdxVersionOffset] != kMdxVersion)
        damaged("unknown version byte " + std::to_string(h[kMdxVersionOffset]));
    if (le16(h + kMdxPagesPerBlockOffset) != kPagesPerBlock || le16(h + kMdxBlockSizeOffset) != kBlockSize)
        damaged("block size is not 1024 bytes");
    m_baseName = readName(h + kMdxNameOffset, kMdxNameSize);
    m_pageCount = le32(h + kMdxPageCountOffset);
    // The stored page count must match the file size exactly; flush() keeps this true by writing
    // the count only after the blocks it covers.
    if (uint64_t(m_pageCount) * kPageSize != size)
        damaged("the header counts " + std::to_string(m_pageCount) + " pages but the file holds "
                + std::to_string(size / kPageSize));
    // The tag count is checked against kMaxTags before the loop, so no entry is read beyond the
    // tag table.
    const unsigned count = le16(h + kMdxTagCountOffset);
    if (count > kMaxTags)
        damaged("the header counts " + std::to_string(count) + " tags");
    m_tags.clear();
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* entry = h + kTagTableOffset + i * kTagEntrySize;
        Tag tag;
        tag.headerPage = le32(entry);
        tag.spec.name = readName(entry + kTagNameOffset, kTagEntrySize - kTagNameOffset);
        const std::string label = "tag " + std::to_string(i + 1) + " (" + tag.spec.name + ")";
        if (tag.spec.name.empty())
            damaged(label + " has no name");
        // Both pages of the tag's header block must lie in the file and past the header pages.
        if (tag.headerPage < kFirstTagPage || tag.headerPage + kPagesPerBlock > m_pageCount)
            damaged(label + ": header page " + std::to_string(tag.headerPage) + " is outside the file");
        Block th(kBlockSize);
        m_file.readExact(uint64_t(tag.headerPage) * kPageSize, th.data(), th.size());
        tag.rootPage = le32(th.data() + kTagRootOffset);
        tag.pages = le32(th.data() + kTagPagesOffset);
        tag.spec.format = th[kTagFormatOffset];
        tag.spec.keyType = char(th[kTagKeyTypeOffset]);
        tag.spec.keyLength = le16(th.data() + kTagKeyLengthOffset);
        tag.maxKeys = le16(th.data() + kTagMaxKeysOffset);
        tag.itemLength = le16(th.data() + kTagItemLengthOffset);
        tag.spec.expression = readName(th.data() + kTagExpressionOffset, kTagExpressionSize);
        if (tag.spec.keyType != 'N' && tag.spec.keyType != 'C')
            damaged(label + ": unknown key type");
        if (tag.spec.keyType == 'N' && tag.spec.keyLength != kNumericKeyLength)
            damaged(label + ": numeric key length is not 12");
        // An item must hold its pointer and key, and one item plus the leaf's end pointer must fit
        // in a block; otherwise the capacity arithmetic would be meaningless.
        if (tag.spec.keyLength == 0 || tag.itemLength < 4 + tag.spec.keyLength
            || tag.itemLength + kNodeItemsOffset + 4 > kBlockSize || tag.maxKeys == 0)
            damaged(label + ": impossible key or item length");
        if (tag.rootPage < kFirstTagPage || tag.rootPage + kPagesPerBlock > m_pageCount)
            damaged(label + ": root page " + std::to_string(tag.rootPage) + " is outside the file");
        m_tags.push_back(tag);
        // Reading the root now checks its node count and leaf marker; the tag is already pushed,
        // so the reference passed stays valid.
        readNode(m_tags.back(), tag.rootPage);
    }
}

// A lenient counterpart to loadHeader(): it never throws for damage, but skips what cannot be read
// and keeps the definitions that are still usable for a rebuild.
std::vector<TagSpec> MdxIndex::salvageTagSpecs(FileSystem& files, const std::filesystem::path& path)
{
    std::vector<TagSpec> specs;
    if (!files.exists(path))
        return specs;
    File f = File::open(files, path, File::Access::ReadOnly);
    std::vector<uint8_t> h(kHeaderPagesSize, 0);
    // readSome() tolerates a short file; any header bytes it does not fill stay zero, and then
    // read as no tags.
    f.readSome(0, h.data(), h.size());
    // The count is clamped instead of being rejected, so a bad count still yields the first
    // kMaxTags entries.
    const unsigned count = std::min<unsigned>(le16(h.data() + kMdxTagCountOffset), kMaxTags);
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* entry = h.data() + kTagTableOffset + i * kTagEntrySize;
        TagSpec spec;
        spec.name = readName(entry + kTagNameOffset, kTagEntrySize - kTagNameOffset);
        std::vector<uint8_t> th(kBlockSize, 0);
        // Skips an unnamed entry, or one whose header block lies beyond the end of the file.
        if (spec.name.empty() || f.readSome(uint64_t(le32(entry)) * kPageSize, th.data(), th.size()) != th.size())
            continue;
        spec.format = th[kTagFormatOffset];
        spec.keyType = char(th[kTagKeyTypeOffset]);
        spec.keyLength = le16(th.data() + kTagKeyLengthOffset);
        spec.expression = readName(th.data() + kTagExpressionOffset, kTagExpressionSize);
        // The key length follows from the key type; a damaged one must not shape the rebuilt tag.
        if (spec.keyType == 'N')
            spec.keyLength = kNumericKeyLength;
        else if (spec.keyType == 'C' && (spec.keyLength == 0 || spec.keyLength > kMaxCharacterLength))
            continue;
        // A spec is kept only when its key type is N or C and its expression is not empty.
        if ((spec.keyType == 'N' || spec.keyType == 'C') && !spec.expression.empty())
            specs.push_back(spec);
    }
    return specs;
}

// Exact comparison: the caller must pass the name already in upper case.
int MdxIndex::findTag(const std::string& upperName) const
{
    for (std::size_t i = 0; i < m_tags.size(); ++i)
        if (m_tags[i].spec.name == upperName)
            return int(i);
    return -1;
}

std::vector<uint8_t> MdxIndex::buildHeaderPages(const std::vector<Tag>& tags) const
{
    // Starts from the current header pages, so the version, dates, table name and other file-level
    // fields carry over unchanged.
    std::vector<uint8_t> h = m_header;
    putLe16(h.data() + kMdxTagCountOffset, uint16_t(tags.size()));
    putLe32(h.data() + kMdxPageCountOffset, m_pageCount);
    // Zeroes the whole tag table, so entries from tags that are no longer present do not survive.
    std::memset(h.data() + kTagTableOffset, 0, kHeaderPagesSize - kTagTableOffset);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        uint8_t* entry = h.data() + kTagTableOffset + i * kTagEntrySize;
        putLe32(entry, tags[i].headerPage);
        // The name is cut to kMaxTagNameLength; the zeroed table supplies its terminator.
        std::memcpy(entry + kTagNameOffset, tags[i].spec.name.data(),
                    std::min(tags[i].spec.name.size(), kMaxTagNameLength));
        // Only the last entry gets these extra bytes, which also record that tag's key type.
        if (i + 1 == tags.size()) {
            // TDbf's own trailer of the last entry, reaching into the next one.
            entry[kTagEntryExtra37] = 0x10;
            entry[kTagEntryExtra41] = 0x02;
            entry[kTagEntryKeyType] = uint8_t(tags[i].spec.keyType);
        }
    }
    return h;
}

const MdxIndex::Block& MdxIndex::block(uint32_t page) const
{
    // Also keeps page below m_pageCount, which walk() relies on when it indexes its seen vector by
    // page.
    if (page < kFirstTagPage || page + kPagesPerBlock > m_pageCount)
        damaged("a node points to page " + std::to_string(page) + ", outside the file");
    // A cached block is returned as it is, so changes held only in memory are seen by every later
    // read.
    auto it = m_cache.find(page);
    if (it != m_cache.end())
        return it->second;
    Block b(kBlockSize);
    m_file.readExact(uint64_t(page) * kPageSize, b.data(), b.size());
    // A page read from the file is kept in the cache from then on.
    return m_cache.emplace(page, std::move(b)).first->second;
}

// The block goes to the file only on a later flush().
void MdxIndex::writeBlock(uint32_t page, Block data)
{
    m_cache[page] = std::move(data);
    markDirty(page);
}

// Dirty pages are written by flush(); until then the cache holds their only current copy.
void MdxIndex::markDirty(uint32_t page)
{
    // Appends change the same leaf again and again: skip the set lookup then.
    if (page == m_lastDirty && !m_dirty.empty())
        return;
    // A set, so a page changed many times is written once.
    m_dirty.insert(page);
    m_lastDirty = page;
    // Bounds how many changed blocks build up: once there are more than kMaxDirtyBlocks,
    // everything pending is written.
    if (m_dirty.size() > kMaxDirtyBlocks)
        flush();
}

// A page count covering blocks not yet written would fail loadHeader()'s size check, so the count
// follows the blocks.
void MdxIndex::flush()
{
    // Blocks first, then the page count that takes them into the file.
    for (uint32_t page : m_dirty) {
        const Block& b = m_cache.at(page);
        m_file.write(uint64_t(page) * kPageSize, b.data(), b.size());
    }
    m_dirty.clear();
    // Only the 4 bytes of the page count are written, not the whole header.
    if (m_pageCountDirty) {
        m_file.write(kMdxPageCountOffset, m_header.data() + kMdxPageCountOffset, 4);
        m_pageCountDirty = false;
    }
}

// Blocks are only appended at the end of the file; the tag's page total grows with them, and the
// header records it once the caller calls writePageCount().
uint32_t MdxIndex::allocateBlock(int tag)
{
    const uint32_t page = m_pageCount;
    m_pageCount += kPagesPerBlock;
    m_tags[std::size_t(tag)].pages += kPagesPerBlock;
    return page;
}

// Updates only the in-memory header; flush() writes it out.
void MdxIndex::writePageCount()
{
    putLe32(m_header.data() + kMdxPageCountOffset, m_pageCount);
    m_pageCountDirty = true;
}

namespace {

// Builds a tag's header block from scratch, zeroing everything these fields leave out.
std::vector<uint8_t> tagHeaderBlock(const Tag& tag)
{
    std::vector<uint8_t> b(kBlockSize, 0);
    putLe32(b.data() + kTagRootOffset, tag.rootPage);
    putLe32(b.data() + kTagPagesOffset, tag.pages);
    b[kTagFormatOffset] = tag.spec.format;
    b[kTagKeyTypeOffset] = uint8_t(tag.spec.keyType);
    putLe16(b.data() + kTagKeyLengthOffset, tag.spec.keyLength);
    putLe16(b.data() + kTagMaxKeysOffset, tag.maxKeys);
    putLe16(b.data() + kTagItemLengthOffset, tag.itemLength);
    b[kTagUnknown20Offset] = 0x02;
    // Primary takes precedence over unique; a tag that is neither stores 0.
    b[kTagUniqueOffset] = tag.spec.primary() ? kUniquePrimary : tag.spec.unique() ? kUniqueOnly : 0;
    // At most kTagExpressionSize - 1 bytes are copied, so the zeroed block always ends the
    // expression with a zero.
    std::memcpy(b.data() + kTagExpressionOffset, tag.spec.expression.data(),
                std::min(tag.spec.expression.size(), kTagExpressionSize - 1));
    b[kTagUnknown246Offset] = 0x01;
    return b;
}

}  // namespace

// Goes through the cache like a node, so it reaches the file on the next flush().
void MdxIndex::writeTagHeader(const Tag& tag)
{
    writeBlock(tag.headerPage, tagHeaderBlock(tag));
}

MdxIndex::Node MdxIndex::readNode(const Tag& tag, uint32_t page) const
{
    Node node(page, tag.itemLength, Node::Unfilled{});
    readNodeInto(tag, page, node);
    return node;
}

// Reuses the node's storage, which keeps room for one insert.
void MdxIndex::readNodeInto(const Tag& tag, uint32_t page, Node& node) const
{
    // block() has already checked the page range, so the fields read below lie inside the file.
    const Block& b = block(page);
    const uint32_t n = le32(b.data() + kNodeCountOffset);
    // Rejects a count whose n items plus the end pointer would run past the block, before the leaf
    // test reads at slot n.
    if (uint64_t(n) * tag.itemLength + kNodeItemsOffset + 4 > kBlockSize)
        damaged("tag " + tag.spec.name + ": node at page " + std::to_string(page) + " claims "
                + std::to_string(n) + " keys");
    const bool leaf = le32(b.data() + kNodeItemsOffset + n * tag.itemLength) == 0;
    // A leaf may hold up to leafCapacity() keys; an inner node is allowed one key beyond
    // innerCapacity().
    if (leaf ? int(n) > tag.leafCapacity() : int(n) > tag.innerCapacity() + 1)
        damaged("tag " + tag.spec.name + ": node at page " + std::to_string(page) + " holds too many keys");
    node.page = page;
    node.itemLength = tag.itemLength;
    node.n = int(n);
    node.leaf = leaf;
    // Room for n + 2 items: insertItem() can add one without reallocating, which matters for the
    // node descend() carries down.
    node.items.reserve(std::size_t(n + 2) * tag.itemLength);
    node.items.assign(std::size_t(n + 1) * tag.itemLength, 0);
    std::memcpy(node.items.data(), b.data() + kNodeItemsOffset,
                std::min(node.items.size(), kNodeSpace));
}

// Writes into the cached block in place: a node changed by every post costs no allocation.
void MdxIndex::writeNode(const Tag&, const Node& node)
{
    // A page not yet cached (a freshly allocated block) gets a new entry here, and resize() gives
    // it a full block.
    Block& b = m_cache[node.page];
    b.resize(kBlockSize);
    node.writeTo(b.data());
    markDirty(node.page);
}

// The first (last) entry under a page; +inf (-inf) for an empty subtree.
IndexEntry MdxIndex::subtreeEdge(const Tag& tag, uint32_t page, bool last) const
{
    // Goes down the first (or last) child at each level until it reaches a leaf, giving up after
    // kMaxDepth levels.
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const Node node = readNode(tag, page);
        if (node.leaf) {
            if (node.n == 0)
                return {last ? -HUGE_VAL : HUGE_VAL, 0};
            return node.entry(last ? node.n - 1 : 0);
        }
        // For the last edge this takes item n, the rightmost pointer, which has no key of its own.
        page = node.ptr(last ? node.n : 0);
    }
    damaged("tag " + tag.spec.name + " is deeper than " + std::to_string(kMaxDepth) + " levels");
}

// The child that holds `e`, or where it belongs. Children are bounded by the keys
// of their neighbours' items: child i holds keys in [key(i-1), key(i)].
int MdxIndex::chooseChild(const Tag& tag, const Node& node, const IndexEntry& e) const
{
    // Finds the first separator not below e's value; every child before it holds only smaller
    // values.
    int lo = 0;
    int hi = node.n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (node.value(mid) < e.value)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < node.n; ++i) {
        // Separators equal to e's value can have equal keys on either side, so the children's real
        // first and last entries, with record numbers, settle where e goes.
        if (node.value(i) > e.value)
            return i;
        // The bound equals the key: ties (or a bound left high by a removal) decide.
        if (!(subtreeEdge(tag, node.ptr(i), true) < e))
            return i;
        // e falls in the gap between child i's last entry and child i + 1's first, so child i
        // takes it. Example: separators 5, 5 with children ending at (5, 10) and starting at (5,
        // 30): e = (5, 20) stops at child 0.
        if (e < subtreeEdge(tag, node.ptr(i + 1), false))
            return i;
    }
    // Everything is below e: the rightmost child.
    return node.n;
}

std::vector<uint32_t> MdxIndex::find(int t, double value) const
{
    std::vector<uint32_t> out;
    const Tag& tag = m_tags[std::size_t(t)];
    // Collects every record number stored under value, in tree order.
    collect(tag, tag.rootPage, value, out, 0);
    return out;
}

void MdxIndex::collect(const Tag& tag, uint32_t page, double value, std::vector<uint32_t>& out, int depth) const
{
    // collect() recurses, so its depth check stands in for the loop bound used elsewhere.
    if (depth > kMaxDepth)
        damaged("tag " + tag.spec.name + " is deeper than " + std::to_string(kMaxDepth) + " levels");
    const Node node = readNode(tag, page);
    if (node.leaf) {
        // Starts at the first entry not below (value, 0) and stops at the first key holding
        // another value.
        for (int i = node.lowerBound({value, 0}); i < node.n && node.value(i) == value; ++i)
            out.push_back(node.ptr(i));
        return;
    }
    int i = 0;
    // Linear scan: the first child whose separator is not below value.
    while (i < node.n && node.value(i) < value)
        ++i;
    collect(tag, node.ptr(i), value, out, depth + 1);
    // Each separator equal to value means the next child may also hold entries of that value, so
    // those children are searched as well.
    while (i < node.n && node.value(i) == value) {
        ++i;
        collect(tag, node.ptr(i), value, out, depth + 1);
    }
}

bool MdxIndex::contains(int t, const IndexEntry& entry) const
{
    // A full find() of the value followed by a linear search for the record: cost grows with the
    // number of rows sharing the key.
    const auto recnos = find(t, entry.value);
    return std::find(recnos.begin(), recnos.end(), entry.recno) != recnos.end();
}

// The leaf where an entry belongs, and the way down to it as (page, child taken).
struct MdxIndex::Descent {
    Node leaf;
    // One slot per level: descend() stops after kMaxDepth + 1 steps, so the array cannot overflow.
    std::array<std::pair<uint32_t, int>, kMaxDepth + 1> path;
    std::size_t depth = 0;
};

MdxIndex::Descent MdxIndex::descend(const Tag& tag, const IndexEntry& e) const
{
    // The one Node is refilled level by level with readNodeInto(), reusing its buffer.
    Descent down{readNode(tag, tag.rootPage), {}, 0};
    while (!down.leaf.leaf) {
        if (down.depth > std::size_t(kMaxDepth))
            damaged("tag " + tag.spec.name + " is deeper than " + std::to_string(kMaxDepth) + " levels");
        const int i = chooseChild(tag, down.leaf, e);
        const uint32_t child = down.leaf.ptr(i);
        // Records the parent's page and the child taken; insert() and remove() climb back through
        // this path.
        down.path[down.depth++] = {down.leaf.page, i};
        readNodeInto(tag, child, down.leaf);
    }
    return down;
}

void MdxIndex::insert(int t, int64_t value, uint32_t recno)
{
    Tag& tag = m_tags[std::size_t(t)];
    // The key is built from the int64 value, but the ordering entry uses it as a double, matching
    // the decoded keys in the nodes.
    const NumericKey key = encodeNumericKey(value);
    const IndexEntry e{double(value), recno};
    // A parent is read again only when a split reaches it, from its block, which
    // nothing below has changed.
    Descent down = descend(tag, e);
    Node node = std::move(down.leaf);
    const auto& path = down.path;
    std::size_t depth = down.depth;
    // The position keeps the leaf in (value, record) order even among equal keys.
    const int p = node.lowerBound(e);
    node.insertItem(p, recno, key.data(), key.size());

    // Set once any block has been allocated, so that the page count and tag header are written
    // once at the end.
    bool grew = false;
    Node cur = std::move(node);
    for (;;) {
        // A node may go one over capacity after an insert; it is split only when it does.
        const int capacity = cur.leaf ? tag.leafCapacity() : tag.innerCapacity();
        if (cur.n <= capacity) {
            writeNode(tag, cur);
            break;
        }
        // Split: the lower half stays in place, the upper half goes to a new block.
        const int items = cur.leaf ? cur.n : cur.n + 1;
        // Items split between the two halves: a leaf's n keys, or all n + 1 pointer items of an
        // inner node. A leaf of 5 gives left 2 and right 3; an inner node of 5 keys (6 items)
        // gives two nodes of 3 items, each with n = 2.
        const int half = items / 2;
        Node left(cur.page, tag.itemLength);
        // The right half always lives in a newly appended block, while the left half keeps the old
        // page, which the parent already points to.
        Node right(allocateBlock(t), tag.itemLength);
        grew = true;
        left.leaf = right.leaf = cur.leaf;
        const auto begin = cur.items.begin();
        const auto len = std::ptrdiff_t(tag.itemLength);
        // Copies raw items; for a leaf the original end pointer is past items and not copied.
        left.items.assign(begin, begin + half * len);
        right.items.assign(begin + half * len, begin + items * len);
        // Each leaf half gets its own zero end pointer; in an inner half the last copied item
        // becomes its rightmost pointer.
        if (cur.leaf) {
            left.items.resize(left.items.size() + tag.itemLength, 0);
            right.items.resize(right.items.size() + tag.itemLength, 0);
            left.n = half;
            right.n = items - half;
        } else {
            // Of the half items in left, the last one is only the rightmost pointer, so n is one
            // lower.
            left.n = half - 1;
            right.n = items - half - 1;
        }
        // Left's upper bound: its last key in a leaf, or for an inner node the key still stored in
        // its last pointer item. It is copied out because left's storage is not kept after this
        // step.
        std::vector<uint8_t> leftKey(left.key(cur.leaf ? left.n - 1 : left.n), left.key(cur.leaf ? left.n - 1 : left.n) + tag.spec.keyLength);
        writeNode(tag, right);
        writeNode(tag, left);
        // The root itself split: a new inner root with two children is appended and takes over as
        // root.
        if (depth == 0) {
            Node root(allocateBlock(t), tag.itemLength);
            root.leaf = false;
            root.items.clear();
            root.n = -1;
            // The right child's bound is chosen in the same way as leftKey.
            const uint8_t* rightKey = right.key(cur.leaf ? right.n - 1 : right.n);
            root.insertItem(0, left.page, leftKey.data(), tag.spec.keyLength);
            root.insertItem(1, right.page, rightKey, tag.spec.keyLength);
            writeNode(tag, root);
            tag.rootPage = root.page;
            break;
        }
        // The parent is read fresh from its block; only the node being split carries the change.
        const auto [parentPage, i] = path[--depth];
        Node parent = readNode(tag, parentPage);
        // The old separator bounded the whole child before the split, so it now bounds the right
        // half.
        std::vector<uint8_t> oldKey(parent.key(i), parent.key(i) + tag.spec.keyLength);
        // Item i now points to the left half under left's new bound, and the right half is
        // inserted after it.
        putLe32(parent.item(i), left.page);
        std::memcpy(parent.item(i) + 4, leftKey.data(), leftKey.size());
        parent.insertItem(i + 1, right.page, oldKey.data(), oldKey.size());
        cur = std::move(parent);
    }
    // The tag header records the new root page and page total; the page count reaches the file
    // only with flush().
    if (grew) {
        writePageCount();
        writeTagHeader(tag);
    }
}

bool MdxIndex::remove(int t, double value, uint32_t recno)
{
    Tag& tag = m_tags[std::size_t(t)];
    const IndexEntry e{value, recno};
    // A parent is read again, from its block, which nothing below has changed,
    // only when a node empties.
    Descent down = descend(tag, e);
    Node node = std::move(down.leaf);
    const auto& path = down.path;
    std::size_t depth = down.depth;
    // Only an exact match of value and record number is removed; false when the entry is not
    // there, and nothing changes.
    const int p = node.lowerBound(e);
    if (p == node.n || !(node.entry(p) == e))
        return false;
    node.eraseItem(p);
    // A root leaf may become empty, but it stays in place.
    if (node.n > 0 || depth == 0) {
        writeNode(tag, node);
        return true;
    }
    // An empty leaf leaves the tree; so does an inner node that loses its last child.
    while (depth > 0) {
        // Removes the pointer to the child that emptied; the empty block stays in the file, and
        // only the pointer to it is dropped.
        const auto [parentPage, i] = path[--depth];
        Node parent = readNode(tag, parentPage);
        parent.eraseItem(i);
        // n = -1 means the parent had only that one child, so it leaves the tree in turn.
        if (parent.n >= 0) {
            writeNode(tag, parent);
            break;
        }
        // The block keeps its page number, so tag.rootPage stays valid.
        if (depth == 0) {  // the root lost every child: it becomes an empty leaf
            Node empty(parent.page, tag.itemLength);
            writeNode(tag, empty);
            break;
        }
    }
    // A root with a single child is replaced by that child; this collapses at most one level per
    // call.
    const Node root = readNode(tag, tag.rootPage);
    if (!root.leaf && root.n == 0) {
        tag.rootPage = root.ptr(0);
        writeTagHeader(tag);
    }
    return true;
}

std::vector<StoredEntry> MdxIndex::entries(int t) const
{
    const Tag& tag = m_tags[std::size_t(t)];
    std::vector<StoredEntry> out;
    // One flag per page: walk() uses these to reject a page reached twice, such as a loop or a
    // shared child.
    std::vector<bool> seen(m_pageCount, false);
    walk(tag, tag.rootPage, 0, out, seen, nullptr, nullptr);
    // walk() checks order within each node; this pass catches keys out of order across
    // neighbouring leaves.
    if (tag.spec.keyType == 'N') {
        for (std::size_t i = 1; i < out.size(); ++i) {
            const IndexEntry a{decodeNumericKey(reinterpret_cast<const uint8_t*>(out[i - 1].key.data())), out[i - 1].recno};
            const IndexEntry b{decodeNumericKey(reinterpret_cast<const uint8_t*>(out[i].key.data())), out[i].recno};
            if (b < a)
                damaged("tag " + tag.spec.name + ": keys out of order");
        }
    }
    return out;
}

void MdxIndex::walk(const Tag& tag, uint32_t page, int depth, std::vector<StoredEntry>& out,
                    std::vector<bool>& seen, const uint8_t* lower, const uint8_t* upper) const
{
    const std::string where = "tag " + tag.spec.name + ", page " + std::to_string(page);
    if (depth > kMaxDepth)
        damaged("tag " + tag.spec.name + " is deeper than " + std::to_string(kMaxDepth) + " levels");
    // Read before the seen check because readNode() rejects out-of-range pages, which keeps
    // seen[page] within the vector.
    const Node node = readNode(tag, page);
    if (seen[page])
        damaged(where + " is reached twice");
    seen[page] = true;
    const bool numeric = tag.spec.keyType == 'N';
    // Character keys are not decoded, so only numeric tags get range and order checks.
    const auto outside = [&](const uint8_t* key) {
        if (!numeric)
            return false;
        const double v = decodeNumericKey(key);
        return (lower && v < decodeNumericKey(lower)) || (upper && v > decodeNumericKey(upper));
    };
    // Every leaf key must lie between the separators on the path above it, which are inclusive on
    // both ends.
    if (node.leaf) {
        for (int i = 0; i < node.n; ++i) {
            if (outside(node.key(i)))
                damaged(where + ": key out of order");
            if (numeric && i > 0 && node.entry(i) < node.entry(i - 1))
                damaged(where + ": keys out of order");
            out.push_back({std::string(reinterpret_cast<const char*>(node.key(i)), tag.spec.keyLength),
                           node.ptr(i)});
        }
        return;
    }
    // Child i is bounded by separator i - 1 below and separator i above; the outer children
    // inherit this node's own bounds.
    for (int i = 0; i <= node.n; ++i) {
        if (i < node.n && (outside(node.key(i)) || (numeric && i > 0 && node.value(i) < node.value(i - 1))))
            damaged(where + ": separator keys out of order");
        walk(tag, node.ptr(i), depth + 1, out, seen, i > 0 ? node.key(i - 1) : lower,
             i < node.n ? node.key(i) : upper);
    }
}

// Builds a complete tag starting at firstPage: block 0 is the tag header, block 1 a spare left
// zero, then the leaves, then each inner level up to the root. Entries must already be sorted.
std::vector<MdxIndex::Block> MdxIndex::buildTree(const TagSpec& spec, const std::vector<IndexEntry>& entries,
                                                 uint32_t firstPage, Tag& tag)
{
    tag.spec = spec;
    tag.headerPage = firstPage;
    // Each node gets every slot that fits, so leafCapacity() equals maxKeys for a built tag.
    tag.itemLength = itemLengthFor(spec.keyLength);
    tag.maxKeys = uint16_t(kNodeSpace / tag.itemLength);
    // Splitting and separators need room for at least two keys per node.
    if (tag.leafCapacity() < 2 || tag.innerCapacity() < 2)
        throw Error("tag " + spec.name + ": key length " + std::to_string(spec.keyLength) + " leaves no room in a node");
    std::vector<Block> blocks(2, Block(kBlockSize, 0));  // the tag header and TDbf's spare block
    const auto nextPage = [&] { return firstPage + uint32_t(blocks.size()) * kPagesPerBlock; };

    struct Child {
        uint32_t page;
        NumericKey last;
    };
    std::vector<Child> level;
    const std::size_t leafCap = std::size_t(tag.leafCapacity());
    // At least one leaf, so an empty tag still gets an empty root leaf.
    const std::size_t leaves = std::max<std::size_t>(1, (entries.size() + leafCap - 1) / leafCap);
    std::size_t at = 0;
    for (std::size_t l = 0; l < leaves; ++l) {
        // Spreads entries evenly, putting the larger shares last: 10 entries with a capacity of 4
        // give 3 leaves of 3, 3 and 4.
        const std::size_t take = (entries.size() - at) / (leaves - l);
        Node node(nextPage(), tag.itemLength);
        node.items.clear();
        node.n = -1;
        NumericKey key{};
        for (std::size_t k = 0; k < take; ++k, ++at) {
            // Keys are encoded from the value converted to int64, so only integer values come back
            // unchanged.
            key = encodeNumericKey(int64_t(entries[at].value));
            node.insertItem(node.n + 1, entries[at].recno, key.data(), key.size());
        }
        // The zero end pointer that marks a leaf; its key bytes stay zero.
        node.insertItem(node.n + 1, 0, NumericKey{}.data(), key.size());
        // An empty leaf keeps the zero key as its bound.
        node.n = int(take);
        level.push_back({node.page, key});
        blocks.push_back(node.toBlock());
    }
    // Children per inner node: one more than the keys it can hold.
    const std::size_t fan = std::size_t(tag.innerCapacity()) + 1;
    while (level.size() > 1) {
        std::vector<Child> up;
        // Same even spreading as the leaves: 10 children with a fan of 4 give nodes of 3, 3 and 4
        // children.
        const std::size_t nodes = (level.size() + fan - 1) / fan;
        std::size_t c = 0;
        for (std::size_t k = 0; k < nodes; ++k) {
            // Each child goes in as a pointer item carrying that child's last key; the last item
            // becomes the rightmost pointer, which leaves n = take - 1.
            const std::size_t take = (level.size() - c) / (nodes - k);
            Node node(nextPage(), tag.itemLength);
            node.leaf = false;
            node.items.clear();
            node.n = -1;
            for (std::size_t j = 0; j < take; ++j, ++c)
                node.insertItem(node.n + 1, level[c].page, level[c].last.data(), level[c].last.size());
            // Each node's bound on the next level up is the last key of its last child.
            up.push_back({node.page, level[c - 1].last});
            blocks.push_back(node.toBlock());
        }
        level = std::move(up);
    }
    tag.rootPage = level.front().page;
    tag.pages = uint32_t(blocks.size()) * kPagesPerBlock;
    // Built last because the root page and page total are known only now.
    blocks[0] = tagHeaderBlock(tag);
    return blocks;
}

void MdxIndex::addTag(const TagSpec& spec, const std::vector<IndexEntry>& entries)
{
    if (m_tags.size() >= kMaxTags)
        throw Error(path().string() + ": the index holds the most tags it can (" + std::to_string(kMaxTags) + ")");
    // Writes out pending blocks and the page count before the tree is appended at m_pageCount and
    // before the header is rewritten.
    flush();
    Tag tag;
    // The tree is placed at the current end of the file, which the page count reached by flush()
    // describes.
    const std::vector<Block> blocks = buildTree(spec, entries, m_pageCount, tag);
    std::vector<uint8_t> image;
    image.reserve(blocks.size() * kBlockSize);
    for (const Block& b : blocks)
        image.insert(image.end(), b.begin(), b.end());
    // Tree first, then the header that makes the tag visible.
    m_file.write(uint64_t(m_pageCount) * kPageSize, image.data(), image.size());
    // The new blocks also go into the cache, so later reads see them without going back to the
    // file.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        m_cache[m_pageCount + uint32_t(i) * kPagesPerBlock] = blocks[i];
    m_pageCount += uint32_t(blocks.size()) * kPagesPerBlock;
    m_tags.push_back(tag);
    // The header rewrite also stores the grown page count, which makes the new tag visible.
    m_header = buildHeaderPages(m_tags);
    m_file.write(0, m_header.data(), m_header.size());
}

// Replaces every tag in one write, keeping only the file-level header fields; entries must hold
// one sorted list per spec, in the same order.
void MdxIndex::rewrite(const std::vector<TagSpec>& specs, const std::vector<std::vector<IndexEntry>>& entries)
{
    if (specs.size() > kMaxTags)
        throw Error(path().string() + ": too many tags (" + std::to_string(specs.size()) + ")");
    std::vector<Tag> tags;
    // The header pages come first in the image; their contents are filled in once every tag's
    // pages are known.
    std::vector<uint8_t> image(kHeaderPagesSize, 0);
    uint32_t page = kFirstTagPage;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        Tag tag;
        for (const Block& b : buildTree(specs[i], entries[i], page, tag))
            image.insert(image.end(), b.begin(), b.end());
        // The next tag begins right after everything built so far.
        page = uint32_t(image.size() / kPageSize);
        tags.push_back(tag);
    }
    m_pageCount = page;
    const std::vector<uint8_t> header = buildHeaderPages(tags);
    std::memcpy(image.data(), header.data(), header.size());
    // Every cached or pending block refers to the old layout, so everything is dropped before the
    // new image is written.
    m_cache.clear();
    m_dirty.clear();
    m_pageCountDirty = false;
    m_file.write(0, image.data(), image.size());
    // Cuts off whatever the old file held beyond the new image, so the size matches the page
    // count.
    m_file.truncate(image.size());
    m_tags = std::move(tags);
    m_header = header;
}

}  // namespace dbf
