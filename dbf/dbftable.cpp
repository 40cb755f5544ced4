#include "dbftable.h"

#include "tableimpl.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace dbf {

using namespace format;

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && upperCase(a) == upperCase(b);
}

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

void Table::Impl::loadAllData() const
{
    if (!privateData)
        mapping = file.map(std::size_t(recordOffset(recordCount + 1)));
    if (mapping.data()) {
        mappedRecords = recordCount;
        tail.clear();
    } else {
        std::vector<uint8_t> buffer(std::size_t(recordCount) * std::size_t(recordLength));
        if (file.readSome(uint64_t(headerLength), buffer.data(), buffer.size()) != buffer.size())
            fail("the file is shorter than its " + std::to_string(recordCount) + " records");
        mappedRecords = 0;
        tail = std::move(buffer);
    }
    dataLoaded = true;
}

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

Table::Table() : m(std::make_unique<Impl>()) {}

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
            // After a failed write the journal stays: a row may be left torn.
            if (!m->failed)
                m->journal.close();
        } catch (...) {
            // A destructor must not throw. Left set, the mark only makes the next
            // open rebuild the index.
        }
    }
}

namespace {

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
    h[kMdxFlagOffset] = 1;
    std::memcpy(h.data() + kLanguageDriverOffset, kDefaultLanguageDriver, std::strlen(kDefaultLanguageDriver));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        uint8_t* d = h.data() + kHeaderSize + kDescriptorSize * i;
        std::memcpy(d, fields[i].name.data(), fields[i].name.size());
        d[kFieldTypeOffset] = uint8_t(fields[i].type);
        d[kFieldLengthOffset] = uint8_t(fields[i].length);
    }
    h[headerLength - 1] = kHeaderTerminator;
    return h;
}

}  // namespace

std::unique_ptr<Table> Table::create(const std::filesystem::path& dbfPath, const std::vector<FieldDef>& given,
                                     FileSystem& files)
{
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
        case FieldType::AutoIncrement:
            ++autoIncs;
            [[fallthrough]];
        case FieldType::Integer:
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
    if (recordLength > 0xFFFF || kHeaderSize + kDescriptorSize * fields.size() + 1 > 0xFFFF)
        fail("too many fields");
    if (files.exists(dbfPath))
        fail("the table already exists");

    std::vector<uint8_t> bytes = newHeader(fields);
    {
        File file = File::open(files, dbfPath, File::Access::Exclusive, true);
        bytes.push_back(kEndOfFile);
        file.write(0, bytes.data(), bytes.size());
        file.sync();
    }
    std::filesystem::path mdxPath = dbfPath;
    mdxPath.replace_extension(".mdx");
    {
        MdxIndex mdx = MdxIndex::create(files, mdxPath, dbfPath.stem().string());
        mdx.sync();
    }
    // A new table is there after a power cut once its folder entries are on the disk.
    files.syncFolder(dbfPath.parent_path());
    auto table = open(dbfPath, OpenMode::Exclusive, {}, nullptr, files);
    table->m->counterChecked = true;
    return table;
}

