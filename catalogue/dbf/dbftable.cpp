#include "dbftable.h"

#include "codepage.h"
#include "dbffile.h"
#include "dbfformat.h"
#include "mdxindex.h"
#include "numerickey.h"
#include "recordcodec.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace dbf {

using namespace format;

namespace {

// After this many single-row reads the whole data area is read at once: a caller
// walking the rows is cheaper served from memory.
constexpr int kSingleReadsBeforeLoad = 64;

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && upper(a) == upper(b);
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

struct Table::Impl {
    std::filesystem::path path;
    std::filesystem::path mdxPath;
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
    std::vector<std::string> recoveryNotes;  // rows dropped at open; check() reports them

    std::optional<MdxIndex> mdx;
    std::string mdxFault;       // why the index could not be opened
    bool indexTrusted = true;   // false: searches scan the rows instead
    std::vector<int> tagField;  // per tag: the field it keys, or -1 when this engine cannot keep it

    // The data area once a caller needs more than a few rows: a mapping of the
    // file (writes through the file show in it) plus the rows appended since.
    mutable File::Mapping mapping;
    mutable uint32_t mappedRecords = 0;
    mutable std::vector<uint8_t> tail;
    mutable bool dataLoaded = false;
    bool interruptedAtOpen = false;
    mutable int singleReads = 0;
    mutable std::vector<uint8_t> scratch;
    std::vector<uint8_t> appendBuffer;  // a new record and its end mark, reused by every append

