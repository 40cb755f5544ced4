/*
 * Keeps a table in a .dbf file together with its .mdx production index. It creates and opens
 * tables, reads fields from stored record bytes or from a Row buffer, and appends, updates and
 * deletes rows while keeping the index in step. Each change writes the record, then the header,
 * then the index, and sets the shared failed flag while it runs, so a throw part-way leaves the
 * flag set and addIndex(), rebuildIndexes() and flush() then refuse. Key lookups check what the
 * index returns against the rows, rebuild the index once when they disagree, and scan the rows
 * when it cannot be trusted. check() reports how the header, counter and tags differ from the rows
 * without changing them.
 */
#include "dbftable.h"

#include "numerickey.h"
#include "tableimpl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace dbf {

using namespace format;

namespace {

// Case-insensitive, so Name and NAME match; the length test skips upper-casing names that cannot
// match.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && upperCase(a) == upperCase(b);
}

// Blanks around the digits are dropped, and a leading '+' is removed because from_chars does not
// take one. All blanks means null. Trailing text or a value outside int32 throws: " +42 " gives
// 42, while "4x" and "2147483648" throw.
std::optional<int32_t> parseInteger(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    if (text.front() == '+')
        text.remove_prefix(1);
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        throw Error("\"" + std::string(text) + "\" is not an integer");
    return v;
}

}  // namespace

// Integer fields are read as binary and given back as decimal text; character fields are decoded
// from the table's code page. A null field of either kind gives nothing.
std::optional<std::string> Table::Impl::fieldText(const uint8_t* rec, int field) const
{
    const FieldDef& f = fields[std::size_t(field)];
    const uint8_t* p = rec + offsets[std::size_t(field)];
    if (f.type != FieldType::Character) {
        const auto v = codec::readInteger(p);
        return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
    }
    const auto bytes = codec::readText(p, f.length);
    return bytes ? std::optional<std::string>(codePage.decode(*bytes)) : std::nullopt;
}

// A character field's text is parsed as an integer, and a parse error becomes a failure of the
// table that names the field.
std::optional<int32_t> Table::Impl::fieldInteger(const uint8_t* rec, int field) const
{
    const FieldDef& f = fields[std::size_t(field)];
    const uint8_t* p = rec + offsets[std::size_t(field)];
    if (f.type == FieldType::Character) {
        const auto bytes = codec::readText(p, f.length);
        try {
            return bytes ? parseInteger(*bytes) : std::nullopt;
        } catch (const Error& e) {
            fail("field " + f.name + ": " + e.what());
        }
    }
    return codec::readInteger(p);
}

// ---------------------------------------------------------------------------

Table::Table() : m(std::make_unique<Impl>()) {}

// Only a table fully opened for writing, with a loaded header, is flushed; a table whose open
// threw never had opened set.
Table::~Table()
{
    // A table whose open or last write failed part-way keeps its in-progress mark:
    // the next open then rebuilds the index instead of trusting a half-written one.
    if (m->opened && !m->readOnly && m->file.isOpen() && !m->header.empty()) {
        try {
            // Close is a sync point. After a failed write the rows still go to the
            // disk, but the mark stays set.
            if (!m->failed)
                m->flushIndex();
            m->file.sync();
        } catch (...) {
            // A destructor must not throw. Left set, the mark only makes the next
            // open rebuild the index.
        }
    }
}

namespace {

// Record length starts at 1 for the flag byte that leads every record. For example, a 10-wide
// character field and an integer field give 1 + 10 + 4 = 15. The header holds the fixed part, one
// descriptor per field and a terminator byte.
std::vector<uint8_t> newHeader(const std::vector<FieldDef>& fields)
{
    const std::size_t headerLength = kHeaderSize + kDescriptorSize * fields.size() + 1;
    std::vector<uint8_t> h(headerLength, 0);
    int recordLength = 1;
    for (const FieldDef& f : fields)
        recordLength += f.length;
    h[0] = kVersionLevel7;
    const auto date = detail::today();
    std::memcpy(h.data() + kDateOffset, date.data(), 3);
    putLe16(h.data() + kHeaderLengthOffset, uint16_t(headerLength));
    putLe16(h.data() + kRecordLengthOffset, uint16_t(recordLength));
    // Marks the table as having a production index; create() makes the .mdx file beside it.
    h[kMdxFlagOffset] = 1;
    std::memcpy(h.data() + kLanguageDriverOffset, kDefaultLanguageDriver, std::strlen(kDefaultLanguageDriver));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        uint8_t* d = h.data() + kHeaderSize + kDescriptorSize * i;
        // Names are copied without a terminator. The zero-filled buffer pads them, and create()
        // keeps each name shorter than the name slot.
        std::memcpy(d, fields[i].name.data(), fields[i].name.size());
        d[kFieldTypeOffset] = uint8_t(fields[i].type);
        d[kFieldLengthOffset] = uint8_t(fields[i].length);
    }
    h[headerLength - 1] = kHeaderTerminator;
    return h;
}

}  // namespace