void Table::createWhole(const std::filesystem::path& dbfPath, const std::vector<FieldDef>& fields,
                        const std::function<void(Table&)>& fill, FileSystem& files)
{
    if (files.exists(dbfPath)) {
        // An interrupted creation of an earlier version could leave an empty file.
        if (File::open(files, dbfPath, File::Access::ReadOnly).size() != 0)
            throw Error(dbfPath.string() + ": the table already exists");
    }
    const std::filesystem::path folder = dbfPath.parent_path();
    // Appended piece by piece: "." + a string trips a false -Wrestrict in GCC 12 at -O2.
    std::string stagingName = ".";
    stagingName += dbfPath.stem().string();
    stagingName += ".creating";
    const std::filesystem::path staging = folder / stagingName;
    try {
        files.removeFolder(staging);  // left by a creation a power cut interrupted
        files.createFolder(staging);
    } catch (const Error& e) {
        throw Error(dbfPath.string() + ": the table cannot be created: " + e.what());
    }
    const std::filesystem::path staged = staging / dbfPath.filename();
    std::filesystem::path stagedMdx = staged;
    stagedMdx.replace_extension(".mdx");
    std::filesystem::path mdxPath = dbfPath;
    mdxPath.replace_extension(".mdx");
    try {
        std::unique_ptr<Table> table = create(staged, fields, files);
        fill(*table);
        table->flush();
    } catch (...) {
        files.removeFolder(staging);
        throw;
    }
    // The .dbf is what tells a table is there: it goes last, once the .mdx is in place for sure.
    files.rename(stagedMdx, mdxPath);
    files.syncFolder(folder);
    files.rename(staged, dbfPath);
    files.syncFolder(folder);
    files.removeFolder(staging);
    files.syncFolder(folder);
}

std::unique_ptr<Table> Table::open(const std::filesystem::path& dbfPath, OpenMode mode,
                                   const std::vector<IndexDef>& declared, OpenReport* report, FileSystem& files)
{
    std::unique_ptr<Table> table(new Table());
    OpenReport localReport;
    OpenReport& rep = report ? *report : localReport;
    rep = OpenReport{};
    table->m->open(files, dbfPath, mode, declared, rep);
    table->m->opened = true;
    return table;
}

const std::filesystem::path& Table::path() const { return m->path; }
bool Table::readOnly() const { return m->readOnly; }
const std::vector<FieldDef>& Table::fields() const { return m->fields; }
uint32_t Table::recordCount() const { return m->recordCount; }
int Table::recordLength() const { return m->recordLength; }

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

Table::Row::Row(const Table& table) : m_table(&table), m_bytes(std::size_t(table.m->recordLength), kBlank)
{
    for (std::size_t i = 0; i < table.m->fields.size(); ++i)
        if (table.m->fields[i].type != FieldType::Character)
            std::memset(m_bytes.data() + table.m->offsets[i], 0, kIntegerLength);
}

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
    Row r(*this);
    const uint8_t* rec = m->record(recno);
    std::memcpy(r.m_bytes.data(), rec, r.m_bytes.size());
    return r;
}

Table::Row Table::blankRow() const
{
    return Row(*this);
}

// Changes keep the order of writeRow below: journal, in-progress mark, row, header, index.

void Table::Impl::rebuild(const std::vector<TagSpec>& specs)
{
    if (readOnly)
        fail("the table is open read-only; its index cannot be rebuilt");
    // A tag this program cannot build is refused before anything is written.
    const std::vector<std::vector<IndexEntry>> entries = index.entriesFor(specs);
    // Until the new index is complete a failure must leave the mark set.
    const bool wasFailed = failed;
    failed = true;
    checkCounter();
    if (!specs.empty())
        header[kMdxFlagOffset] = 1;
    writeHeader(true);
    index.rewrite(specs, entries);
    interruptedAtOpen = false;
    clearInProgress();
    failed = wasFailed;
}

void Table::Impl::checkUnique(uint32_t recno, const uint8_t* before, const uint8_t* after)
{
    if (!index.present())
        return;
    try {
        index.checkUnique(recno, before, after, autoIncField);
    } catch (const IndexDamaged&) {
        rebuildAll();
        index.checkUnique(recno, before, after, autoIncField);
    }
}

void Table::Impl::requireKeys(const uint8_t* rec) const
{
    if (rec[0] == kDeletedFlag)
        return;
    const int field = index.blankUniqueField(rec, autoIncField);
    if (field >= 0)
        fail("field \"" + fields[std::size_t(field)].name + "\" must hold a whole number: it is the table's unique key");
}

void Table::Impl::applyKeyChanges(uint32_t recno, const uint8_t* before, const uint8_t* after)
{
    try {
        index.applyKeyChanges(recno, before, after);
    } catch (const IndexDamaged&) {
        // The rows already hold the change; an index found damaged is built again from them.
        rebuildAll();
    }
}

