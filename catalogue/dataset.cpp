// The dataset's cursor and edit buffer: where its table lives, open and close,
// navigation, editing and posting, and the checks every call makes. The fields,
// the filter, the look-ups and the links to bound controls are in dataset*.cpp beside it.

#include "catalogue/dataset.h"

#include "dbf/recordcodec.h"
#include "catalogue/filterexpression.h"
#include "catalogue/fspath.h"
#include "catalogue/programfolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace {

bool isIntegerType(dbf::FieldType type)
{
    // Every other field type is treated as text throughout the dataset (m_integer, m_keyed).
    return type == dbf::FieldType::Integer || type == dbf::FieldType::AutoIncrement;
}

}  // namespace

Dataset::Dataset(QString name) : m_name(std::move(name)) {}

// Links may already be gone when their dataset dies: close without telling them.
Dataset::~Dataset() = default;


void Dataset::setFilePath(const QString& folder)
{
    // The open table was built from these settings, so a change only takes effect through close()
    // and open().
    if (active())
        fail(QStringLiteral("the folder cannot change while the table is open"));
    m_folder = folder;
}

void Dataset::setTableName(const QString& fileName)
{
    if (active())
        fail(QStringLiteral("the file name cannot change while the table is open"));
    m_tableName = fileName;
}

void Dataset::setReadOnly(bool readOnly)
{
    if (active())
        fail(QStringLiteral("read-only cannot change while the table is open"));
    m_readOnly = readOnly;
}

// The engine knows only exclusive read-write and read-only use; a writable table
// is always held exclusively, so that no other program writes it meanwhile.
void Dataset::setExclusive(bool exclusive)
{
    m_exclusive = exclusive;
}

void Dataset::addIndexDef(const QString& name, const QString& expression, bool primary)
{
    if (active())
        fail(QStringLiteral("index definitions cannot change while the table is open"));
    // Definitions are only appended, never checked for duplicates; they are handed to the engine
    // on each open.
    dbf::IndexDef def;
    def.name = name.toStdString();
    def.expression = expression.toStdString();
    def.primary = primary;
    m_indexDefs.push_back(std::move(def));
}

QString Dataset::fullPath() const
{
    // Example: folder "data" and file name "X.DBF" give the program folder joined with
    // "data/X.DBF"; cleanPath collapses "." and ".." segments.
    const QString folder =
        QDir::isRelativePath(m_folder) ? QDir(programFolder()).filePath(m_folder) : m_folder;
    return QDir::cleanPath(QDir(folder).filePath(m_tableName));
}


void Dataset::open(dbf::FileSystem& files)
{
    // Opening an open dataset keeps its current row and pending edit.
    if (active())
        return;
    if (m_tableName.isEmpty())
        fail(QStringLiteral("no table file name is set"));
    // Cleared first so the report describes only this open attempt.
    m_openReport = {};
    // A dbf::Error thrown here leaves every member untouched, because nothing is committed until
    // the table is moved in below.
    auto table = dbf::Table::open(toFsPath(fullPath()),
                                  m_readOnly ? dbf::OpenMode::ReadOnly : dbf::OpenMode::Exclusive,
                                  m_indexDefs, &m_openReport, files);

    std::unique_ptr<FilterExpression> expression;
    // Filtered with blank filter text compiles nothing, so every row shows.
    if (m_filtered && !m_filterText.trimmed().isEmpty()) {
        try {
            expression = std::make_unique<FilterExpression>(FilterExpression::compile(m_filterText, *table));
        } catch (const FilterSyntaxError& e) {
            // The new table is still local, so it closes as this throws and the dataset stays
            // inactive.
            fail(QStringLiteral("cannot read the filter expression '%1': %2")
                     .arg(m_filterText, QString::fromStdString(e.what())));
        }
    }

    m_fieldNames.clear();
    m_offsets.clear();
    m_widths.clear();
    m_integer.clear();
    m_keyed.assign(table->fields().size(), false);
    for (const dbf::FieldDef& def : table->fields()) {
        // The running count of names equals the position of `def`, so the four per-field vectors
        // stay parallel in field order.
        m_offsets.push_back(table->fieldOffset(int(m_fieldNames.size())));
        m_widths.push_back(def.length);
        m_integer.push_back(isIntegerType(def.type));
        m_fieldNames << QString::fromStdString(def.name);
    }
    for (const dbf::IndexDef& index : table->indexes()) {
        // Only an index whose whole expression names one field (case ignored) marks it; a compound
        // expression resolves to -1 and is skipped.
        const int field = fieldIndex(QString::fromStdString(index.expression).trimmed());
        if (field >= 0 && isIntegerType(table->fields()[size_t(field)].type))
            m_keyed[size_t(field)] = true;
    }

    // Committed only after everything that can throw has succeeded.
    m_table = std::move(table);
    m_filterExpression = std::move(expression);
    m_state = DatasetState::Browse;
    m_modified = false;
    m_visible.clear();
    m_scanned = 0;
    scanFor(1);  // the rest is found as it is asked for
    // The sync clock starts at open, so the first posts wait a full interval before a flush.
    m_lastSync = std::chrono::steady_clock::now();
    // After open, bof is always set; eof is set, and the cursor is -1, only when no row is
    // visible.
    m_cursor = m_visible.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_visible.empty();
    notify(&DataLink::activeChanged);
    notify(&DataLink::stateChanged);
    if (!m_visible.empty())
        fireAfterScroll();
}