// Fields are checked and normalised before any file is touched, so a bad definition leaves nothing
// on the disk. Names are upper-cased first, so "id" and "ID" count as the same field. The table
// file and an empty index are written and synced, then the folder is synced, and the result is the
// table opened exclusively.
std::unique_ptr<Table> Table::create(const std::filesystem::path& dbfPath, const std::vector<FieldDef>& given)
{
    // Throws, so each failed check below ends create().
    const auto fail = [&](const std::string& what) { throw Error(dbfPath.string() + ": " + what); };
    if (given.empty())
        fail("a table needs at least one field");
    std::vector<FieldDef> fields;
    int recordLength = 1;
    int autoIncs = 0;
    for (const FieldDef& g : given) {
        FieldDef f = g;
        f.name = upperCase(g.name);
        if (f.name.empty() || f.name.size() >= kFieldNameSize)
            fail("field name \"" + g.name + "\" must have 1 to 31 characters");
        for (const FieldDef& other : fields)
            if (other.name == f.name)
                fail("field " + f.name + " is defined twice");
        switch (f.type) {
        case FieldType::Character:
            if (f.length < 1 || f.length > kMaxCharacterLength)
                fail("character field " + f.name + " must be 1 to 255 wide");
            break;
        // Counted so that at most one is allowed; otherwise it is handled like an integer field.
        case FieldType::AutoIncrement:
            ++autoIncs;
            [[fallthrough]];
        case FieldType::Integer:
            // A length of 0 asks for the default, and the stored length is always kIntegerLength.
            if (f.length != 0 && f.length != kIntegerLength)
                fail("integer field " + f.name + " is 4 bytes wide");
            f.length = kIntegerLength;
            break;
        default:
            fail("field " + f.name + " has an unknown type");
        }
        recordLength += f.length;
        fields.push_back(f);
    }
    if (autoIncs > 1)
        fail("a table can have only one autoincrement field");
    // Both lengths are kept as 16-bit values in the header.
    if (recordLength > 0xFFFF || kHeaderSize + kDescriptorSize * fields.size() + 1 > 0xFFFF)
        fail("too many fields");
    if (File::exists(dbfPath))
        fail("the table already exists");

    std::vector<uint8_t> bytes = newHeader(fields);
    {
        File file = File::open(dbfPath, File::Access::Exclusive, true);
        // The header is followed directly by the end-of-file mark, which gives a table with no
        // records.
        bytes.push_back(kEndOfFile);
        file.write(0, bytes.data(), bytes.size());
        file.sync();
    }
    std::filesystem::path mdxPath = dbfPath;
    mdxPath.replace_extension(".mdx");
    {
        MdxIndex mdx = MdxIndex::create(mdxPath, dbfPath.stem().string());
        mdx.sync();
    }
    // A new table is there after a power cut once its folder entries are on the disk.
    File::syncFolder(dbfPath.parent_path());
    auto table = open(dbfPath, OpenMode::Exclusive);
    // A new table has no rows, so its autoincrement counter needs no check against them.
    table->m->counterChecked = true;
    return table;
}

std::unique_ptr<Table> Table::open(const std::filesystem::path& dbfPath, OpenMode mode,
                                   const std::vector<IndexDef>& declared, OpenReport* report)
{
    std::unique_ptr<Table> table(new Table());
    OpenReport localReport;
    // The report is reset even when the caller passes one in.
    OpenReport& rep = report ? *report : localReport;
    rep = OpenReport{};
    table->m->open(dbfPath, mode, declared, rep);
    // Set only once the open has succeeded; the destructor flushes only tables that have it.
    table->m->opened = true;
    return table;
}