void Table::Impl::beginJournal()
{
    RowJournal::State state;
    state.rows = recordCount;
    state.headerPrint = headerPrint();
    if (recordCount > 0)
        state.lastRow = sectorHashes(recordCount, record(recordCount));
    journal.begin(state);
}

// Every change of a row keeps one order, the one DURABILITY.md describes:
// 1. the journal: begun (the table as the interval found it) before the interval's
//    first append or overwrite in place of a row that spans sectors (or of the last
//    row); for such an overwrite, the row's old bytes (the first in the interval)
//    and the sector hashes of what is written; synced;
// 2. the in-progress mark, set and synced once per sync interval, when keys change;
// 3. the row (an append: with the end-of-file byte after it);
// 4. the header: record count, autoincrement counter, date;
// 5. the index changes, held in memory until the sync point.
// A failure from step 2 on leaves the table refusing writes, with its mark set.
void Table::Impl::writeRow(const RowWrite& w)
{
    const bool appending = w.recno > recordCount;
    // The interval's last row at its start ties the journal to the table: every
    // change of it is logged too, so the next open knows it as this program's.
    const uint32_t lastRow = journal.begun() ? journal.rows() : recordCount;
    if (appending && !journal.begun()) {
        beginJournal();
        journal.sync();
    } else if (!appending && w.length > 1 && (spansSectors(w.recno) || w.recno == lastRow)) {
        if (!journal.begun())
            beginJournal();
        journal.keep(w.recno, w.before, sectorHashes(w.recno, w.after));
    }
    failed = true;
    if (w.keysChange && !markDurable)
        writeHeader(true);
    file.write(recordOffset(w.recno) + w.offset, w.after + w.offset, w.length);
    if (appending) {
        ++recordCount;
        if (dataLoaded)
            tail.insert(tail.end(), w.after, w.after + recordLength);
    } else {
        storeLoaded(w.recno, w.after, w.offset + w.length);
    }
    if (appending || w.counterMoved || w.keysChange || !dateWritten)
        writeHeader(w.keysChange);
    if (w.keysChange)
        applyKeyChanges(w.recno, w.before, w.after);
    failed = false;
}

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
    rec[0] = kLiveFlag;
    if (t.autoIncField >= 0) {
        const uint32_t next = t.nextAutoInc();
        if (next > uint32_t(INT32_MAX))
            t.fail("the autoincrement field " + t.fields[std::size_t(t.autoIncField)].name + " has run out of values");
        codec::writeInteger(rec + t.offsets[std::size_t(t.autoIncField)], int32_t(next));
    }
    const uint32_t recno = t.recordCount + 1;
    t.requireKeys(rec);
    t.checkUnique(recno, nullptr, rec);

    if (t.autoIncField >= 0)
        t.setNextAutoInc(t.nextAutoInc() + 1);
    t.writeRow({recno, nullptr, rec, 0, length + 1, t.index.hasTags(), true});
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
    const std::vector<uint8_t> before(stored, stored + t.recordLength);
    std::vector<uint8_t> after = row.m_bytes;
    after[0] = before[0];  // an update never deletes or revives a row
    if (after == before)
        return;
    t.requireKeys(after.data());
    bool counterMoved = false;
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
    const bool keysChange = t.index.keysDiffer(before.data(), after.data());

    t.writeRow({recno, before.data(), after.data(), 0, after.size(), keysChange, counterMoved});
}

void Table::remove(uint32_t recno)
{
    Impl& t = *m;
    t.requireWritable();
    const uint8_t* stored = t.record(recno);
    std::vector<uint8_t> before(stored, stored + t.recordLength);
    if (before[0] == kDeletedFlag)
        return;
    std::vector<uint8_t> after = before;
    after[0] = kDeletedFlag;
    const bool keysChange = t.index.keysDiffer(before.data(), after.data());

    t.writeRow({recno, before.data(), after.data(), 0, 1, keysChange, false});
}