void Dataset::close()
{
    if (!active())
        return;
    // A pending edit is discarded without posting.
    m_buffer.reset();
    m_table.reset();
    m_filterExpression.reset();
    m_visible.clear();
    m_scanned = 0;
    m_fieldNames.clear();
    m_offsets.clear();
    m_widths.clear();
    m_integer.clear();
    m_keyed.clear();
    m_cursor = -1;
    m_state = DatasetState::Inactive;
    m_modified = false;
    m_bof = m_eof = true;
    notify(&DataLink::activeChanged);
    notify(&DataLink::stateChanged);
}


bool Dataset::isEmpty() const
{
    // The row being inserted counts, so no scan is needed.
    if (m_state == DatasetState::Insert)
        return false;
    scanFor(1);
    return m_visible.empty();
}

int Dataset::recordCount() const
{
    // Scans the whole table, not just the rows found so far.
    scanAll();
    return int(m_visible.size());
}

int Dataset::recNo() const
{
    // Gives 0 with no current row and visible count + 1 while inserting.
    return m_cursor + 1;
}

int Dataset::displayRowCount() const
{
    scanAll();
    // Example: 3 visible rows while inserting give 4, with the current row at index 3.
    return int(m_visible.size()) + (m_state == DatasetState::Insert ? 1 : 0);
}

uint32_t Dataset::physicalRecNo() const
{
    if (m_state == DatasetState::Insert || m_cursor < 0 || size_t(m_cursor) >= m_visible.size())
        return 0;
    return m_visible[size_t(m_cursor)];
}


void Dataset::first()
{
    checkActive();
    // May post a pending edit, running after-post, before the cursor moves.
    checkBrowseMode();
    scanFor(1);
    setCursor(m_visible.empty() ? -1 : 0, true, m_visible.empty());
    fireAfterScroll();
}

void Dataset::last()
{
    checkActive();
    checkBrowseMode();
    scanAll();
    // On an empty dataset the index is -1 and bof and eof are both set.
    setCursor(int(m_visible.size()) - 1, m_visible.empty(), true);
    fireAfterScroll();
}

void Dataset::next()
{
    moveBy(1);
}

void Dataset::prior()
{
    moveBy(-1);
}

// A move past either end stays on the end row and sets eof (bof); a move from
// there further on does nothing. After-scroll fires either way.
int Dataset::moveBy(int distance)
{
    checkActive();
    checkBrowseMode();
    // Example: cursor 2, distance 1 asks for 4 visible rows; with only 3, wanted 3 exceeds 2, so
    // the cursor stays, moved is 0 and eof is set.
    if (distance > 0 && !m_eof)
        scanFor(size_t(std::max(m_cursor, 0)) + size_t(distance) + 1);
    const int64_t count = int64_t(m_visible.size());
    int moved = 0;
    // No row to move to: both flags are set and nothing moves.
    if (count == 0 || m_cursor < 0) {
        m_bof = m_eof = true;
    } else if (distance > 0 && !m_eof) {
        const int64_t wanted = int64_t(m_cursor) + distance;
        const int target = int(std::min(wanted, count - 1));
        moved = target - m_cursor;
        // bof clears only when the cursor really moved forward.
        setCursor(target, moved > 0 ? false : m_bof, wanted > count - 1);
    } else if (distance < 0 && !m_bof) {
        const int64_t wanted = int64_t(m_cursor) + distance;
        const int target = int(std::max<int64_t>(wanted, 0));
        moved = target - m_cursor;
        // Example: cursor 1, distance -3: wanted -2, target 0, moved -1, bof set and eof cleared.
        setCursor(target, wanted < 0, moved < 0 ? false : m_eof);
    }
    fireAfterScroll();
    return moved;
}