// Every tag's entries are computed from the rows before any file changes, so a tag that cannot be
// built fails with the index untouched. Only when the new index is complete are the trust flags,
// the recorded fault and the in-progress mark cleared and failed restored to its earlier value.
void Table::Impl::rebuild(std::vector<TagSpec> specs)
{
    if (readOnly)
        fail("the table is open read-only; its index cannot be rebuilt");
    // Until the new index is complete a failure must leave the mark set.
    const bool wasFailed = failed;
    failed = true;
    std::vector<std::vector<IndexEntry>> entries;
    for (const TagSpec& s : specs) {
        const int field = maintainableField(s);
        if (field < 0)
            fail("tag " + s.name + " (" + s.expression + ") cannot be built by this program");
        entries.push_back(entriesFromRows(s, field));
    }
    checkCounter();
    // The header's index flag is set only when there are tags to build.
    if (!specs.empty())
        header[kMdxFlagOffset] = 1;
    writeHeader(true);
    // With no index file open, an empty one is created to take the tags.
    if (!mdx) {
        mdx = MdxIndex::create(mdxPath, path.stem().string());
    }
    mdx->rewrite(specs, entries);
    mapTags();
    indexTrusted = true;
    interruptedAtOpen = false;
    mdxFault.clear();
    clearInProgress();
    failed = wasFailed;
}

// ---------------------------------------------------------------------------

const std::filesystem::path& Table::path() const { return m->path; }
bool Table::readOnly() const { return m->readOnly; }
const std::vector<FieldDef>& Table::fields() const { return m->fields; }
uint32_t Table::recordCount() const { return m->recordCount; }
int Table::recordLength() const { return m->recordLength; }

// The first field whose name matches ignoring case, or -1.
int Table::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m->fields.size(); ++i)
        if (sameName(m->fields[i].name, name))
            return int(i);
    return -1;
}

std::string Table::languageDriver() const
{
    return m->languageDriver();
}

int Table::fieldOffset(int field) const
{
    m->checkField(field);
    return m->offsets[std::size_t(field)];
}

bool Table::isDeleted(uint32_t recno) const
{
    return m->record(recno)[0] == kDeletedFlag;
}

// Checks the record number and loads the table's data before handing out a pointer into it.
const uint8_t* Table::recordBytes(uint32_t recno) const
{
    m->checkRecno(recno);
    m->loadData();
    return m->loadedRecord(recno);
}

std::optional<std::string> Table::text(uint32_t recno, int field) const
{
    m->checkField(field);
    return m->fieldText(m->record(recno), field);
}

std::optional<int32_t> Table::integer(uint32_t recno, int field) const
{
    m->checkField(field);
    return m->fieldInteger(m->record(recno), field);
}

std::string Table::encode(std::string_view utf8) const { return m->codePage.encode(utf8); }
std::string Table::decode(std::string_view bytes) const { return m->codePage.decode(bytes); }

// ---------------------------------------------------------------------------
// Rows

Table::Row::Row(const Table& table) : m_table(&table), m_bytes(std::size_t(table.m->recordLength), kBlank)
{
    // Character fields start as blanks; integer fields start as zero bytes instead.
    for (std::size_t i = 0; i < table.m->fields.size(); ++i)
        if (table.m->fields[i].type != FieldType::Character)
            std::memset(m_bytes.data() + table.m->offsets[i], 0, kIntegerLength);
}

// For an integer field the text is parsed: blank text stores null, and text that is not a whole
// number fails with the field's name.
void Table::Row::setText(int field, std::string_view utf8)
{
    const Impl& t = *m_table->m;
    t.checkField(field);
    const FieldDef& f = t.fields[std::size_t(field)];
    if (f.type != FieldType::Character) {
        try {
            setInteger(field, parseInteger(utf8));
        } catch (const Error& e) {
            t.fail("field " + f.name + ": " + e.what());
        }
        return;
    }
    uint8_t* p = m_bytes.data() + t.offsets[std::size_t(field)];
    // Plain ASCII is the same in every code page: no conversion needed.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return uint8_t(c) < 0x80; }))
        codec::writeText(p, f.length, utf8);
    else
        codec::writeText(p, f.length, t.codePage.encode(utf8));
}

