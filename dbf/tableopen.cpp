// Opening a table: its header and fields, the recovery after a crash or a power cut
// (rows the file does not hold, torn rows, the in-progress mark, the counter), and
// whether the index can be trusted or must be built again from the rows.

#include "tableimpl.h"

#include <algorithm>
#include <cstring>

namespace dbf {

using namespace format;

void Table::Impl::open(FileSystem& fileSystem, const std::filesystem::path& dbfPath, OpenMode mode,
                       const std::vector<IndexDef>& declared, OpenReport& rep)
{
    files = &fileSystem;
    path = dbfPath;
    readOnly = mode == OpenMode::ReadOnly;
    keepDate = mode == OpenMode::Repair;
    file = File::open(*files, dbfPath, readOnly ? File::Access::ReadOnly : File::Access::Exclusive);
    readHeader();
    rep.header.recordCount = headerCount;
    rep.header.inProgress = header[kInProgressOffset] != 0;
    if (autoIncField >= 0)
        rep.header.counter = nextAutoInc();
    index.bind(*files, path, fields, offsets);
    journal.bind(*files, path, recordLength);
    FoundIndex found = readIndexFile(declared, rep);
    recovered = recoverRows(found, rep);
    if (!readOnly)
        rep.mended = recovered.notes;
    openIndex(declared, std::move(found), recovered, rep);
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

namespace {

// "row 7", "rows 3 and 9", "rows 3, 5 and 9"
std::string rowList(const std::vector<uint32_t>& rows)
{
    std::string out = rows.size() == 1 ? "row " : "rows ";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out += (i == 0 ? "" : i + 1 == rows.size() ? " and " : ", ") + std::to_string(rows[i]);
    return out;
}

}  // namespace

uint64_t Table::Impl::headerPrint() const
{
    std::vector<uint8_t> h = header;
    std::fill_n(h.begin() + std::ptrdiff_t(kDateOffset), 3, uint8_t(0));
    std::fill_n(h.begin() + std::ptrdiff_t(kRecordCountOffset), 4, uint8_t(0));
    h[kInProgressOffset] = 0;
    h[kMdxFlagOffset] = 0;
    if (autoIncField >= 0)
        std::fill_n(h.begin() + std::ptrdiff_t(counterOffset()), 4, uint8_t(0));
    return RowJournal::hash(h.data(), h.size());
}

std::vector<uint64_t> Table::Impl::sectorHashes(uint32_t recno, const uint8_t* rec) const
{
    std::vector<uint64_t> hashes;
    const uint64_t start = recordOffset(recno);
    const uint64_t end = start + uint64_t(recordLength);
    for (uint64_t from = start + 1; from < end;) {
        const uint64_t to = std::min(end, (from / kSectorSize + 1) * kSectorSize);
        hashes.push_back(RowJournal::hash(rec + (from - start), std::size_t(to - from)));
        from = to;
    }
    return hashes;
}

std::optional<std::string> Table::Impl::journalMismatch(const RowJournal::Found& found) const
{
    if (found.state.headerPrint != headerPrint())
        return std::string("the table's header is not the one it was written for");
    const uint32_t rows = found.state.rows;
    if (rows > recordCount)
        return "it was written when the table held " + std::to_string(rows) + " rows, and it holds "
               + std::to_string(recordCount);
    if (rows == 0)
        return std::nullopt;
    // The interval's last row as it found it: the row itself, or changed in place by
    // the interval (whole or torn).
    const std::vector<uint64_t> now = sectorHashes(rows, record(rows));
    const RowJournal::Row* logged = nullptr;
    for (const RowJournal::Row& j : found.rows)
        if (j.recno == rows)
            logged = &j;
    bool same = now.size() == found.state.lastRow.size();
    for (std::size_t i = 0; same && i < now.size(); ++i) {
        same = now[i] == found.state.lastRow[i]
               || (logged && std::any_of(logged->written.begin(), logged->written.end(), [&](const auto& v) {
                      return v.size() == now.size() && v[i] == now[i];
                  }));
    }
    if (!same)
        return "row " + std::to_string(rows) + " is not the row it was written for";
    return std::nullopt;
}

// A power cut keeps or loses each 512-byte sector of a write. A row appended past
// the old end of the file reads zeros where its sectors did not reach the disk (its
// flag byte may read the end-of-file byte it was written over): the share of the
// row after its flag in the flag's sector, or a sector's share in which a character
// field lies (whole rows pad character fields with blanks, never with zeros). A flag
// byte alone is no evidence: TDbf leaves its end-of-file byte on whole rows (the
// first row after its pack, a row it appends after a lagging count) and reads them
// as live.
bool Table::Impl::neverCompletelyWritten(uint32_t recno, const uint8_t* rec) const
{
    const auto zero = [](uint8_t b) { return b == 0; };
    const uint64_t start = recordOffset(recno);
    const uint64_t end = start + uint64_t(recordLength);
    const uint64_t firstEnd = std::min(end, (start / kSectorSize + 1) * kSectorSize);
    if ((rec[0] == 0 || rec[0] == kEndOfFile) && firstEnd > start + 1
        && std::all_of(rec + 1, rec + (firstEnd - start), zero))
        return true;
    for (uint64_t at = start + 1; at < end;) {
        const uint64_t next = std::min(end, (at / kSectorSize + 1) * kSectorSize);
        const std::size_t from = std::size_t(at - start);
        const std::size_t to = std::size_t(next - start);
        at = next;
        if (!std::all_of(rec + from, rec + to, zero))
            continue;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::size_t fieldStart = std::size_t(offsets[f]);
            const std::size_t fieldEnd = fieldStart + std::size_t(fields[f].length);
            if (fields[f].type == FieldType::Character && fieldStart < to && fieldEnd > from)
                return true;
        }
    }
    return false;
}

void Table::Impl::usePrivateCopy()
{
    if (privateData)
        return;
    privateData = true;
    dataLoaded = false;
    mapping = File::Mapping();
    loadData();
}

std::vector<const RowJournal::Row*> Table::Impl::tornInPlace(const RowJournal::Found& found) const
{
    std::vector<const RowJournal::Row*> torn;
    std::vector<uint8_t> old(std::size_t(recordLength), kLiveFlag);
    for (const RowJournal::Row& j : found.rows) {
        if (j.recno < 1 || j.recno > recordCount)
            continue;
        const uint8_t* rec = record(j.recno);
        if (std::equal(j.old.begin(), j.old.end(), rec + 1))
            continue;
        const std::vector<uint64_t> now = sectorHashes(j.recno, rec);
        if (std::find(j.written.begin(), j.written.end(), now) != j.written.end())
            continue;
        std::copy(j.old.begin(), j.old.end(), old.begin() + 1);
        const std::vector<uint64_t> was = sectorHashes(j.recno, old.data());
        bool ours = true;
        for (std::size_t i = 0; ours && i < now.size(); ++i) {
            ours = now[i] == was[i] || std::any_of(j.written.begin(), j.written.end(), [&](const auto& v) {
                       return v.size() == now.size() && v[i] == now[i];
                   });
        }
        // A sector that holds anything else was written by another program since:
        // the row is its row, whole.
        if (ours)
            torn.push_back(&j);
    }
    return torn;
}

Table::Impl::RecoveredRows Table::Impl::recoverRows(const FoundIndex& found, OpenReport& rep)
{
    const uint32_t present = recordCount;
    RecoveredRows recovered;
    const RowJournal::Found journaled = RowJournal::read(*files, path, recordLength);
    const std::string journalName = RowJournal::pathFor(path).filename().string();
    std::optional<std::string> mismatch;
    if (journaled.kind == RowJournal::Found::Kind::Unreadable || journaled.kind == RowJournal::Found::Kind::Earlier)
        mismatch = journaled.why;
    else if (journaled.kind == RowJournal::Found::Kind::Written)
        mismatch = journalMismatch(journaled);
    const bool applies = journaled.kind == RowJournal::Found::Kind::Written && !mismatch;
    bool wrote = false;
    const auto markFirst = [&] {
        if (readOnly)
            usePrivateCopy();
        else if (!wrote)
            writeHeader(true);  // set and synced first: a cut from here on makes the next open look again
        wrote = true;
    };

    // Rows a cut tore while they were overwritten in place get their old bytes back.
    if (applies) {
        for (const RowJournal::Row* j : tornInPlace(journaled)) {
            markFirst();
            if (readOnly) {
                std::memcpy(const_cast<uint8_t*>(loadedRecord(j->recno)) + 1, j->old.data(), j->old.size());
            } else {
                file.write(recordOffset(j->recno) + 1, j->old.data(), j->old.size());
                if (dataLoaded && j->recno > mappedRecords)
                    std::memcpy(const_cast<uint8_t*>(loadedRecord(j->recno)) + 1, j->old.data(), j->old.size());
            }
            recovered.rolledBack.push_back(j->recno);
        }
        std::sort(recovered.rolledBack.begin(), recovered.rolledBack.end());
    }
    if (!recovered.rolledBack.empty())
        recovered.notes.push_back(rowList(recovered.rolledBack) + (recovered.rolledBack.size() == 1 ? " was" : " were")
                                  + " torn by an interrupted change"
                                  + (readOnly ? "" : recovered.rolledBack.size() == 1 ? " and is put back as it was"
                                                                                      : " and are put back as they were"));
    const std::size_t mismatchNote = recovered.notes.size();
    if (mismatch) {
        recovered.notes.push_back(journalName + " was not written for the table as it is now (" + *mismatch
                                  + "); it is not applied");
    }
    // Only rows the interrupted interval appended can have been left incomplete by it.
    const uint32_t appendedAfter = applies ? journaled.state.rows : recordCount;
    const bool afterCut = header[kInProgressOffset] != 0 || headerCount != present || applies;
    // What a power cut can leave: a header that counts rows the file does not hold,
    // and rows at the end that were never completely written.
    if (headerCount > recordCount) {
        recovered.notes.push_back("the header counts " + std::to_string(headerCount)
                                  + " records but the file holds only " + std::to_string(recordCount)
                                  + "; the rows beyond the file are dropped");
    }
    uint32_t complete = recordCount;
    while (complete > appendedAfter && record(complete)[0] != kDeletedFlag
           && neverCompletelyWritten(complete, record(complete)))
        --complete;
    if (complete < recordCount) {
        std::vector<uint32_t> cut;
        for (uint32_t r = complete + 1; r <= recordCount; ++r)
            cut.push_back(r);
        recovered.droppedRows = cut;
        recovered.notes.push_back(rowList(cut) + (cut.size() == 1 ? " was" : " were")
                                  + " never completely written and " + (cut.size() == 1 ? "is" : "are")
                                  + " dropped");
        recordCount = complete;
        if (!privateData) {  // a private copy keeps its mended rows; the rows past the count go unread
            dataLoaded = false;
            mapping = File::Mapping();
            singleReads = 0;
        }
    }
    recovered.dropped = headerCount > present || !recovered.droppedRows.empty();
    if (recovered.dropped && !readOnly) {
        // The file ends after the last complete row, as TDbf expects.
        if (!recovered.droppedRows.empty())
            markFirst();
        const uint8_t eof = kEndOfFile;
        file.truncate(recordOffset(recordCount + 1));
        file.write(recordOffset(recordCount + 1), &eof, 1);
    }
    // Rows in the middle that the interval appended can be torn the same way (a
    // sector of a new row lost while a later row's got through). They have no Id for
    // anything to refer to: they are marked deleted. A live row without an
    // autoincrement value but otherwise whole is kept and given the next Id.
    std::vector<uint32_t> noId;
    if (afterCut) {
        for (uint32_t r = 1; r <= recordCount; ++r) {
            const uint8_t* rec = record(r);
            if (rec[0] == kDeletedFlag)
                continue;
            if (r > appendedAfter && neverCompletelyWritten(r, rec))
                recovered.tornRows.push_back(r);
            else if (autoIncField >= 0 && !integerAt(rec, autoIncField))
                noId.push_back(r);
        }
    } else if (autoIncField >= 0) {
        noId = rowsWithoutId(found);
    }
    const auto mend = [&](uint32_t recno, std::size_t at, const uint8_t* bytes, std::size_t n) {
        markFirst();
        if (readOnly)
            std::memcpy(const_cast<uint8_t*>(loadedRecord(recno)) + at, bytes, n);
        else {
            file.write(recordOffset(recno) + at, bytes, n);
            storeLoaded(recno, bytes, n);
        }
    };
    const uint8_t flag = kDeletedFlag;
    for (uint32_t r : recovered.tornRows)
        mend(r, 0, &flag, 1);
    if (!recovered.tornRows.empty())
        recovered.notes.push_back(rowList(recovered.tornRows) + (recovered.tornRows.size() == 1 ? " was" : " were")
                                  + " never completely written"
                                  + (readOnly ? "" : recovered.tornRows.size() == 1 ? " and is marked deleted"
                                                                                    : " and are marked deleted"));
    if (!noId.empty()) {
        checkCounter();
        const std::string field = fields[std::size_t(autoIncField)].name;
        for (uint32_t r : noId) {
            const uint32_t id = nextAutoInc();
            uint8_t bytes[kIntegerLength];
            codec::writeInteger(bytes, int32_t(id));
            mend(r, std::size_t(offsets[std::size_t(autoIncField)]), bytes, kIntegerLength);
            setNextAutoInc(id + 1);
            recovered.givenIds.emplace_back(r, int32_t(id));
            recovered.notes.push_back("row " + std::to_string(r) + " has no " + field
                                      + (readOnly ? "" : "; it is given " + field + " " + std::to_string(id)));
        }
        if (!readOnly)
            writeHeader(true);
    }
    if (!readOnly) {
        if (const auto aside = settleJournal(mismatch.has_value(), wrote || recovered.dropped, rep))
            recovered.notes[mismatchNote] += " and is kept as " + aside->filename().string();
    }
    for (const std::string& note : recovered.notes)
        rep.notes.push_back(name() + ": " + note);
    return recovered;
}

// Once the rows it speaks of are mended and on the disk, a journal is removed; one
// that was not applied is set aside, never removed. A journal that cannot be moved
// leaves the table readable.
std::optional<std::filesystem::path> Table::Impl::settleJournal(bool mismatch, bool rowsWritten, OpenReport& rep)
{
    if (rowsWritten)
        file.sync();
    const std::string journalName = RowJournal::pathFor(path).filename().string();
    if (mismatch) {
        try {
            return RowJournal::setAside(*files, path);
        } catch (const Error& e) {
            journal.block("was not written for the table as it is now and cannot be set aside (" + std::string(e.what())
                          + ")");
            rep.notes.push_back(name() + ": " + journalName + " cannot be set aside (" + e.what()
                                + "); changes are refused until it is moved");
        }
        return std::nullopt;
    }
    try {
        RowJournal::discard(*files, path);
    } catch (const Error& e) {
        // Applied, or empty: harmless where it is, and the next change writes over it.
        rep.notes.push_back(name() + ": " + journalName + " cannot be removed (" + e.what() + ")");
    }
    return std::nullopt;
}

// Live rows of a table closed cleanly that have no autoincrement value (written so
// by another program). A trusted tag on the field holds such rows under key 0, so
// an exclusive open of a large table reads no row. A read-only look (what check
// sees) and a repair read every row, so a row whose Id was lost behind the
// index's back is found there and mended by the repair.
std::vector<uint32_t> Table::Impl::rowsWithoutId(const FoundIndex& found) const
{
    const auto noId = [&](uint32_t r) {
        const uint8_t* rec = record(r);
        return rec[0] != kDeletedFlag && !integerAt(rec, autoIncField);
    };
    std::vector<uint32_t> rows;
    const std::string idField = upperCase(fields[std::size_t(autoIncField)].name);
    const int tag = found.mustRebuild || keepDate || readOnly ? -1 : index.tagOn(idField);
    if (tag >= 0) {
        if (const auto keyed = index.indexedRows(tag, 0)) {
            for (uint32_t r : *keyed)
                if (r >= 1 && r <= recordCount && noId(r))
                    rows.push_back(r);
            std::sort(rows.begin(), rows.end());
            return rows;
        }
    }
    for (uint32_t r = 1; r <= recordCount; ++r)
        if (noId(r))
            rows.push_back(r);
    return rows;
}

// The .mdx as it lies on disk; a fault is noted and makes the open build it again.
Table::Impl::FoundIndex Table::Impl::readIndexFile(const std::vector<IndexDef>& declared, OpenReport& rep)
{
    FoundIndex found;
    const bool wantIndex = header[kMdxFlagOffset] == 1 || !declared.empty();
    if (!wantIndex)
        return found;
    if (!index.fileExists()) {
        if (header[kMdxFlagOffset] == 1) {
            index.setFault(index.path().filename().string() + " is missing");
            rep.notes.push_back(index.fault());
            found.mustRebuild = true;
        }
    } else {
        found.specs = index.open(readOnly ? File::Access::ReadOnly : File::Access::Exclusive);
        if (!index.fault().empty()) {
            rep.notes.push_back(index.fault());
            found.mustRebuild = true;
        }
    }
    return found;
}

// The production index: faults found here are mended, not raised.
void Table::Impl::openIndex(const std::vector<IndexDef>& declared, FoundIndex found, const RecoveredRows& rows,
                            OpenReport& rep)
{
    bool mustRebuild = found.mustRebuild;
    std::vector<TagSpec> specs = std::move(found.specs);
    if (header[kInProgressOffset] != 0) {
        interruptedAtOpen = true;
        rep.notes.push_back(name() + ": an earlier change was interrupted before its index was written");
        mustRebuild = true;
    }
    if ((rows.dropped || rows.mended()) && index.hasTags())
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
            for (const TagSpec& s : missing) {
                rep.notes.push_back(name() + ": declared index " + s.name + " is missing (opened read-only)");
                missingTags.push_back(s.name);
            }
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
