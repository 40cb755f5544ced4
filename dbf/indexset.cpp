/*
 * Keeps the tags of a table's production index in step with its rows and answers key lookups from
 * them. After bind() and open(), mapTags() records for each tag the integer field it indexes, that
 * field's offset in the row bytes and whether it is primary. Writes call checkUnique() before
 * applyKeyChanges(). Lookups go through find(), which checks every hit against the rows and
 * returns std::nullopt when the tag cannot be believed. rewrite() and addTag() change the tag list
 * and then rerun mapTags(); m_trusted gates tagOn() and prepareTag().
 */
#include "indexset.h"

#include "numerickey.h"

#include <algorithm>

namespace dbf {

using namespace format;

// Must run before open(). The .mdx sits beside the .dbf with the same stem, e.g.
// "/data/orders.dbf" gives "/data/orders.mdx". `offsets` gives each field's byte offset in a row
// and must line up with `fields`.
void IndexSet::bind(FileSystem& files, const std::filesystem::path& dbfPath, const std::vector<FieldDef>& fields,
                    const std::vector<int>& offsets)
{
    m_files = &files;
    m_dbfPath = dbfPath;
    m_mdxPath = dbfPath;
    m_mdxPath.replace_extension(".mdx");
    m_fields = fields;
    m_offsets = offsets;
}

// Every message is prefixed with the .dbf's path, so a report names the table rather than its
// index file.
void IndexSet::fail(const std::string& what) const
{
    throw Error(m_dbfPath.string() + ": " + what);
}

// A damaged .mdx does not make the open fail. Its message is kept in m_fault, m_mdx is left
// unassigned, and salvageSpecs() supplies the tag list so the caller can rebuild.
std::vector<TagSpec> IndexSet::open(File::Access access)
{
    try {
        m_mdx = MdxIndex::open(*m_files, m_mdxPath, access);
    } catch (const IndexDamaged& e) {
        m_fault = e.what();
        return salvageSpecs();
    }
    mapTags();
    return specs();
}

const std::vector<Tag>& IndexSet::tags() const
{
    // A static empty list lets a reference be returned while no .mdx is open.
    static const std::vector<Tag> kNone;
    return m_mdx ? m_mdx->tags() : kNone;
}

std::vector<TagSpec> IndexSet::specs() const
{
    std::vector<TagSpec> out;
    for (const Tag& tag : tags())
        out.push_back(tag.spec);
    return out;
}

// A tag can be kept by this code only if it has ascending numeric keys on an Integer or
// AutoIncrement field whose name equals the expression. Otherwise it gets -1.
int IndexSet::maintainableField(const TagSpec& spec) const
{
    if (spec.keyType != 'N' || spec.descending())
        return -1;
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name == spec.expression
            && (m_fields[i].type == FieldType::Integer || m_fields[i].type == FieldType::AutoIncrement))
            return int(i);
    return -1;
}

// Fills three vectors that run parallel to tags(), one slot per tag. Any change to the tag list
// leaves them stale until this runs again.
void IndexSet::mapTags()
{
    m_tagField.clear();
    m_tagOffset.clear();
    m_tagPrimary.clear();
    for (const Tag& tag : tags()) {
        const int field = maintainableField(tag.spec);
        m_tagField.push_back(field);
        m_tagOffset.push_back(field >= 0 ? m_offsets[std::size_t(field)] : -1);
        m_tagPrimary.push_back(tag.spec.primary());
    }
}

// Returns the first tag that mapTags() gave no field, or null when every tag is kept.
const Tag* IndexSet::firstUnmaintained() const
{
    for (std::size_t t = 0; t < m_tagField.size(); ++t)
        if (m_tagField[t] < 0)
            return &m_mdx->tags()[t];
    return nullptr;
}

// Returns -1 when there is no .mdx or the tags are not trusted, so callers scan the rows instead.
int IndexSet::tagOn(const std::string& expression) const
{
    if (!m_mdx || !m_trusted)
        return -1;
    for (std::size_t i = 0; i < m_mdx->tags().size(); ++i)
        if (m_mdx->tags()[i].spec.expression == expression && maintained(int(i)))
            return int(i);
    return -1;
}

// The |= visits every tag rather than stopping at the first difference.
bool IndexSet::keysDiffer(const uint8_t* before, const uint8_t* after) const
{
    bool differ = false;
    for (std::size_t tg = 0; tg < m_tagField.size(); ++tg)
        differ |= keyOf(int(tg), before) != keyOf(int(tg), after);
    return differ;
}