// A character field takes the decimal text, or blanks for null. An integer field refuses the one
// value whose bytes mean null.
void Table::Row::setInteger(int field, std::optional<int32_t> value)
{
    const Impl& t = *m_table->m;
    t.checkField(field);
    const FieldDef& f = t.fields[std::size_t(field)];
    if (f.type == FieldType::Character) {
        codec::writeText(m_bytes.data() + t.offsets[std::size_t(field)], f.length,
                         value ? std::to_string(*value) : std::string());
        return;
    }
    if (value == codec::kUnstorableInteger)
        t.fail("field " + f.name + ": -2147483648 cannot be stored (its bytes mean null)");
    codec::writeInteger(m_bytes.data() + t.offsets[std::size_t(field)], value);
}

void Table::Row::setNull(int field)
{
    setInteger(field, std::nullopt);
}

std::optional<std::string> Table::Row::text(int field) const
{
    const Impl& t = *m_table->m;
    t.checkField(field);
    return t.fieldText(m_bytes.data(), field);
}

std::optional<int32_t> Table::Row::integer(int field) const
{
    const Impl& t = *m_table->m;
    t.checkField(field);
    return t.fieldInteger(m_bytes.data(), field);
}

Table::Row Table::row(uint32_t recno) const
{
    // The stored bytes, flag byte included, are copied over a blank row; edits to the Row change
    // only its own bytes.
    Row r(*this);
    const uint8_t* rec = m->record(recno);
    std::memcpy(r.m_bytes.data(), rec, r.m_bytes.size());
    return r;
}

Table::Row Table::blankRow() const
{
    return Row(*this);
}

// ---------------------------------------------------------------------------
// Changes: record, then header, then index; the in-progress mark brackets any
// change that touches the index, so an open after a crash knows to rebuild it.

void Table::Impl::checkUnique(uint32_t recno, const uint8_t* before, const uint8_t* after)
{
    // With no index there are no unique tags to check.
    if (!mdx)
        return;
    try {
        checkUniqueIn(recno, before, after);
    } catch (const IndexDamaged&) {
        // A damaged index is rebuilt from the rows and the check is made once more; damage found a
        // second time propagates.
        rebuildAll();
        checkUniqueIn(recno, before, after);
    }
}

void Table::Impl::checkUniqueIn(uint32_t recno, const uint8_t* before, const uint8_t* after) const
{
    // Tags line up by position with tagField.
    for (std::size_t tg = 0; tg < tagField.size(); ++tg) {
        const TagSpec& spec = mdx->tags()[tg].spec;
        // A new row's autoincrement value is above every Id present.
        if (!spec.unique() || (!before && tagField[tg] == autoIncField))
            continue;
        // A null new key, or an update that leaves this tag's key as it was, cannot cause a new
        // clash.
        const auto newKey = keyOf(int(tg), after);
        if (!newKey || (before && keyOf(int(tg), before) == newKey))
            continue;
        // Any record other than this one that holds the key is a violation.
        for (uint32_t other : mdx->find(int(tg), double(*newKey)))
            if (other != recno)
                fail("key violation: " + spec.expression + " " + std::to_string(*newKey)
                     + " is already in unique tag " + spec.name);
    }
}

void Table::Impl::rebuildAll()
{
    std::vector<TagSpec> specs;
    for (const Tag& tag : mdx->tags())
        specs.push_back(tag.spec);
    rebuild(specs);
}

void Table::Impl::applyKeyChanges(uint32_t recno, const uint8_t* before, const uint8_t* after, bool)
{
    try {
        applyKeyChangesTo(recno, before, after);
    } catch (const IndexDamaged&) {
        // The rows already hold the change; an index found damaged is built again from them.
        rebuildAll();
    }
}