    [[noreturn]] void fail(const std::string& what) const { throw Error(path.string() + ": " + what); }
    std::string name() const { return path.filename().string(); }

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
    void loadAllData() const
    {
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
    std::optional<std::string> fieldText(const uint8_t* rec, int field) const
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
    std::optional<int32_t> fieldInteger(const uint8_t* rec, int field) const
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

    // Header writes carry today's date; the incomplete-change mark travels with them.
    std::size_t headerPrefixLength() const
    {
        return autoIncField >= 0 ? kHeaderSize + kDescriptorSize * std::size_t(autoIncField + 1) : kHeaderSize;
    }
    // `indexChange`: the index is about to be written. The mark then stays set for
    // the rest of the session and is cleared on close, so a crash at any point
    // leaves it set and the next open rebuilds the index from the rows.
    // The first header write of an index change is synced: the mark must be on the
    // disk before anything can make the index on the disk disagree with the rows.
    void writeHeader(bool indexChange)
    {
        if (!keepDate) {
            const auto date = detail::today();
            std::memcpy(header.data() + kDateOffset, date.data(), 3);
        }
        putLe32(header.data() + kRecordCountOffset, recordCount);
        if (indexChange)
            header[kInProgressOffset] = 1;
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
        if (mdx)
            mdx->flush();
        if (header[kInProgressOffset] != 0) {
            clearInProgress();
        } else {
            if (mdx)
                mdx->sync();
            file.sync();
        }
    }
    // The index and the rows reach the disk before the mark that vouches for them
    // goes. The clearing itself needs no sync: a mark still set after a power cut
    // only makes the next open rebuild the index.
    void clearInProgress()
    {
        if (mdx)
            mdx->sync();
        file.sync();
        header[kInProgressOffset] = 0;
        file.write(kInProgressOffset, header.data() + kInProgressOffset, 1);
        markDurable = false;
    }

    uint32_t nextAutoInc() const
    {
        return le32(header.data() + kHeaderSize + kDescriptorSize * std::size_t(autoIncField) + kFieldAutoIncOffset);
    }
    void setNextAutoInc(uint32_t v)
    {
        putLe32(header.data() + kHeaderSize + kDescriptorSize * std::size_t(autoIncField) + kFieldAutoIncOffset, v);
    }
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

    bool maintained(int tag) const { return tagField[std::size_t(tag)] >= 0; }

    // The key a row has in a tag, or none (a deleted row in a primary tag).
    std::optional<int64_t> keyOf(int tag, const uint8_t* rec) const
    {
        const TagSpec& spec = mdx->tags()[std::size_t(tag)].spec;
        if (spec.primary() && rec[0] == kDeletedFlag)
            return std::nullopt;
        return integerAt(rec, tagField[std::size_t(tag)]).value_or(0);
    }

    std::vector<IndexEntry> entriesFromRows(const TagSpec& spec, int field) const
    {
        std::vector<IndexEntry> out;
        out.reserve(recordCount);
        for (uint32_t r = 1; r <= recordCount; ++r) {
            const uint8_t* rec = record(r);
            if (spec.primary() && rec[0] == kDeletedFlag)
                continue;
            out.push_back({double(integerAt(rec, field).value_or(0)), r});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    int maintainableField(const TagSpec& spec) const
    {
        if (spec.keyType != 'N' || spec.descending())
            return -1;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == spec.expression
                && (fields[i].type == FieldType::Integer || fields[i].type == FieldType::AutoIncrement))
                return int(i);
        return -1;
    }

    void mapTags()
    {
        tagField.clear();
        if (mdx)
            for (const Tag& tag : mdx->tags())
                tagField.push_back(maintainableField(tag.spec));
    }

    void requireWritable() const
    {
        if (readOnly)
            fail("the table is open read-only; changes are refused");
        if (failed)
            fail("an earlier write to this table failed; close and open it again");
        if (mdx)
            for (std::size_t t = 0; t < tagField.size(); ++t)
                if (tagField[t] < 0)
                    fail("tag " + mdx->tags()[t].spec.name + " (" + mdx->tags()[t].spec.expression
                         + ") cannot be kept up to date by this program, so the table can only be read");
        if (mdx && !indexTrusted)
            fail("the production index disagrees with the rows and could not be rebuilt");
    }

    void rebuild(std::vector<TagSpec> specs);
    void applyKeyChanges(uint32_t recno, const uint8_t* before, const uint8_t* after, bool wasAppended);
    void applyKeyChangesTo(uint32_t recno, const uint8_t* before, const uint8_t* after);
    void checkUnique(uint32_t recno, const uint8_t* before, const uint8_t* after);
    void checkUniqueIn(uint32_t recno, const uint8_t* before, const uint8_t* after) const;
    void rebuildAll();
};

// ---------------------------------------------------------------------------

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

std::unique_ptr<Table> Table::create(const std::filesystem::path& dbfPath, const std::vector<FieldDef>& given)
{
    const auto fail = [&](const std::string& what) { throw Error(dbfPath.string() + ": " + what); };
    if (given.empty())
        fail("a table needs at least one field");
    std::vector<FieldDef> fields;
    int recordLength = 1;
    int autoIncs = 0;
    for (const FieldDef& g : given) {
        FieldDef f = g;
        f.name = upper(g.name);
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
    if (File::exists(dbfPath))
        fail("the table already exists");

    std::vector<uint8_t> bytes = newHeader(fields);
    {
        File file = File::open(dbfPath, File::Access::Exclusive, true);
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
    table->m->counterChecked = true;
    return table;
}

std::unique_ptr<Table> Table::open(const std::filesystem::path& dbfPath, OpenMode mode,
                                   const std::vector<IndexDef>& declared, OpenReport* report)
{
    std::unique_ptr<Table> table(new Table());
    Impl& t = *table->m;
    t.path = dbfPath;
    t.mdxPath = dbfPath;
    t.mdxPath.replace_extension(".mdx");
    t.readOnly = mode == OpenMode::ReadOnly;
    t.keepDate = mode == OpenMode::Repair;
    t.file = File::open(dbfPath, t.readOnly ? File::Access::ReadOnly : File::Access::Exclusive);
    OpenReport localReport;
    OpenReport& rep = report ? *report : localReport;
    rep = OpenReport{};

    // Header and field descriptors.
    const uint64_t size = t.file.size();
    if (size < kHeaderSize + 1)
        t.fail("not a dBase table: the file is too short for a header (" + std::to_string(size) + " bytes)");
    std::vector<uint8_t> head(kHeaderSize);
    t.file.readExact(0, head.data(), head.size());
    if ((head[0] & kLevelMask) != kVersionLevel7)
        t.fail("not a dBase level 7 table (version byte " + std::to_string(head[0]) + ")");
    t.headerLength = le16(head.data() + kHeaderLengthOffset);
    t.recordLength = le16(head.data() + kRecordLengthOffset);
    t.headerCount = le32(head.data() + kRecordCountOffset);
    if (t.headerLength < int(kHeaderSize + 1) || uint64_t(t.headerLength) > size)
        t.fail("damaged header: header length " + std::to_string(t.headerLength) + " does not fit the file");
    t.header.assign(std::size_t(t.headerLength), 0);
    t.file.readExact(0, t.header.data(), t.header.size());
    int sum = 1;
    std::size_t at = kHeaderSize;
    for (;; at += kDescriptorSize) {
        if (at >= t.header.size())
            t.fail("damaged header: the field descriptors have no end mark");
        if (t.header[at] == kHeaderTerminator)
            break;
        if (at + kDescriptorSize > t.header.size())
            t.fail("damaged header: a field descriptor is cut off");
        const uint8_t* d = t.header.data() + at;
        FieldDef f;
        f.name = std::string(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), kFieldNameSize));
        const char type = char(d[kFieldTypeOffset]);
        f.length = d[kFieldLengthOffset];
        const std::string label = "field " + std::to_string(t.fields.size() + 1) + " (" + f.name + ")";
        if (f.name.empty())
            t.fail("damaged header: " + label + " has no name");
        if (type == 'C')
            f.type = FieldType::Character;
        else if (type == 'I')
            f.type = FieldType::Integer;
        else if (type == '+')
            f.type = FieldType::AutoIncrement;
        else
            t.fail("damaged header or unsupported table: " + label + " has type '" + std::string(1, type)
                   + "'; only C, I and + are read");
        if (f.length == 0 || (f.type != FieldType::Character && f.length != kIntegerLength))
            t.fail("damaged header: " + label + " has length " + std::to_string(f.length));
        if (f.type == FieldType::AutoIncrement && t.autoIncField < 0)
            t.autoIncField = int(t.fields.size());
        t.offsets.push_back(sum);
        sum += f.length;
        t.fields.push_back(f);
    }
    if (t.fields.empty())
        t.fail("damaged header: the table has no fields");
    // The first record follows the terminator at once; any other header length
    // would read every row shifted.
    if (at + 1 != t.header.size())
        t.fail("damaged header: header length " + std::to_string(t.headerLength) + " does not match its "
               + std::to_string(t.fields.size()) + " field descriptors (" + std::to_string(at + 1) + ")");
    if (sum != t.recordLength)
        t.fail("damaged header: record length " + std::to_string(t.recordLength)
               + " does not match the fields (" + std::to_string(sum) + ")");
    const uint64_t present = (size - uint64_t(t.headerLength)) / uint64_t(t.recordLength);
    if (present > UINT32_MAX)
        t.fail("the file is too large");
    t.recordCount = uint32_t(present);
    t.codePage = CodePage::forLanguageDriver(table->languageDriver());
    t.markDurable = t.header[kInProgressOffset] != 0;

    // What a power cut can leave: a header that counts rows the file does not hold,
    // and rows at the end that were never completely written (a flag byte of 0, or
    // no autoincrement value, which every row this engine or TDbf writes has).
    if (t.headerCount > t.recordCount) {
        t.recoveryNotes.push_back(t.name() + ": the header counts " + std::to_string(t.headerCount)
                                  + " records but the file holds only " + std::to_string(t.recordCount)
                                  + "; the rows beyond the file are dropped");
    }
    uint32_t complete = t.recordCount;
    while (complete > 0) {
        const uint8_t* rec = t.record(complete);
        if (rec[0] != 0 && (t.autoIncField < 0 || t.integerAt(rec, t.autoIncField)))
            break;
        --complete;
    }
    if (complete < t.recordCount) {
        t.recoveryNotes.push_back(t.name() + ": " + (complete + 1 == t.recordCount ? "row " : "rows ")
                                  + std::to_string(complete + 1)
                                  + (complete + 1 == t.recordCount ? "" : " to " + std::to_string(t.recordCount))
                                  + " were never completely written and are dropped");
        t.recordCount = complete;
        t.dataLoaded = false;
        t.mapping = File::Mapping();
        t.singleReads = 0;
    }
    const bool dropped = !t.recoveryNotes.empty();
    if (dropped && !t.readOnly) {
        // The file ends after the last complete row, as TDbf expects.
        const uint8_t eof = kEndOfFile;
        t.file.truncate(t.recordOffset(t.recordCount + 1));
        t.file.write(t.recordOffset(t.recordCount + 1), &eof, 1);
    }
    // After an interrupted session, rows in the middle can be torn the same way
    // (a sector of a new row lost while a later row's got through). They have no
    // Id for anything to refer to: an exclusive open marks them deleted.
    std::vector<uint32_t> torn;
    if (t.header[kInProgressOffset] != 0 || t.headerCount != present) {
        for (uint32_t r = 1; r <= t.recordCount; ++r) {
            const uint8_t* rec = t.record(r);
            if (rec[0] == 0 || (rec[0] != kDeletedFlag && t.autoIncField >= 0 && !t.integerAt(rec, t.autoIncField)))
                torn.push_back(r);
        }
    }
    if (!torn.empty()) {
        std::string rows;
        for (std::size_t i = 0; i < torn.size(); ++i)
            rows += (i == 0 ? "" : i + 1 == torn.size() ? " and " : ", ") + std::to_string(torn[i]);
        t.recoveryNotes.push_back(t.name() + ": " + (torn.size() == 1 ? "row " : "rows ") + rows
                                  + (torn.size() == 1 ? " was" : " were") + " never completely written"
                                  + (t.readOnly ? "" : " and " + std::string(torn.size() == 1 ? "is" : "are")
                                                           + " marked deleted"));
        if (!t.readOnly) {
            const uint8_t flag = kDeletedFlag;
            for (uint32_t r : torn) {
                t.file.write(t.recordOffset(r), &flag, 1);
                t.storeLoaded(r, &flag, 1);
            }
        }
    }
    for (const std::string& note : t.recoveryNotes)
        rep.notes.push_back(note);

    // The production index: faults found here are mended, not raised.
    bool rebuild = false;
    std::vector<TagSpec> specs;
    const bool wantIndex = t.header[kMdxFlagOffset] == 1 || !declared.empty();
    if (wantIndex) {
        if (!File::exists(t.mdxPath)) {
            if (t.header[kMdxFlagOffset] == 1) {
                t.mdxFault = t.mdxPath.filename().string() + " is missing";
                rep.notes.push_back(t.mdxFault);
                rebuild = true;
            }
        } else {
            try {
                t.mdx = MdxIndex::open(t.mdxPath, t.readOnly ? File::Access::ReadOnly : File::Access::Exclusive);
            } catch (const IndexDamaged& e) {
                t.mdxFault = e.what();
                rep.notes.push_back(e.what());
                specs = MdxIndex::salvageTagSpecs(t.mdxPath);
                rebuild = true;
            }
        }
    }
    t.mapTags();
    if (t.mdx)
        for (const Tag& tag : t.mdx->tags())
            specs.push_back(tag.spec);
    if (t.header[kInProgressOffset] != 0) {
        t.interruptedAtOpen = true;
        rep.notes.push_back(t.name() + ": an earlier change was interrupted before its index was written");
        rebuild = true;
    }
    if ((dropped || !torn.empty()) && t.mdx && !t.tagField.empty())
        rebuild = true;  // the index may hold rows that are gone
    if (dropped && !t.readOnly && t.recordCount <= t.headerCount)
        t.writeHeader(rebuild);
    if (t.recordCount > t.headerCount) {
        rep.notes.push_back(t.name() + ": the header counts " + std::to_string(t.headerCount)
                            + " records but the file holds " + std::to_string(t.recordCount));
        // Rows past the count were written by a change that did not finish: are they indexed?
        if (t.mdx && !rebuild) {
            try {
                for (uint32_t r = t.headerCount + 1; r <= t.recordCount && !rebuild; ++r) {
                    const uint8_t* rec = t.record(r);
                    for (std::size_t tg = 0; tg < t.tagField.size() && !rebuild; ++tg)
                        if (t.maintained(int(tg)))
                            if (const auto key = t.keyOf(int(tg), rec); key && !t.mdx->contains(int(tg), {double(*key), r}))
                                rebuild = true;
                }
            } catch (const IndexDamaged& e) {
                t.mdxFault = e.what();
                rep.notes.push_back(e.what());
                rebuild = true;
            }
        }
        if (!t.readOnly)
            t.writeHeader(rebuild);
    }

    // Declared tags that the index does not hold.
    std::vector<TagSpec> missing;
    for (const IndexDef& def : declared) {
        const std::string name = upper(def.name);
        const bool held = std::any_of(specs.begin(), specs.end(), [&](const TagSpec& s) { return s.name == name; })
                          || std::any_of(missing.begin(), missing.end(), [&](const TagSpec& s) { return s.name == name; });
        if (held)
            continue;
        TagSpec spec;
        spec.name = name;
        spec.expression = upper(def.expression);
        spec.format = def.primary ? uint8_t(kFormatPrimary | kFormatUnique) : def.unique ? kFormatUnique : 0;
        if (t.maintainableField(spec) < 0)
            t.fail("declared index " + def.name + " on " + def.expression + " is not on an integer field");
        missing.push_back(spec);
    }

    if (rebuild) {
        const bool canRebuild = std::all_of(specs.begin(), specs.end(), [&](const TagSpec& s) {
            return t.maintainableField(s) >= 0;
        });
        if (t.readOnly || !canRebuild) {
            t.indexTrusted = false;
            rep.notes.push_back(t.name() + ": the index is not used; searches read the rows"
                                + std::string(t.readOnly ? " (opened read-only)" : " (it holds tags this program cannot build)"));
        } else {
            specs.insert(specs.end(), missing.begin(), missing.end());
            for (const TagSpec& s : missing)
                rep.tagsAdded.push_back(s.name);
            missing.clear();
            t.rebuild(specs);
            rep.indexRebuilt = true;
        }
    }
    if (!missing.empty()) {
        if (t.readOnly) {
            for (const TagSpec& s : missing)
                rep.notes.push_back(t.name() + ": declared index " + s.name + " is missing (opened read-only)");
        } else {
            for (const TagSpec& s : missing) {
                IndexDef def;
                def.name = s.name;
                def.expression = s.expression;
                def.primary = s.primary();
                def.unique = s.unique();
                table->addIndex(def);
                rep.tagsAdded.push_back(s.name);
            }
        }
    }
    if (t.keepDate && t.autoIncField >= 0) {
        // A repair also raises a counter that would give an Id already present.
        const uint32_t counter = t.nextAutoInc();
        t.checkCounter();
        if (t.nextAutoInc() != counter)
            t.writeHeader(false);
    }
    t.opened = true;
    return table;
}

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
    if (!specs.empty())
        header[kMdxFlagOffset] = 1;
    writeHeader(true);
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

int Table::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m->fields.size(); ++i)
        if (sameName(m->fields[i].name, name))
            return int(i);
    return -1;
}

std::string Table::languageDriver() const
{
    const char* p = reinterpret_cast<const char*>(m->header.data() + kLanguageDriverOffset);
    return std::string(p, strnlen(p, kLanguageDriverSize));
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

// ---------------------------------------------------------------------------
// Rows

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

// ---------------------------------------------------------------------------
// Changes: record, then header, then index; the in-progress mark brackets any
// change that touches the index, so an open after a crash knows to rebuild it.

void Table::Impl::checkUnique(uint32_t recno, const uint8_t* before, const uint8_t* after)
{
    if (!mdx)
        return;
    try {
        checkUniqueIn(recno, before, after);
    } catch (const IndexDamaged&) {
        rebuildAll();
        checkUniqueIn(recno, before, after);
    }
}

void Table::Impl::checkUniqueIn(uint32_t recno, const uint8_t* before, const uint8_t* after) const
{
    for (std::size_t tg = 0; tg < tagField.size(); ++tg) {
        const TagSpec& spec = mdx->tags()[tg].spec;
        // A new row's autoincrement value is above every Id present.
        if (!spec.unique() || (!before && tagField[tg] == autoIncField))
            continue;
        const auto newKey = keyOf(int(tg), after);
        if (!newKey || (before && keyOf(int(tg), before) == newKey))
            continue;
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
    for (std::size_t tg = 0; tg < tagField.size(); ++tg) {
        const auto oldKey = before ? keyOf(int(tg), before) : std::nullopt;
        const auto newKey = keyOf(int(tg), after);
        if (oldKey == newKey)
            continue;
        if (oldKey && !mdx->remove(int(tg), double(*oldKey), recno))
            throw IndexDamaged(mdxPath.string() + ": tag " + mdx->tags()[tg].spec.name + " does not hold key "
                               + std::to_string(*oldKey) + " of record " + std::to_string(recno));
        if (newKey)
            mdx->insert(int(tg), *newKey, recno);
    }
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
    t.checkUnique(recno, nullptr, rec);

    t.failed = true;  // until every write below has been made
    t.file.write(t.recordOffset(recno), rec, length + 1);
    ++t.recordCount;
    if (t.autoIncField >= 0)
        t.setNextAutoInc(t.nextAutoInc() + 1);
    const bool indexed = t.mdx && !t.tagField.empty();
    t.writeHeader(indexed);
    if (t.dataLoaded)
        t.tail.insert(t.tail.end(), rec, rec + length);
    if (indexed)
        t.applyKeyChanges(recno, nullptr, rec, true);
    t.failed = false;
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
    bool keysChange = false;
    for (std::size_t tg = 0; tg < t.tagField.size(); ++tg)
        keysChange |= t.keyOf(int(tg), before.data()) != t.keyOf(int(tg), after.data());

    t.failed = true;
    if (keysChange || counterMoved || !t.dateWritten)
        t.writeHeader(keysChange);
    t.file.write(t.recordOffset(recno), after.data(), after.size());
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
    if (before[0] == kDeletedFlag)
        return;
    std::vector<uint8_t> after = before;
    after[0] = kDeletedFlag;
    bool keysChange = false;
    for (std::size_t tg = 0; tg < t.tagField.size(); ++tg)
        keysChange |= t.keyOf(int(tg), before.data()) != t.keyOf(int(tg), after.data());

    t.failed = true;
    if (keysChange || !t.dateWritten)
        t.writeHeader(keysChange);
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
    const std::vector<uint32_t> rows = findAllByKey(expression, key);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

std::vector<uint32_t> Table::findAllByKey(std::string_view expression, int32_t key) const
{
    Impl& t = *m;
    const std::string expr = upper(expression);
    int tag = -1;
    if (t.mdx && t.indexTrusted)
        for (std::size_t i = 0; i < t.mdx->tags().size() && tag < 0; ++i)
            if (t.mdx->tags()[i].spec.expression == expr && t.maintained(int(i)))
                tag = int(i);
    int field = tag >= 0 ? t.tagField[std::size_t(tag)] : -1;
    if (tag < 0 && !t.indexTrusted) {
        // The index could not be mended (a read-only open): the rows answer.
        field = fieldIndex(expr);
        if (field >= 0 && t.fields[std::size_t(field)].type == FieldType::Character)
            field = -1;
    }
    if (field < 0)
        return {};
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
            t.indexTrusted = false;
            return scan();
        }
        const_cast<Table*>(this)->rebuildIndexes();
    }
    return scan();
}

void Table::addIndex(const IndexDef& def)
{
    Impl& t = *m;
    if (t.readOnly)
        t.fail("the table is open read-only; changes are refused");
    if (t.failed)
        t.fail("an earlier write to this table failed; close and open it again");
    TagSpec spec;
    spec.name = upper(def.name);
    spec.expression = upper(def.expression);
    spec.format = def.primary ? uint8_t(kFormatPrimary | kFormatUnique) : def.unique ? kFormatUnique : 0;
    if (spec.name.empty() || spec.name.size() > kMaxTagNameLength)
        t.fail("index name \"" + def.name + "\" must have 1 to 27 characters");
    const int field = t.maintainableField(spec);
    if (field < 0)
        t.fail("index " + spec.name + ": " + def.expression + " is not an integer field of the table");
    if (t.mdx && t.mdx->findTag(spec.name) >= 0)
        t.fail("index " + spec.name + " already exists");
    if (t.mdx && !t.indexTrusted)
        t.fail("the production index disagrees with the rows and could not be rebuilt");
    const std::vector<IndexEntry> entries = t.entriesFromRows(spec, field);
    if (spec.unique())
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].value == entries[i - 1].value)
                t.fail("index " + spec.name + " is unique but " + spec.expression + " "
                       + std::to_string(int64_t(entries[i].value)) + " occurs twice");
    t.failed = true;
    t.header[kMdxFlagOffset] = 1;
    t.writeHeader(true);
    if (!t.mdx)
        t.mdx = MdxIndex::create(t.mdxPath, t.path.stem().string());
    t.mdx->addTag(spec, entries);
    t.mapTags();
    t.failed = false;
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
    for (const std::string& note : t.recoveryNotes)
        problem(note.substr(t.name().size() + 2));
    if (t.recoveryNotes.empty() && le32(t.header.data() + kRecordCountOffset) != t.recordCount)
        problem("the header counts " + std::to_string(t.headerCount) + " records but the file holds "
                + std::to_string(t.recordCount));
    if (t.interruptedAtOpen) {
        problem("an earlier change was interrupted before its index was written");
        result.indexDisagrees = true;
    }
    if (t.autoIncField >= 0) {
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
            const auto keyText = [&](const uint8_t* rec) {
                if (numeric)
                    return std::to_string(int64_t(t.integerAt(rec, f).value_or(0)));
                return std::string(reinterpret_cast<const char*>(rec + t.offsets[std::size_t(f)]),
                                   std::size_t(t.fields[std::size_t(f)].length));
            };
            std::vector<std::pair<uint32_t, std::string>> have;
            std::vector<std::pair<uint32_t, std::string>> want;
            for (const StoredEntry& s : stored) {
                const auto* key = reinterpret_cast<const uint8_t*>(s.key.data());
                have.emplace_back(s.recno, numeric ? std::to_string(int64_t(decodeNumericKey(key)))
                                                   : s.key.substr(0, std::size_t(t.fields[std::size_t(f)].length)));
            }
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