// Only the keys a row should have are looked for. An entry the tag holds in excess is not detected
// here.
bool IndexSet::holdsKeysOf(uint32_t recno, const uint8_t* rec) const
{
    for (std::size_t tg = 0; tg < m_tagField.size(); ++tg)
        if (maintained(int(tg)))
            if (const auto key = keyOf(int(tg), rec); key && !m_mdx->contains(int(tg), {double(*key), recno}))
                return false;
    return true;
}

// Builds a tag's entries from the rows. Primary tags skip deleted rows. The result is sorted by
// IndexEntry's ordering, as rewrite and addTag receive it.
std::vector<IndexEntry> IndexSet::entriesFromRows(const TagSpec& spec, int field) const
{
    const uint32_t count = m_rows.rowCount();
    const int offset = m_offsets[std::size_t(field)];
    std::vector<IndexEntry> out;
    out.reserve(count);
    for (uint32_t r = 1; r <= count; ++r) {
        const uint8_t* rec = m_rows.rowBytes(r);
        if (spec.primary() && rec[0] == kDeletedFlag)
            continue;
        // A never-set integer is indexed as 0.
        out.push_back({double(codec::readInteger(rec + offset).value_or(0)), r});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Fails at the first tag that cannot be built, so no tag is rebuilt when any one of them cannot
// be.
std::vector<std::vector<IndexEntry>> IndexSet::entriesFor(const std::vector<TagSpec>& specs) const
{
    std::vector<std::vector<IndexEntry>> entries;
    for (const TagSpec& s : specs) {
        const int field = maintainableField(s);
        if (field < 0)
            fail("tag " + s.name + " (" + s.expression + ") cannot be built by this program: "
                 + (s.keyType != 'N' ? "its keys are of type " + std::string(1, s.keyType)
                                           + ", and only numeric keys (N) of an integer field are built here"
                    : s.descending() ? std::string("it is in descending order")
                                     : std::string("its expression is not an integer field")));
        entries.push_back(entriesFromRows(s, field));
    }
    return entries;
}

// If there was no .mdx, one is created, named after the .dbf's stem. A successful rewrite makes
// the index trusted again and clears the recorded fault.
void IndexSet::rewrite(const std::vector<TagSpec>& specs, const std::vector<std::vector<IndexEntry>>& entries)
{
    if (!m_mdx)
        m_mdx = MdxIndex::create(*m_files, m_mdxPath, m_dbfPath.stem().string());
    m_mdx->rewrite(specs, entries);
    mapTags();
    m_trusted = true;
    m_fault.clear();
}

TagSpec IndexSet::specOf(const IndexDef& def)
{
    TagSpec spec;
    spec.name = upperCase(def.name);
    spec.expression = upperCase(def.expression);
    // A primary tag is always also unique, so IndexDef{primary=true, unique=false} gets both
    // format bits.
    spec.format = def.primary ? uint8_t(kFormatPrimary | kFormatUnique) : def.unique ? kFormatUnique : 0;
    return spec;
}

// The checks run in this order: name length, integer field, name not taken, index trusted, and
// only then are rows read.
std::pair<TagSpec, std::vector<IndexEntry>> IndexSet::prepareTag(const IndexDef& def) const
{
    TagSpec spec = specOf(def);
    if (spec.name.empty() || spec.name.size() > kMaxTagNameLength)
        fail("index name \"" + def.name + "\" must have 1 to 27 characters");
    const int field = maintainableField(spec);
    if (field < 0)
        fail("index " + spec.name + ": " + def.expression + " is not an integer field of the table");
    if (m_mdx && m_mdx->findTag(spec.name) >= 0)
        fail("index " + spec.name + " already exists");
    if (m_mdx && !m_trusted)
        fail("the production index disagrees with the rows and could not be rebuilt");
    std::vector<IndexEntry> entries = entriesFromRows(spec, field);
    // Duplicates sit next to each other after sorting. With IDs 5, null, 5 in rows 1 to 3, the
    // entries are (0,2), (5,1), (5,3), and i=2 fails with "ID 5 occurs twice". Two null rows would
    // clash the same way on 0.
    if (spec.unique())
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].value == entries[i - 1].value)
                fail("index " + spec.name + " is unique but " + spec.expression + " "
                     + std::to_string(int64_t(entries[i].value)) + " occurs twice");
    return {std::move(spec), std::move(entries)};
}

void IndexSet::addTag(const TagSpec& spec, const std::vector<IndexEntry>& entries)
{
    if (!m_mdx)
        m_mdx = MdxIndex::create(*m_files, m_mdxPath, m_dbfPath.stem().string());
    m_mdx->addTag(spec, entries);
    mapTags();
}