void Table::Impl::applyKeyChangesTo(uint32_t recno, const uint8_t* before, const uint8_t* after)
{
    // For each tag the old key is removed and the new one inserted. An unchanged key is left
    // alone, and a null key is neither removed nor inserted.
    for (std::size_t tg = 0; tg < tagField.size(); ++tg) {
        const auto oldKey = before ? keyOf(int(tg), before) : std::nullopt;
        const auto newKey = keyOf(int(tg), after);
        if (oldKey == newKey)
            continue;
        // A tag that does not hold the old key disagrees with the rows; this is raised as damage
        // so that applyKeyChanges() rebuilds.
        if (oldKey && !mdx->remove(int(tg), double(*oldKey), recno))
            throw IndexDamaged(mdxPath.string() + ": tag " + mdx->tags()[tg].spec.name + " does not hold key "
                               + std::to_string(*oldKey) + " of record " + std::to_string(recno));
        if (newKey)
            mdx->insert(int(tg), *newKey, recno);
    }
}

// Returns the new record number, one past the last. The Row is given back with the flag byte and
// any autoincrement value that was written.
uint32_t Table::append(Row& row)
{
    Impl& t = *m;
    if (row.m_table != this)
        t.fail("the row belongs to another table");
    t.requireWritable();
    if (t.recordCount == UINT32_MAX)
        t.fail("the table is full");
    t.checkCounter();
    // The record and the end-of-file mark that follows it go out in one write,
    // from a buffer kept between appends.
    std::vector<uint8_t>& out = t.appendBuffer;
    out.assign(row.m_bytes.begin(), row.m_bytes.end());
    out.push_back(kEndOfFile);
    uint8_t* rec = out.data();
    const std::size_t length = row.m_bytes.size();
    // The caller's flag byte is replaced, so an appended row is always live.
    rec[0] = kLiveFlag;
    // Any autoincrement value the caller set is replaced by the counter's next value, which must
    // still fit in int32.
    if (t.autoIncField >= 0) {
        const uint32_t next = t.nextAutoInc();
        if (next > uint32_t(INT32_MAX))
            t.fail("the autoincrement field " + t.fields[std::size_t(t.autoIncField)].name + " has run out of values");
        codec::writeInteger(rec + t.offsets[std::size_t(t.autoIncField)], int32_t(next));
    }
    const uint32_t recno = t.recordCount + 1;
    // Checked before failed is set, so a key violation writes nothing and leaves the table
    // writable.
    t.checkUnique(recno, nullptr, rec);

    t.failed = true;  // until every write below has been made
    // The write starts at the old end-of-file mark, overwrites it with the record and puts a new
    // mark after it.
    t.file.write(t.recordOffset(recno), rec, length + 1);
    // The count rises before the header is written, so the header holds the new count.
    ++t.recordCount;
    if (t.autoIncField >= 0)
        t.setNextAutoInc(t.nextAutoInc() + 1);
    const bool indexed = t.mdx && !t.tagField.empty();
    t.writeHeader(indexed);
    // Loaded data grows in step with the file.
    if (t.dataLoaded)
        t.tail.insert(t.tail.end(), rec, rec + length);
    if (indexed)
        t.applyKeyChanges(recno, nullptr, rec, true);
    t.failed = false;
    // The caller's Row sees the live flag and the assigned autoincrement value.
    std::copy_n(rec, length, row.m_bytes.begin());
    return recno;
}

void Table::update(uint32_t recno, const Row& row)
{
    Impl& t = *m;
    if (row.m_table != this)
        t.fail("the row belongs to another table");
    t.requireWritable();
    const uint8_t* stored = t.record(recno);
    // A copy, since the stored bytes are overwritten below.
    const std::vector<uint8_t> before(stored, stored + t.recordLength);
    std::vector<uint8_t> after = row.m_bytes;
    after[0] = before[0];  // an update never deletes or revives a row
    // Identical bytes write nothing, not even the header.
    if (after == before)
        return;
    bool counterMoved = false;
    // An Id changed to the counter's value or past it moves the counter to one above it. With the
    // counter at 10, an update to Id 25 sets it to 26; a negative Id never moves it.
    if (t.autoIncField >= 0) {
        const auto id = t.integerAt(after.data(), t.autoIncField);
        if (id && id != t.integerAt(before.data(), t.autoIncField)) {
            t.checkCounter();
            if (uint32_t(*id) >= t.nextAutoInc() && *id >= 0) {
                t.setNextAutoInc(uint32_t(*id) + 1);
                counterMoved = true;
            }
        }
    }
    t.checkUnique(recno, before.data(), after.data());
    // Whether any tag's key differs decides how the header is written and whether the index is
    // touched at all.
    bool keysChange = false;
    for (std::size_t tg = 0; tg < t.tagField.size(); ++tg)
        keysChange |= t.keyOf(int(tg), before.data()) != t.keyOf(int(tg), after.data());

    t.failed = true;
    // The header is also written while dateWritten is not yet set.
    if (keysChange || counterMoved || !t.dateWritten)
        t.writeHeader(keysChange);
    t.file.write(t.recordOffset(recno), after.data(), after.size());
    // Keeps the loaded copy of the record the same as the file.
    t.storeLoaded(recno, after.data(), after.size());
    if (keysChange)
        t.applyKeyChanges(recno, before.data(), after.data(), false);
    t.failed = false;
}

