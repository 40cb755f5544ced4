// Opening a table: its header and fields, the recovery after a crash or a power cut
// (rows the file does not hold, torn rows, the in-progress mark, the counter), and
// whether the index can be trusted or must be built again from the rows.

#include "tableimpl.h"

#include <algorithm>
#include <cstring>

namespace dbf {

using namespace format;

void Table::Impl::open(const std::filesystem::path& dbfPath, OpenMode mode, const std::vector<IndexDef>& declared,
                       OpenReport& rep)
{
    path = dbfPath;
    readOnly = mode == OpenMode::ReadOnly;
    keepDate = mode == OpenMode::Repair;
    file = File::open(dbfPath, readOnly ? File::Access::ReadOnly : File::Access::Exclusive);
    readHeader();
    index.bind(path, fields, offsets);
    const RecoveredRows rows = recoverRows(rep);
    openIndex(declared, rows, rep);
    if (keepDate && autoIncField >= 0) {
        // A repair also raises a counter that would give an Id already present.
        const uint32_t counter = nextAutoInc();
        checkCounter();
        if (nextAutoInc() != counter)
            writeHeader(false);
    }
}

// The header and the field descriptors; every fault is an error naming the file.
void Table::Impl::readHeader()
{
    const uint64_t size = file.size();
    if (size < kHeaderSize + 1)
        fail("not a dBase table: the file is too short for a header (" + std::to_string(size) + " bytes)");
    std::vector<uint8_t> head(kHeaderSize);
    file.readExact(0, head.data(), head.size());
    if ((head[0] & kLevelMask) != kVersionLevel7)
        fail("not a dBase level 7 table (version byte " + std::to_string(head[0]) + ")");
    headerLength = le16(head.data() + kHeaderLengthOffset);
    recordLength = le16(head.data() + kRecordLengthOffset);
    headerCount = le32(head.data() + kRecordCountOffset);
    if (headerLength < int(kHeaderSize + 1) || uint64_t(headerLength) > size)
        fail("damaged header: header length " + std::to_string(headerLength) + " does not fit the file");
    header.assign(std::size_t(headerLength), 0);
    file.readExact(0, header.data(), header.size());
    int sum = 1;
    std::size_t at = kHeaderSize;
    for (;; at += kDescriptorSize) {
        if (at >= header.size())
            fail("damaged header: the field descriptors have no end mark");
        if (header[at] == kHeaderTerminator)
            break;
        if (at + kDescriptorSize > header.size())
            fail("damaged header: a field descriptor is cut off");
        const uint8_t* d = header.data() + at;
        FieldDef f;
        f.name = std::string(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), kFieldNameSize));
        const char type = char(d[kFieldTypeOffset]);
        f.length = d[kFieldLengthOffset];
        const std::string label = "field " + std::to_string(fields.size() + 1) + " (" + f.name + ")";
        if (f.name.empty())
            fail("damaged header: " + label + " has no name");
        if (type == 'C')
            f.type = FieldType::Character;
        else if (type == 'I')
            f.type = FieldType::Integer;
        else if (type == '+')
            f.type = FieldType::AutoIncrement;
        else
            fail("damaged header or unsupported table: " + label + " has type '" + std::string(1, type)
                 + "'; only C, I and + are read");
        if (f.length == 0 || (f.type != FieldType::Character && f.length != kIntegerLength))
            fail("damaged header: " + label + " has length " + std::to_string(f.length));
        if (f.type == FieldType::AutoIncrement && autoIncField < 0)
            autoIncField = int(fields.size());
        offsets.push_back(sum);
        sum += f.length;
        fields.push_back(f);
    }
    if (fields.empty())
        fail("damaged header: the table has no fields");
    // The first record follows the terminator at once; any other header length
    // would read every row shifted.
    if (at + 1 != header.size())
        fail("damaged header: header length " + std::to_string(headerLength) + " does not match its "
             + std::to_string(fields.size()) + " field descriptors (" + std::to_string(at + 1) + ")");
    if (sum != recordLength)
        fail("damaged header: record length " + std::to_string(recordLength)
             + " does not match the fields (" + std::to_string(sum) + ")");
    const uint64_t present = (size - uint64_t(headerLength)) / uint64_t(recordLength);
    if (present > UINT32_MAX)
        fail("the file is too large");
    recordCount = uint32_t(present);
    codePage = CodePage::forLanguageDriver(languageDriver());
    markDurable = header[kInProgressOffset] != 0;
}