std::optional<uint32_t> Table::findByKey(std::string_view expression, int32_t key) const
{
    const std::vector<uint32_t> rows = findAllByKey(expression, key);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

std::vector<uint32_t> Table::findAllByKey(std::string_view expression, int32_t key) const
{
    Impl& t = *m;
    const std::string expr = upperCase(expression);
    const int tag = t.index.tagOn(expr);
    int field = tag >= 0 ? t.index.fieldOf(tag) : -1;
    if (tag < 0 && !t.index.trusted()) {
        // The index could not be mended (a read-only open): the rows answer.
        field = fieldIndex(expr);
        if (field >= 0 && t.fields[std::size_t(field)].type == FieldType::Character)
            field = -1;
    }
    if (field < 0)
        return {};
    if (tag < 0)
        return t.index.scan(field, key);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto rows = t.index.find(tag, key))
            return std::move(*rows);
        // The index disagrees with the rows: never answer from it.
        if (t.readOnly || t.failed || attempt > 0) {
            t.index.distrust();
            return t.index.scan(field, key);
        }
        const_cast<Table*>(this)->rebuildIndexes();
    }
    return t.index.scan(field, key);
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
    const auto [spec, entries] = index.prepareTag(def);
    failed = true;
    header[kMdxFlagOffset] = 1;
    writeHeader(true);
    index.addTag(spec, entries);
    failed = false;
}

std::vector<IndexDef> Table::indexes() const
{
    std::vector<IndexDef> out;
    for (const Tag& tag : m->index.tags())
        out.push_back({tag.spec.name, tag.spec.expression, tag.spec.primary(), tag.spec.unique()});
    return out;
}

void Table::rebuildIndexes()
{
    Impl& t = *m;
    if (t.failed)
        t.fail("an earlier write to this table failed; close and open it again");
    const std::vector<TagSpec> specs = t.index.present() ? t.index.specs() : t.index.salvageSpecs();
    t.rebuild(specs);
}

void Table::flush()
{
    if (m->readOnly)
        return;
    if (m->failed)
        m->fail("an earlier write to this table failed; close and open it again");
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
    // What a writable open found it has mended; a read-only look reports it, and
    // the tags it found missing, as faults a repair mends.
    if (t.readOnly) {
        for (const std::string& note : t.recovered.notes)
            problem(note);
        for (const std::string& tag : t.missingTags)
            problem("tag " + tag + " is missing from " + t.index.path().filename().string());
    }
    if (t.recovered.notes.empty() && le32(t.header.data() + kRecordCountOffset) != t.recordCount)
        problem("the header counts " + std::to_string(t.headerCount) + " records but the file holds "
                + std::to_string(t.recordCount));
    if (t.interruptedAtOpen) {
        problem("an earlier change was interrupted before its index was written");
        result.indexDisagrees = true;
    }
    if (t.autoIncField >= 0) {
        int64_t maxId = -1;
        for (uint32_t r = 1; r <= t.recordCount; ++r) {
            const uint8_t* rec = t.record(r);
            if (const auto id = t.integerAt(rec, t.autoIncField))
                maxId = std::max<int64_t>(maxId, *id);
            else if (rec[0] != kDeletedFlag)  // a read-only look has mended these in its copy
                problem("row " + std::to_string(r) + " has no " + t.fields[std::size_t(t.autoIncField)].name);
        }
        if (int64_t(t.nextAutoInc()) <= maxId)
            problem("the autoincrement counter " + std::to_string(t.nextAutoInc())
                    + " is not above the highest " + t.fields[std::size_t(t.autoIncField)].name + " "
                    + std::to_string(maxId));
    }
    if (!t.index.fault().empty()) {
        problem(t.index.fault());
        result.indexDisagrees = true;
    }
    t.index.check(result);
    return result;
}

}  // namespace dbf