void Table::remove(uint32_t recno)
{
    Impl& t = *m;
    t.requireWritable();
    const uint8_t* stored = t.record(recno);
    std::vector<uint8_t> before(stored, stored + t.recordLength);
    // Deleting a row that is already deleted does nothing.
    if (before[0] == kDeletedFlag)
        return;
    std::vector<uint8_t> after = before;
    after[0] = kDeletedFlag;
    // Only the flag byte differs, so a key changes only in a tag whose key depends on whether a
    // row is deleted.
    bool keysChange = false;
    for (std::size_t tg = 0; tg < t.tagField.size(); ++tg)
        keysChange |= t.keyOf(int(tg), before.data()) != t.keyOf(int(tg), after.data());

    t.failed = true;
    if (keysChange || !t.dateWritten)
        t.writeHeader(keysChange);
    // Only the flag byte is written; the rest of the record stays on the disk as it was.
    t.file.write(t.recordOffset(recno), after.data(), 1);
    t.storeLoaded(recno, after.data(), 1);
    if (keysChange)
        t.applyKeyChanges(recno, before.data(), after.data(), false);
    t.failed = false;
}

// ---------------------------------------------------------------------------
// Index

std::optional<uint32_t> Table::findByKey(std::string_view expression, int32_t key) const
{
    // The lowest record number that holds the key, since the list comes back sorted.
    const std::vector<uint32_t> rows = findAllByKey(expression, key);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

std::vector<uint32_t> Table::findAllByKey(std::string_view expression, int32_t key) const
{
    Impl& t = *m;
    // Tag expressions are compared upper-cased, so the lookup ignores case.
    const std::string expr = upperCase(expression);
    int tag = -1;
    // A tag serves only while the index is trusted and this engine maintains that tag.
    if (t.mdx && t.indexTrusted)
        for (std::size_t i = 0; i < t.mdx->tags().size() && tag < 0; ++i)
            if (t.mdx->tags()[i].spec.expression == expr && t.maintained(int(i)))
                tag = int(i);
    int field = tag >= 0 ? t.tagField[std::size_t(tag)] : -1;
    // With a trusted index but no tag for the expression, field stays -1 and the answer is empty.
    if (tag < 0 && !t.indexTrusted) {
        // The index could not be mended (a read-only open): the rows answer.
        field = fieldIndex(expr);
        if (field >= 0 && t.fields[std::size_t(field)].type == FieldType::Character)
            field = -1;
    }
    if (field < 0)
        return {};
    // All live records whose integer value at field equals key, in record order.
    const auto scan = [&] {
        std::vector<uint32_t> rows;
        for (uint32_t r = 1; r <= t.recordCount; ++r) {
            const uint8_t* rec = t.record(r);
            if (rec[0] != kDeletedFlag && t.integerAt(rec, field) == key)
                rows.push_back(r);
        }
        return rows;
    };
    if (tag < 0)
        return scan();
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool mismatch = false;
        std::vector<uint32_t> found;
        try {
            found = t.mdx->find(tag, double(key));
        } catch (const IndexDamaged&) {
            mismatch = true;
        }
        std::vector<uint32_t> rows;
        // Each record the tag names must lie within the table and hold the key, and for a primary
        // tag it must also be live; anything else is a mismatch. Deleted records reached through
        // other tags are left out of the answer.
        for (uint32_t r : found) {
            if (r < 1 || r > t.recordCount) {
                mismatch = true;
                break;
            }
            const uint8_t* rec = t.record(r);
            const auto value = t.integerAt(rec, field);
            if (value.value_or(0) != key || (rec[0] == kDeletedFlag && t.mdx->tags()[std::size_t(tag)].spec.primary())) {
                mismatch = true;
                break;
            }
            if (rec[0] != kDeletedFlag && value == key)
                rows.push_back(r);
        }
        // "Not there" is checked against the rows: a stale index must not hide a row.
        if (!mismatch && rows.empty() && !scan().empty())
            mismatch = true;
        if (!mismatch) {
            std::sort(rows.begin(), rows.end());
            return rows;
        }
        // The index disagrees with the rows: never answer from it.
        if (t.readOnly || t.failed || attempt > 0) {
            // Once this is unset, later lookups skip the index and scan the rows.
            t.indexTrusted = false;
            return scan();
        }
        // A writable table with no failed write rebuilds its index once and asks again.
        const_cast<Table*>(this)->rebuildIndexes();
    }
    return scan();
}