Table::Impl::RecoveredRows Table::Impl::recoverRows(OpenReport& rep)
{
    const uint32_t present = recordCount;
    // What a power cut can leave: a header that counts rows the file does not hold,
    // and rows at the end that were never completely written (a flag byte of 0, or
    // no autoincrement value, which every row this engine or TDbf writes has).
    if (headerCount > recordCount) {
        recoveryNotes.push_back(name() + ": the header counts " + std::to_string(headerCount)
                                + " records but the file holds only " + std::to_string(recordCount)
                                + "; the rows beyond the file are dropped");
    }
    uint32_t complete = recordCount;
    while (complete > 0) {
        const uint8_t* rec = record(complete);
        if (rec[0] != 0 && (autoIncField < 0 || integerAt(rec, autoIncField)))
            break;
        --complete;
    }
    if (complete < recordCount) {
        recoveryNotes.push_back(name() + ": " + (complete + 1 == recordCount ? "row " : "rows ")
                                + std::to_string(complete + 1)
                                + (complete + 1 == recordCount ? "" : " to " + std::to_string(recordCount))
                                + " were never completely written and are dropped");
        recordCount = complete;
        dataLoaded = false;
        mapping = File::Mapping();
        singleReads = 0;
    }
    RecoveredRows recovered;
    recovered.dropped = !recoveryNotes.empty();
    if (recovered.dropped && !readOnly) {
        // The file ends after the last complete row, as TDbf expects.
        const uint8_t eof = kEndOfFile;
        file.truncate(recordOffset(recordCount + 1));
        file.write(recordOffset(recordCount + 1), &eof, 1);
    }
    // After an interrupted session, rows in the middle can be torn the same way
    // (a sector of a new row lost while a later row's got through). They have no
    // Id for anything to refer to: an exclusive open marks them deleted.
    std::vector<uint32_t> torn;
    if (header[kInProgressOffset] != 0 || headerCount != present) {
        for (uint32_t r = 1; r <= recordCount; ++r) {
            const uint8_t* rec = record(r);
            if (rec[0] == 0 || (rec[0] != kDeletedFlag && autoIncField >= 0 && !integerAt(rec, autoIncField)))
                torn.push_back(r);
        }
    }
    if (!torn.empty()) {
        std::string rows;
        for (std::size_t i = 0; i < torn.size(); ++i)
            rows += (i == 0 ? "" : i + 1 == torn.size() ? " and " : ", ") + std::to_string(torn[i]);
        recoveryNotes.push_back(name() + ": " + (torn.size() == 1 ? "row " : "rows ") + rows
                                + (torn.size() == 1 ? " was" : " were") + " never completely written"
                                + (readOnly ? "" : " and " + std::string(torn.size() == 1 ? "is" : "are")
                                                         + " marked deleted"));
        if (!readOnly) {
            const uint8_t flag = kDeletedFlag;
            for (uint32_t r : torn) {
                file.write(recordOffset(r), &flag, 1);
                storeLoaded(r, &flag, 1);
            }
        }
    }
    for (const std::string& note : recoveryNotes)
        rep.notes.push_back(note);
    recovered.torn = !torn.empty();
    return recovered;
}

// The production index: faults found here are mended, not raised.
void Table::Impl::openIndex(const std::vector<IndexDef>& declared, RecoveredRows rows, OpenReport& rep)
{
    bool mustRebuild = false;
    std::vector<TagSpec> specs;
    const bool wantIndex = header[kMdxFlagOffset] == 1 || !declared.empty();
    if (wantIndex) {
        if (!index.fileExists()) {
            if (header[kMdxFlagOffset] == 1) {
                index.setFault(index.path().filename().string() + " is missing");
                rep.notes.push_back(index.fault());
                mustRebuild = true;
            }
        } else {
            specs = index.open(readOnly ? File::Access::ReadOnly : File::Access::Exclusive);
            if (!index.fault().empty()) {
                rep.notes.push_back(index.fault());
                mustRebuild = true;
            }
        }
    }
    if (header[kInProgressOffset] != 0) {
        interruptedAtOpen = true;
        rep.notes.push_back(name() + ": an earlier change was interrupted before its index was written");
        mustRebuild = true;
    }
    if ((rows.dropped || rows.torn) && index.hasTags())
        mustRebuild = true;  // the index may hold rows that are gone
    if (rows.dropped && !readOnly && recordCount <= headerCount)
        writeHeader(mustRebuild);
    if (recordCount > headerCount) {
        rep.notes.push_back(name() + ": the header counts " + std::to_string(headerCount)
                            + " records but the file holds " + std::to_string(recordCount));
        // Rows past the count were written by a change that did not finish: are they indexed?
        if (index.present() && !mustRebuild) {
            try {
                for (uint32_t r = headerCount + 1; r <= recordCount && !mustRebuild; ++r)
                    mustRebuild = !index.holdsKeysOf(r, record(r));
            } catch (const IndexDamaged& e) {
                index.setFault(e.what());
                rep.notes.push_back(e.what());
                mustRebuild = true;
            }
        }
        if (!readOnly)
            writeHeader(mustRebuild);
    }

    // Declared tags that the index does not hold.
    std::vector<TagSpec> missing;
    for (const IndexDef& def : declared) {
        const TagSpec spec = IndexSet::specOf(def);
        const auto named = [&](const TagSpec& s) { return s.name == spec.name; };
        if (std::any_of(specs.begin(), specs.end(), named) || std::any_of(missing.begin(), missing.end(), named))
            continue;
        if (index.maintainableField(spec) < 0)
            fail("declared index " + def.name + " on " + def.expression + " is not on an integer field");
        missing.push_back(spec);
    }

    if (mustRebuild) {
        const bool canRebuild = std::all_of(specs.begin(), specs.end(), [&](const TagSpec& s) {
            return index.maintainableField(s) >= 0;
        });
        if (readOnly || !canRebuild) {
            index.distrust();
            rep.notes.push_back(name() + ": the index is not used; searches read the rows"
                                + std::string(readOnly ? " (opened read-only)" : " (it holds tags this program cannot build)"));
        } else {
            specs.insert(specs.end(), missing.begin(), missing.end());
            for (const TagSpec& s : missing)
                rep.tagsAdded.push_back(s.name);
            missing.clear();
            rebuild(specs);
            rep.indexRebuilt = true;
        }
    }
    if (!missing.empty()) {
        if (readOnly) {
            for (const TagSpec& s : missing)
                rep.notes.push_back(name() + ": declared index " + s.name + " is missing (opened read-only)");
        } else {
            for (const TagSpec& s : missing) {
                IndexDef def;
                def.name = s.name;
                def.expression = s.expression;
                def.primary = s.primary();
                def.unique = s.unique();
                addIndex(def);
                rep.tagsAdded.push_back(s.name);
            }
        }
    }
}

}  // namespace dbf