void Dataset::setRecNo(int recNo)
{
    checkActive();
    checkBrowseMode();
    // Example: recNo 10 with 4 visible rows puts the cursor on index 3 and clears bof and eof;
    // recNo 0 or less goes to the first row.
    scanFor(size_t(std::max(recNo, 1)));
    if (!m_visible.empty()) {
        setCursor(std::clamp(recNo, 1, int(m_visible.size())) - 1, false, false);
    }
    fireAfterScroll();
}

void Dataset::setCursor(int index, bool bof, bool eof)
{
    // bof and eof are always updated; links hear only of a real move.
    const bool moved = index != m_cursor;
    m_cursor = index;
    m_bof = bof;
    m_eof = eof;
    if (moved)
        notify(&DataLink::recordChanged);
}


void Dataset::append()
{
    checkActive();
    // The read-only check comes before checkBrowseMode, so a refused append posts nothing.
    checkWritable("append a row");
    checkBrowseMode();
    // The whole scan is needed because the cursor is set to the full visible count.
    scanAll();  // the new row shows after the last
    // Restored by cancel when the insert is dropped.
    m_cursorBeforeInsert = m_cursor;
    m_buffer.emplace(m_table->blankRow());
    m_state = DatasetState::Insert;
    m_modified = false;
    // One past the stored rows: the extra row displayRowCount adds.
    m_cursor = int(m_visible.size());
    m_bof = m_eof = false;
    notify(&DataLink::stateChanged);
    notify(&DataLink::layoutChanged);
    notify(&DataLink::recordChanged);
    fireAfterScroll();
}

void Dataset::insert()
{
    append();
}

void Dataset::edit()
{
    checkActive();
    checkWritable("edit a row");
    // Already editing or inserting: the pending buffer stays as it is.
    if (m_state != DatasetState::Browse)
        return;
    scanFor(1);
    if (m_visible.empty()) {
        append();
        return;
    }
    // Rows found since (a lazy scan after rows were added) do not make one current.
    const uint32_t recno = physicalRecNo();
    if (recno == 0)
        fail(QStringLiteral("cannot edit: no row is current"));
    // The buffer starts as a copy of the stored row.
    m_buffer.emplace(m_table->row(recno));
    m_state = DatasetState::Edit;
    m_modified = false;
    notify(&DataLink::stateChanged);
}

void Dataset::post()
{
    checkActive();
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        fail(QStringLiteral("cannot post: the table is not in edit or insert state"));
    if (m_state == DatasetState::Insert) {
        // A dbf::Error here leaves insert state and the buffer intact, so the edit stays pending.
        const uint32_t recno = m_table->append(*m_buffer);
        // The row is stored: whatever fails below, posting again must not write it twice.
        m_buffer.reset();
        m_state = DatasetState::Browse;
        m_modified = false;
        m_cursor = std::min(m_cursorBeforeInsert, int(m_visible.size()) - 1);
        // A new record number is the highest, so the row shows last, filter or not.
        scanThrough(recno - 1);
        m_visible.push_back(recno);
        m_scanned = recno;
        m_cursor = int(m_visible.size()) - 1;
    } else {
        // Writes the buffer over the stored row under the cursor.
        m_table->update(m_visible[size_t(m_cursor)], *m_buffer);
    }
    m_buffer.reset();
    m_state = DatasetState::Browse;
    m_modified = false;
    // Runs after each post, so a run of posts flushes at most once per interval.
    syncIfDue();
    notify(&DataLink::stateChanged);
    notify(&DataLink::dataChanged);
    // Last, because the handler may edit and post this very table again.
    if (afterPost) {
        // A copy, so the handler keeps running even if it replaces afterPost.
        const auto handler = afterPost;
        handler(*this);
    }
}

void Dataset::setSyncInterval(int milliseconds)
{
    m_syncIntervalMs = milliseconds;
}