void Table::addIndex(const IndexDef& def)
{
    m->addIndex(def);
}

void Table::Impl::addIndex(const IndexDef& def)
{
    if (readOnly)
        fail("the table is open read-only; changes are refused");
    if (failed)
        fail("an earlier write to this table failed; close and open it again");
    TagSpec spec;
    spec.name = upperCase(def.name);
    spec.expression = upperCase(def.expression);
    // A primary tag is always unique as well.
    spec.format = def.primary ? uint8_t(kFormatPrimary | kFormatUnique) : def.unique ? kFormatUnique : 0;
    if (spec.name.empty() || spec.name.size() > kMaxTagNameLength)
        fail("index name \"" + def.name + "\" must have 1 to 27 characters");
    const int field = maintainableField(spec);
    if (field < 0)
        fail("index " + spec.name + ": " + def.expression + " is not an integer field of the table");
    // A tag name must be new, and a distrusted index cannot take a tag.
    if (mdx && mdx->findTag(spec.name) >= 0)
        fail("index " + spec.name + " already exists");
    if (mdx && !indexTrusted)
        fail("the production index disagrees with the rows and could not be rebuilt");
    const std::vector<IndexEntry> entries = entriesFromRows(spec, field);
    // Equal values are found by comparing neighbours in the order entriesFromRows() gives, before
    // anything is written.
    if (spec.unique())
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].value == entries[i - 1].value)
                fail("index " + spec.name + " is unique but " + spec.expression + " "
                     + std::to_string(int64_t(entries[i].value)) + " occurs twice");
    // From here on the header flag and the new tag are written; a throw leaves failed set.
    failed = true;
    header[kMdxFlagOffset] = 1;
    writeHeader(true);
    // The index file is created with the first tag when the table has none.
    if (!mdx)
        mdx = MdxIndex::create(mdxPath, path.stem().string());
    mdx->addTag(spec, entries);
    mapTags();
    failed = false;
}

std::vector<IndexDef> Table::indexes() const
{
    std::vector<IndexDef> out;
    if (m->mdx)
        for (const Tag& tag : m->mdx->tags())
            out.push_back({tag.spec.name, tag.spec.expression, tag.spec.primary(), tag.spec.unique()});
    return out;
}

void Table::rebuildIndexes()
{
    Impl& t = *m;
    if (t.failed)
        t.fail("an earlier write to this table failed; close and open it again");
    // Without an open index, the tag definitions are recovered from the index file on the disk.
    std::vector<TagSpec> specs;
    if (t.mdx)
        for (const Tag& tag : t.mdx->tags())
            specs.push_back(tag.spec);
    else
        specs = MdxIndex::salvageTagSpecs(t.mdxPath);
    t.failed = true;
    t.rebuild(specs);
    t.failed = false;
}

void Table::flush()
{
    // A read-only table has nothing to flush.
    if (m->readOnly)
        return;
    if (m->failed)
        m->fail("an earlier write to this table failed; close and open it again");
    // Set while the index is written, so a throw leaves it set.
    m->failed = true;
    m->flushIndex();
    m->failed = false;
}