// Returns the first field that a unique key needs but the row leaves null: the AutoIncrement field
// first, then fields of kept unique tags in tag order. Returns -1 when there is none.
int IndexSet::blankUniqueField(const uint8_t* rec, int autoIncField) const
{
    if (autoIncField >= 0 && !codec::readInteger(rec + m_offsets[std::size_t(autoIncField)]))
        return autoIncField;
    for (std::size_t tg = 0; tg < m_tagField.size(); ++tg)
        if (m_tagField[tg] >= 0 && m_mdx->tags()[tg].spec.unique() && !codec::readInteger(rec + m_tagOffset[tg]))
            return m_tagField[tg];
    return -1;
}

// `before` is null for a new row. On an update, a key that keeps its value is not checked again.
// Hits on `recno` itself are ignored so a row never clashes with its own entry.
void IndexSet::checkUnique(uint32_t recno, const uint8_t* before, const uint8_t* after, int autoIncField) const
{
    for (std::size_t tg = 0; tg < m_tagField.size(); ++tg) {
        const TagSpec& spec = m_mdx->tags()[tg].spec;
        // A new row's autoincrement value is above every Id present.
        if (!spec.unique() || (!before && m_tagField[tg] == autoIncField))
            continue;
        const auto newKey = keyOf(int(tg), after);
        if (!newKey || (before && keyOf(int(tg), before) == newKey))
            continue;
        for (uint32_t other : m_mdx->find(int(tg), double(*newKey)))
            if (other != recno)
                fail("key violation: " + spec.expression + " " + std::to_string(*newKey)
                     + " is already in unique tag " + spec.name);
    }
}

// For each tag, the old key is removed before the new one is inserted. A missing old key means the
// tag is stale, and IndexDamaged is thrown rather than inserting over it.
void IndexSet::applyKeyChanges(uint32_t recno, const uint8_t* before, const uint8_t* after)
{
    for (std::size_t tg = 0; tg < m_tagField.size(); ++tg) {
        const auto oldKey = before ? keyOf(int(tg), before) : std::nullopt;
        const auto newKey = keyOf(int(tg), after);
        if (oldKey == newKey)
            continue;
        if (oldKey && !m_mdx->remove(int(tg), double(*oldKey), recno))
            throw IndexDamaged(m_mdxPath.string() + ": tag " + m_mdx->tags()[tg].spec.name + " does not hold key "
                               + std::to_string(*oldKey) + " of record " + std::to_string(recno));
        if (newKey)
            m_mdx->insert(int(tg), *newKey, recno);
    }
}