void Dataset::syncIfDue()
{
    if (m_syncIntervalMs <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Example: with 2000 ms, a post 1500 ms after the last sync returns here; one at 2100 ms
    // flushes.
    if (now - m_lastSync < std::chrono::milliseconds(m_syncIntervalMs))
        return;
    // Set before the flush, so a failing flush is not retried on the very next post.
    m_lastSync = now;
    m_table->flush();
}

void Dataset::cancel()
{
    checkActive();
    // Browse state has nothing to cancel; checkActive already rejected an inactive dataset.
    if (m_state == DatasetState::Browse)
        return;
    const bool wasInsert = m_state == DatasetState::Insert;
    // The cursor stands on a stored row again before any control hears of the
    // change: a control that reads the current row in answer must find it there.
    m_buffer.reset();
    m_state = DatasetState::Browse;
    m_modified = false;
    if (wasInsert) {
        // Example: an insert begun on an empty dataset had cursor -1, and min(-1, -1) puts it back
        // there with bof and eof set.
        m_cursor = std::min(m_cursorBeforeInsert, int(m_visible.size()) - 1);
        m_bof = m_eof = m_visible.empty();
    }
    notify(&DataLink::stateChanged);
    if (wasInsert) {
        notify(&DataLink::layoutChanged);
        notify(&DataLink::recordChanged);
    } else {
        // An edit dropped in place: the same row, its stored values shown again.
        notify(&DataLink::dataChanged);
    }
}

void Dataset::remove()
{
    checkActive();
    checkWritable("delete a row");
    // A row being inserted is not stored yet, so deleting it only drops it.
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (m_visible.empty())
        fail(QStringLiteral("cannot delete: there is no row"));
    const uint32_t recno = physicalRecNo();
    if (recno == 0)
        fail(QStringLiteral("cannot delete: no row is current"));
    // If the engine raises here, the dataset is unchanged.
    m_table->remove(recno);
    const bool wasEditing = m_state == DatasetState::Edit;
    m_buffer.reset();
    m_state = DatasetState::Browse;
    m_modified = false;
    m_visible.erase(m_visible.begin() + m_cursor);
    // A row past the scanned part may move up into the freed place. Example: 3 visible rows,
    // cursor 2: after the erase none follows, so the cursor clamps to 1; with none left it becomes
    // -1.
    scanFor(size_t(m_cursor) + 1);
    m_cursor = std::min(m_cursor, int(m_visible.size()) - 1);
    m_bof = m_eof = m_visible.empty();
    // stateChanged is sent only when a pending edit was dropped.
    if (wasEditing)
        notify(&DataLink::stateChanged);
    notify(&DataLink::layoutChanged);
    notify(&DataLink::recordChanged);
    fireAfterScroll();
}

void Dataset::checkBrowseMode()
{
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        return;
    // A failing post raises here and aborts the navigation that called this.
    if (m_modified)
        post();
    else
        cancel();
}

void Dataset::fail(const QString& what) const
{
    // The message reads "name (file name): what".
    throw CatalogueError(QStringLiteral("%1 (%2): %3").arg(m_name, m_tableName, what));
}

void Dataset::checkActive() const
{
    if (!active())
        fail(QStringLiteral("the table is not open"));
}

void Dataset::checkWritable(const char* operation) const
{
    // Checks only the read-only flag, not the state.
    if (m_readOnly)
        fail(QStringLiteral("the table is read-only: cannot %1").arg(QLatin1String(operation)));
}

void Dataset::checkEditing(int field) const
{
    checkFieldIndex(field);
    // Does not call edit(): the caller must already be in edit or insert state.
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        fail(QStringLiteral("cannot change field \"%1\": the table is not in edit or insert state")
                 .arg(m_fieldNames[field]));
}

int Dataset::requireField(const QString& name) const
{
    checkActive();
    const int index = fieldIndex(name);
    if (index < 0)
        fail(QStringLiteral("there is no field \"%1\"").arg(name));
    return index;
}

void Dataset::checkFieldIndex(int field) const
{
    checkActive();
    // checkActive runs first, so the name list of a closed table is never what is checked.
    if (field < 0 || field >= m_fieldNames.size())
        fail(QStringLiteral("there is no field number %1").arg(field));
}

bool Dataset::isIntegerField(int field) const
{
    // No bounds check: the field must already have passed checkFieldIndex or requireField.
    return m_integer[size_t(field)];
}