CheckResult Table::check() const
{
    const Impl& t = *m;
    CheckResult result;
    const auto problem = [&](const std::string& what) {
        result.problems.push_back(t.path.string() + ": " + what);
        result.ok = false;
    };
    for (const std::string& note : t.recoveryNotes)
        problem(note.substr(t.name().size() + 2));
    // The header's count is compared with the rows only when opening recorded no recovery.
    if (t.recoveryNotes.empty() && le32(t.header.data() + kRecordCountOffset) != t.recordCount)
        problem("the header counts " + std::to_string(t.headerCount) + " records but the file holds "
                + std::to_string(t.recordCount));
    if (t.interruptedAtOpen) {
        problem("an earlier change was interrupted before its index was written");
        result.indexDisagrees = true;
    }
    if (t.autoIncField >= 0) {
        // Starts at -1, so a table with no Ids accepts any counter. Ids of deleted rows count too,
        // because they are still in the file.
        int64_t maxId = -1;
        for (uint32_t r = 1; r <= t.recordCount; ++r)
            if (const auto id = t.integerAt(t.record(r), t.autoIncField))
                maxId = std::max<int64_t>(maxId, *id);
        if (int64_t(t.nextAutoInc()) <= maxId)
            problem("the autoincrement counter " + std::to_string(t.nextAutoInc())
                    + " is not above the highest " + t.fields[std::size_t(t.autoIncField)].name + " "
                    + std::to_string(maxId));
    }
    if (!t.mdxFault.empty()) {
        problem(t.mdxFault);
        result.indexDisagrees = true;
    }
    if (!t.mdx)
        return result;
    // Each tag's stored entries are compared with the ones the rows call for; a tag whose entries
    // cannot be read is reported and skipped.
    for (std::size_t tg = 0; tg < t.mdx->tags().size(); ++tg) {
        const Tag& tag = t.mdx->tags()[tg];
        std::vector<StoredEntry> stored;
        try {
            stored = t.mdx->entries(int(tg));
        } catch (const Error& e) {
            problem(std::string("tag ") + tag.spec.name + ": " + e.what());
            result.indexDisagrees = true;
            continue;
        }
        const int field = t.tagField[tg];
        if (field < 0) {
            // A tag this engine does not keep (character keys in an unknown collation,
            // descending order): check that it holds the right key for every row.
            int f = -1;
            for (std::size_t i = 0; i < t.fields.size(); ++i)
                if (t.fields[i].name == tag.spec.expression)
                    f = int(i);
            if (f < 0)
                continue;
            const bool numeric = tag.spec.keyType == 'N';
            // Numeric keys are compared as decimal text of the value, character keys as the
            // field's raw bytes.
            const auto keyText = [&](const uint8_t* rec) {
                if (numeric)
                    return std::to_string(int64_t(t.integerAt(rec, f).value_or(0)));
                return std::string(reinterpret_cast<const char*>(rec + t.offsets[std::size_t(f)]),
                                   std::size_t(t.fields[std::size_t(f)].length));
            };
            std::vector<std::pair<uint32_t, std::string>> have;
            std::vector<std::pair<uint32_t, std::string>> want;
            // Stored keys are cut to the field's width, which drops any padding past it.
            for (const StoredEntry& s : stored) {
                const auto* key = reinterpret_cast<const uint8_t*>(s.key.data());
                have.emplace_back(s.recno, numeric ? std::to_string(int64_t(decodeNumericKey(key)))
                                                   : s.key.substr(0, std::size_t(t.fields[std::size_t(f)].length)));
            }
            // want is built in record order, so it is already sorted; primary tags leave deleted
            // rows out.
            for (uint32_t r = 1; r <= t.recordCount; ++r) {
                const uint8_t* rec = t.record(r);
                if (!(tag.spec.primary() && rec[0] == kDeletedFlag))
                    want.emplace_back(r, keyText(rec));
            }
            std::sort(have.begin(), have.end());
            if (have != want) {
                problem("tag " + tag.spec.name + " disagrees with the rows");
                result.indexDisagrees = true;
            }
            continue;
        }
        const std::vector<IndexEntry> want = t.entriesFromRows(tag.spec, field);
        // Equal values sit next to each other in the entries, so each run is one shared key. For
        // example, rows 3, 8 and 12 sharing a key read "3, 8 and 12".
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
        // A maintained tag must hold exactly the entries the rows give, in the same order.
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
    return result;
}

}  // namespace dbf