// std::nullopt means "do not believe this tag": it is damaged, or a hit points past the rows, or a
// hit has the wrong value, or a hit is a deleted row in a primary tag. The caller then falls back
// to scanning.
std::optional<std::vector<uint32_t>> IndexSet::find(int tag, int32_t key) const
{
    const int offset = m_tagOffset[std::size_t(tag)];
    std::vector<uint32_t> found;
    try {
        found = m_mdx->find(tag, double(key));
    } catch (const IndexDamaged&) {
        return std::nullopt;
    }
    const uint32_t count = m_rows.rowCount();
    std::vector<uint32_t> rows;
    for (uint32_t r : found) {
        if (r < 1 || r > count)
            return std::nullopt;
        const uint8_t* rec = m_rows.rowBytes(r);
        const auto value = codec::readInteger(rec + offset);
        // value_or(0) accepts a never-set row when the key is 0, because the tag indexes nulls as
        // 0.
        if (value.value_or(0) != key || (rec[0] == kDeletedFlag && m_tagPrimary[std::size_t(tag)]))
            return std::nullopt;
        // Such a null row and deleted rows in non-primary tags are still left out of the result.
        if (rec[0] != kDeletedFlag && value == key)
            rows.push_back(r);
    }
    // "Not there" is checked against the rows: a stale index must not hide a row.
    if (rows.empty() && !scan(m_tagField[std::size_t(tag)], key).empty())
        return std::nullopt;
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Gives the tag's hits unchecked against the rows, and std::nullopt only when reading the tag
// fails.
std::optional<std::vector<uint32_t>> IndexSet::indexedRows(int tag, int32_t key) const
{
    try {
        return m_mdx->find(tag, double(key));
    } catch (const IndexDamaged&) {
        return std::nullopt;
    }
}

// Looks through the rows without the index, in record order, taking live rows only. A never-set
// value matches no key.
std::vector<uint32_t> IndexSet::scan(int field, int32_t key) const
{
    const int offset = m_offsets[std::size_t(field)];
    const uint32_t count = m_rows.rowCount();
    std::vector<uint32_t> rows;
    for (uint32_t r = 1; r <= count; ++r) {
        const uint8_t* rec = m_rows.rowBytes(r);
        if (rec[0] != kDeletedFlag && codec::readInteger(rec + offset) == key)
            rows.push_back(r);
    }
    return rows;
}

// Adds one problem line per fault to `result`. It sets indexDisagrees for faults that a rebuild
// mends and duplicateKeys for shared keys in a unique tag. Without an .mdx nothing is checked.
void IndexSet::check(CheckResult& result) const
{
    if (!m_mdx)
        return;
    const auto problem = [&](const std::string& what) {
        result.problems.push_back(m_dbfPath.string() + ": " + what);
        result.ok = false;
    };
    const uint32_t count = m_rows.rowCount();
    for (std::size_t tg = 0; tg < m_mdx->tags().size(); ++tg) {
        const Tag& tag = m_mdx->tags()[tg];
        std::vector<StoredEntry> stored;
        try {
            stored = m_mdx->entries(int(tg));
        } catch (const Error& e) {
            problem(std::string("tag ") + tag.spec.name + ": " + e.what());
            result.indexDisagrees = true;
            continue;
        }
        const int field = m_tagField[tg];
        if (field < 0) {
            // A tag this engine does not keep (character keys in an unknown collation,
            // descending order): check that it holds the right key for every row.
            int f = -1;
            // The loop does not break, so if several fields share the name the last one is used.
            for (std::size_t i = 0; i < m_fields.size(); ++i)
                if (m_fields[i].name == tag.spec.expression)
                    f = int(i);
            if (f < 0)
                continue;
            const bool numeric = tag.spec.keyType == 'N';
            const int offset = m_offsets[std::size_t(f)];
            const std::size_t width = std::size_t(m_fields[std::size_t(f)].length);
            const auto keyText = [&](const uint8_t* rec) {
                if (numeric)
                    return std::to_string(int64_t(codec::readInteger(rec + offset).value_or(0)));
                return std::string(reinterpret_cast<const char*>(rec + offset), width);
            };
            std::vector<std::pair<uint32_t, std::string>> have;
            std::vector<std::pair<uint32_t, std::string>> want;
            for (const StoredEntry& s : stored) {
                const auto* key = reinterpret_cast<const uint8_t*>(s.key.data());
                // Stored character keys are cut to the field width so they compare with the raw
                // field bytes.
                have.emplace_back(s.recno, numeric ? std::to_string(int64_t(decodeNumericKey(key)))
                                                   : s.key.substr(0, width));
            }
            for (uint32_t r = 1; r <= count; ++r) {
                const uint8_t* rec = m_rows.rowBytes(r);
                if (!(tag.spec.primary() && rec[0] == kDeletedFlag))
                    want.emplace_back(r, keyText(rec));
            }
            // Only `have` needs sorting: `want` is built in record order, and each row appears in
            // it once.
            std::sort(have.begin(), have.end());
            if (have != want) {
                problem("tag " + tag.spec.name + " disagrees with the rows");
                result.indexDisagrees = true;
            }
            continue;
        }
        // For kept tags the comparison is entry by entry against the rebuilt list, with each
        // stored key decoded back to a number.
        const std::vector<IndexEntry> want = entriesFromRows(tag.spec, field);
        if (tag.spec.unique()) {
            // Rows sharing a key: the tag cannot tell them apart, and no rebuild mends that.
            for (std::size_t i = 0; i < want.size();) {
                std::size_t j = i + 1;
                while (j < want.size() && want[j].value == want[i].value)
                    ++j;
                if (j - i > 1) {
                    std::string rows;
                    for (std::size_t k = i; k < j; ++k)
                        rows += (k == i ? "" : k + 1 == j ? " and " : ", ") + std::to_string(want[k].recno);
                    problem("tag " + tag.spec.name + " is unique but " + tag.spec.expression + " "
                            + std::to_string(int64_t(want[i].value)) + " occurs in rows " + rows);
                    result.duplicateKeys = true;
                }
                i = j;
            }
        }
        // A difference in count fails at once, before any entry is decoded.
        bool same = want.size() == stored.size();
        for (std::size_t i = 0; same && i < want.size(); ++i) {
            const IndexEntry have{decodeNumericKey(reinterpret_cast<const uint8_t*>(stored[i].key.data())),
                                  stored[i].recno};
            same = have == want[i];
        }
        if (!same) {
            problem("tag " + tag.spec.name + " holds " + std::to_string(stored.size()) + " keys that disagree with the "
                    + std::to_string(want.size()) + " rows it should index");
            result.indexDisagrees = true;
        }
    }
}

// Writes the index changes held in memory. Nothing happens while no .mdx is open.
void IndexSet::flush()
{
    if (m_mdx)
        m_mdx->flush();
}

// Passed to the .mdx, and only when one is open.
void IndexSet::sync()
{
    if (m_mdx)
        m_mdx->sync();
}

}  // namespace dbf
