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
    return type == dbf::FieldType::Integer || type == dbf::FieldType::AutoIncrement;
}

// The same digits as QString::number, without its locale machinery; empty for null.
QString integerString(std::optional<int32_t> number)
{
    if (!number)
        return QString();
    // Small numbers (type, song and record Ids) are texts over static digits:
    // no allocation and no reference count to keep.
    constexpr int32_t kStatic = 16384;
    struct Digits {
        char16_t text[kStatic][5];
        uint8_t length[kStatic];
    };
    static const Digits* table = [] {
        auto* d = new Digits;  // lives as long as the program, as the texts over it may
        for (int32_t i = 0; i < kStatic; ++i) {
            char digits[8];
            const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
            d->length[i] = uint8_t(end - digits);
            for (int k = 0; k < d->length[i]; ++k)
                d->text[i][k] = char16_t(digits[k]);
        }
        return d;
    }();
    if (*number >= 0 && *number < kStatic)
        return QString::fromRawData(reinterpret_cast<const QChar*>(table->text[*number]), table->length[*number]);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
    return QString::fromLatin1(digits, end - digits);
}

// The lower half of every code page a table may declare is ASCII.
bool isAscii(const uint8_t* p, int n)
{
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        if (dbf::codec::readWord(p + i) & kHighBits)
            return false;
    }
    for (; i < n; ++i) {
        if (p[i] & 0x80)
            return false;
    }
    return true;
}

}  // namespace

Dataset::Dataset(QString name) : m_name(std::move(name)) {}

// Links may already be gone when their dataset dies: close without telling them.
Dataset::~Dataset() = default;

// ---- where the table lives ----

void Dataset::setFilePath(const QString& folder)
{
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
    dbf::IndexDef def;
    def.name = name.toStdString();
    def.expression = expression.toStdString();
    def.primary = primary;
    m_indexDefs.push_back(std::move(def));
}

QString Dataset::fullPath() const
{
    const QString folder =
        QDir::isRelativePath(m_folder) ? QDir(programFolder()).filePath(m_folder) : m_folder;
    return QDir::cleanPath(QDir(folder).filePath(m_tableName));
}

// ---- open and close ----

void Dataset::open(dbf::FileSystem& files)
{
    if (active())
        return;
    if (m_tableName.isEmpty())
        fail(QStringLiteral("no table file name is set"));
    m_openReport = {};
    auto table = dbf::Table::open(toFsPath(fullPath()),
                                  m_readOnly ? dbf::OpenMode::ReadOnly : dbf::OpenMode::Exclusive,
                                  m_indexDefs, &m_openReport, files);

    std::unique_ptr<FilterExpression> expression;
    if (m_filtered && !m_filterText.trimmed().isEmpty()) {
        try {
            expression = std::make_unique<FilterExpression>(FilterExpression::compile(m_filterText, *table));
        } catch (const FilterSyntaxError& e) {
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
        m_offsets.push_back(table->fieldOffset(int(m_fieldNames.size())));
        m_widths.push_back(def.length);
        m_integer.push_back(isIntegerType(def.type));
        m_fieldNames << QString::fromStdString(def.name);
    }
    for (const dbf::IndexDef& index : table->indexes()) {
        const int field = fieldIndex(QString::fromStdString(index.expression).trimmed());
        if (field >= 0 && isIntegerType(table->fields()[size_t(field)].type))
            m_keyed[size_t(field)] = true;
    }

    m_table = std::move(table);
    m_filterExpression = std::move(expression);
    m_state = DatasetState::Browse;
    m_modified = false;
    m_visible.clear();
    m_scanned = 0;
    scanFor(1);  // the rest is found as it is asked for
    m_lastSync = std::chrono::steady_clock::now();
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

// ---- navigation ----

bool Dataset::isEmpty() const
{
    if (m_state == DatasetState::Insert)
        return false;
    scanFor(1);
    return m_visible.empty();
}

int Dataset::recordCount() const
{
    scanAll();
    return int(m_visible.size());
}

int Dataset::recNo() const
{
    return m_cursor + 1;
}

int Dataset::displayRowCount() const
{
    scanAll();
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
    if (distance > 0 && !m_eof)
        scanFor(size_t(std::max(m_cursor, 0)) + size_t(distance) + 1);
    const int64_t count = int64_t(m_visible.size());
    int moved = 0;
    if (count == 0 || m_cursor < 0) {
        m_bof = m_eof = true;
    } else if (distance > 0 && !m_eof) {
        const int64_t wanted = int64_t(m_cursor) + distance;
        const int target = int(std::min(wanted, count - 1));
        moved = target - m_cursor;
        setCursor(target, moved > 0 ? false : m_bof, wanted > count - 1);
    } else if (distance < 0 && !m_bof) {
        const int64_t wanted = int64_t(m_cursor) + distance;
        const int target = int(std::max<int64_t>(wanted, 0));
        moved = target - m_cursor;
        setCursor(target, wanted < 0, moved < 0 ? false : m_eof);
    }
    fireAfterScroll();
    return moved;
}

void Dataset::setRecNo(int recNo)
{
    checkActive();
    checkBrowseMode();
    scanFor(size_t(std::max(recNo, 1)));
    if (!m_visible.empty()) {
        setCursor(std::clamp(recNo, 1, int(m_visible.size())) - 1, false, false);
    }
    fireAfterScroll();
}

void Dataset::setCursor(int index, bool bof, bool eof)
{
    const bool moved = index != m_cursor;
    m_cursor = index;
    m_bof = bof;
    m_eof = eof;
    if (moved)
        notify(&DataLink::recordChanged);
}

// ---- editing ----

void Dataset::append()
{
    checkActive();
    checkWritable("append a row");
    checkBrowseMode();
    scanAll();  // the new row shows after the last
    m_cursorBeforeInsert = m_cursor;
    m_buffer.emplace(m_table->blankRow());
    m_state = DatasetState::Insert;
    m_modified = false;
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
        m_table->update(m_visible[size_t(m_cursor)], *m_buffer);
    }
    m_buffer.reset();
    m_state = DatasetState::Browse;
    m_modified = false;
    syncIfDue();
    notify(&DataLink::stateChanged);
    notify(&DataLink::dataChanged);
    // Last, because the handler may edit and post this very table again.
    if (afterPost) {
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
    if (now - m_lastSync < std::chrono::milliseconds(m_syncIntervalMs))
        return;
    m_lastSync = now;
    m_table->flush();
}

void Dataset::cancel()
{
    checkActive();
    if (m_state == DatasetState::Browse)
        return;
    const bool wasInsert = m_state == DatasetState::Insert;
    // The cursor stands on a stored row again before any control hears of the
    // change: a control that reads the current row in answer must find it there.
    m_buffer.reset();
    m_state = DatasetState::Browse;
    m_modified = false;
    if (wasInsert) {
        m_cursor = std::min(m_cursorBeforeInsert, int(m_visible.size()) - 1);
        m_bof = m_eof = m_visible.empty();
    }
    notify(&DataLink::stateChanged);
    if (wasInsert) {
        notify(&DataLink::layoutChanged);
        notify(&DataLink::recordChanged);
    } else {
        notify(&DataLink::dataChanged);
    }
}

void Dataset::remove()
{
    checkActive();
    checkWritable("delete a row");
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (m_visible.empty())
        fail(QStringLiteral("cannot delete: there is no row"));
    const uint32_t recno = physicalRecNo();
    if (recno == 0)
        fail(QStringLiteral("cannot delete: no row is current"));
    m_table->remove(recno);
    const bool wasEditing = m_state == DatasetState::Edit;
    m_buffer.reset();
    m_state = DatasetState::Browse;
    m_modified = false;
    m_visible.erase(m_visible.begin() + m_cursor);
    scanFor(size_t(m_cursor) + 1);
    m_cursor = std::min(m_cursor, int(m_visible.size()) - 1);
    m_bof = m_eof = m_visible.empty();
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
    if (m_modified)
        post();
    else
        cancel();
}

// ---- fields ----

int Dataset::fieldCount() const
{
    return int(m_fieldNames.size());
}

QString Dataset::fieldName(int index) const
{
    checkFieldIndex(index);
    return m_fieldNames[index];
}

int Dataset::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Dataset::fieldWidth(int index) const
{
    checkFieldIndex(index);
    return m_table->fields()[size_t(index)].length;
}

bool Dataset::isNull(const QString& field) const
{
    return isNull(requireField(field));
}

QString Dataset::asString(const QString& field) const
{
    return asString(requireField(field));
}

int Dataset::asInteger(const QString& field) const
{
    return asInteger(requireField(field));
}

QVariant Dataset::value(const QString& field) const
{
    return value(requireField(field));
}

bool Dataset::isNull(int field) const
{
    checkFieldIndex(field);
    return isIntegerField(field) ? !currentInteger(field) : !currentText(field);
}

QString Dataset::asString(int field) const
{
    // The checks of checkFieldIndex(), which raises the error when one fails.
    if (!active() || field < 0 || field >= m_fieldNames.size())
        checkFieldIndex(field);
    const bool integer = m_integer[size_t(field)];
    if (const uint32_t recno = storedCurrentRow()) {
        // A stored row read straight from its bytes (see storedText() and storedInteger()).
        const uint8_t* p = m_table->recordBytes(recno) + m_offsets[size_t(field)];
        if (integer)
            return integerString(dbf::codec::readInteger(p));
        const int end = dbf::codec::textLength(p, m_widths[size_t(field)]);
        if (end == 0)
            return QString();
        if (isAscii(p, end))
            return QString::fromLatin1(reinterpret_cast<const char*>(p), end);
    }
    if (integer)
        return integerString(currentInteger(field));
    return currentText(field).value_or(QString());
}

int Dataset::asInteger(int field) const
{
    checkFieldIndex(field);
    if (isIntegerField(field))
        return currentInteger(field).value_or(0);
    const QString text = currentText(field).value_or(QString()).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok)
        fail(QStringLiteral("field \"%1\" holds \"%2\", which is not a whole number")
                 .arg(m_fieldNames[field], text));
    return number;
}

QVariant Dataset::value(int field) const
{
    checkFieldIndex(field);
    if (isIntegerField(field)) {
        const auto number = currentInteger(field);
        return number ? QVariant(int(*number)) : QVariant();
    }
    const auto text = currentText(field);
    return text ? QVariant(*text) : QVariant();
}

void Dataset::setAsString(const QString& field, const QString& value)
{
    setAsString(requireField(field), value);
}

void Dataset::setAsInteger(const QString& field, int value)
{
    setAsInteger(requireField(field), value);
}

void Dataset::setValue(const QString& field, const QVariant& value)
{
    setValue(requireField(field), value);
}

void Dataset::setAsString(int field, const QString& value)
{
    checkEditing(field);
    if (isIntegerField(field)) {
        const QString text = value.trimmed();
        if (text.isEmpty()) {
            setIntegerField(field, std::nullopt);
            return;
        }
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok)
            fail(QStringLiteral("field \"%1\" takes whole numbers, not \"%2\"").arg(m_fieldNames[field], value));
        setIntegerField(field, number);
        return;
    }
    // Plain ASCII of a usual field width goes to the engine without a UTF-8 copy on the heap.
    constexpr qsizetype kShortText = 256;
    char ascii[kShortText];
    const qsizetype length = value.size();
    bool plain = length <= kShortText;
    for (qsizetype i = 0; plain && i < length; ++i) {
        const char16_t c = value.at(i).unicode();
        plain = c < 0x80;
        ascii[i] = char(c);
    }
    if (plain)
        m_buffer->setText(field, std::string_view(ascii, size_t(length)));
    else
        m_buffer->setText(field, value.toStdString());
    m_modified = true;
    notify(&DataLink::dataChanged);
}

void Dataset::setAsInteger(int field, int value)
{
    checkEditing(field);
    if (isIntegerField(field))
        setIntegerField(field, value);
    else
        setAsString(field, QString::number(value));
}

void Dataset::setValue(int field, const QVariant& value)
{
    checkEditing(field);
    if (value.isNull()) {
        m_buffer->setNull(field);
        m_modified = true;
        notify(&DataLink::dataChanged);
    } else if (isIntegerField(field) && value.typeId() != QMetaType::QString) {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            fail(QStringLiteral("field \"%1\" takes whole numbers, not \"%2\"")
                     .arg(m_fieldNames[field], value.toString()));
        setIntegerField(field, int(number));
    } else {
        setAsString(field, value.toString());
    }
}

void Dataset::setIntegerField(int field, std::optional<int32_t> value)
{
    // The lowest int32 is stored as the bytes of an empty field and would read back as null.
    if (value == std::numeric_limits<int32_t>::min())
        fail(QStringLiteral("field \"%1\" cannot hold %2").arg(m_fieldNames[field]).arg(*value));
    m_buffer->setInteger(field, value);
    m_modified = true;
    notify(&DataLink::dataChanged);
}

std::optional<QString> Dataset::currentText(int field) const
{
    if (m_buffer) {
        const auto text = m_buffer->text(field);
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
    }
    const uint32_t recno = storedCurrentRow();
    return recno ? storedText(recno, field) : std::nullopt;
}

std::optional<int32_t> Dataset::currentInteger(int field) const
{
    if (m_buffer)
        return m_buffer->integer(field);
    const uint32_t recno = storedCurrentRow();
    return recno ? storedInteger(recno, field) : std::nullopt;
}

// What the engine's text() gives (pad blanks and NULs removed, decoded from the
// code page, null when nothing is left), without its two string copies for the
// plain ASCII that most catalogue text is.
std::optional<QString> Dataset::storedText(uint32_t recno, int field) const
{
    const uint8_t* p = m_table->recordBytes(recno) + m_offsets[size_t(field)];
    const int end = dbf::codec::textLength(p, m_widths[size_t(field)]);
    if (end == 0)
        return std::nullopt;
    if (isAscii(p, end))
        return QString::fromLatin1(reinterpret_cast<const char*>(p), end);
    return QString::fromStdString(m_table->decode(std::string_view(reinterpret_cast<const char*>(p), size_t(end))));
}

std::optional<int32_t> Dataset::storedInteger(uint32_t recno, int field) const
{
    return dbf::codec::readInteger(m_table->recordBytes(recno) + m_offsets[size_t(field)]);
}

QString Dataset::displayText(int row, int field) const
{
    checkFieldIndex(field);
    if (row == m_cursor && m_buffer)
        return asString(field);
    if (row < 0)
        return QString();
    scanFor(size_t(row) + 1);
    if (row >= int(m_visible.size()))
        return QString();
    const uint32_t recno = m_visible[size_t(row)];
    if (isIntegerField(field)) {
        const auto number = storedInteger(recno, field);
        return number ? QString::number(*number) : QString();
    }
    return storedText(recno, field).value_or(QString());
}

// ---- filter ----

void Dataset::setFilter(const QString& expression)
{
    if (expression == m_filterText)
        return;
    if (!active()) {
        m_filterText = expression;
        return;
    }
    std::unique_ptr<FilterExpression> compiled;
    try {
        compiled = std::make_unique<FilterExpression>(FilterExpression::compile(expression, *m_table));
    } catch (const FilterSyntaxError& e) {
        fail(QStringLiteral("cannot read the filter expression '%1': %2")
                 .arg(expression, QString::fromStdString(e.what())));
    }
    if (m_filtered)
        checkBrowseMode();
    m_filterText = expression;
    m_filterExpression = std::move(compiled);
    if (m_filtered) {
        rebuildVisible();
        notify(&DataLink::layoutChanged);
        notify(&DataLink::recordChanged);
    }
}

void Dataset::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (!active()) {
        m_filtered = on;
        return;
    }
    // The text was read when it was set on the open table; one set while the
    // table was closed is read now.
    if (on && !m_filterExpression) {
        try {
            m_filterExpression =
                std::make_unique<FilterExpression>(FilterExpression::compile(m_filterText, *m_table));
        } catch (const FilterSyntaxError& e) {
            fail(QStringLiteral("cannot read the filter expression '%1': %2")
                     .arg(m_filterText, QString::fromStdString(e.what())));
        }
    }
    checkBrowseMode();
    m_filtered = on;
    rebuildVisible();
    notify(&DataLink::layoutChanged);
    notify(&DataLink::recordChanged);
}

void Dataset::refresh()
{
    if (!active())
        return;
    checkBrowseMode();
    rebuildVisible();
    notify(&DataLink::layoutChanged);
    notify(&DataLink::recordChanged);
}

bool Dataset::filterActive() const
{
    return m_filtered && m_filterExpression && !m_filterExpression->passesAll();
}

// requires: browse state. Keeps the current row, or the next one shown after it.
void Dataset::rebuildVisible()
{
    const uint32_t current = m_cursor >= 0 && m_cursor < int(m_visible.size()) ? m_visible[size_t(m_cursor)] : 0;
    m_visible.clear();
    m_scanned = 0;
    scanThrough(current);
    const size_t at = size_t(std::lower_bound(m_visible.begin(), m_visible.end(), current) - m_visible.begin());
    scanFor(at + 1);
    m_cursor = std::min(int(at), int(m_visible.size()) - 1);
    m_bof = m_eof = m_visible.empty();
}

void Dataset::scan(size_t wanted, uint32_t limit) const
{
    if (!m_table)
        return;
    limit = std::min(limit, m_table->recordCount());
    const bool filtering = filterActive();
    while (m_visible.size() < wanted && m_scanned < limit) {
        const uint32_t recno = ++m_scanned;
        if (m_table->isDeleted(recno))
            continue;
        if (filtering && !m_filterExpression->matches(m_table->recordBytes(recno)))
            continue;
        m_visible.push_back(recno);
    }
}

// ---- locate and lookup ----

std::optional<int> Dataset::findVisible(int field, const QVariant& value) const
{
    const bool filtering = filterActive();
    const bool integerField = isIntegerField(field);
    std::optional<qlonglong> key;
    const bool nullValue =
        value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty());
    if (integerField && !nullValue) {
        bool ok = false;
        key = value.toLongLong(&ok);
        if (!ok)
            return std::nullopt;  // not a number: no integer field holds it
    }

    if (key && m_keyed[size_t(field)]) {
        if (*key < std::numeric_limits<int32_t>::min() || *key > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        // A tag that is not unique gives several rows: the first one shown wins.
        for (const uint32_t recno : m_table->findAllByKey(m_table->fields()[size_t(field)].name, int32_t(*key))) {
            scanThrough(recno);
            const auto at = std::lower_bound(m_visible.begin(), m_visible.end(), recno);
            if (at == m_visible.end() || *at != recno)
                continue;
            if (filtering && !m_filterExpression->matches(m_table->recordBytes(recno)))
                continue;
            return int(at - m_visible.begin());
        }
        return std::nullopt;
    }

    FieldMatch match = FieldMatch::null(*m_table, field);
    if (key)
        match = FieldMatch::integer(*m_table, field, *key, false);
    else if (!integerField && !nullValue)
        match = FieldMatch::text(*m_table, field, value.toString(), false);
    for (size_t i = 0;; ++i) {
        scanFor(i + 1);
        if (i >= m_visible.size())
            return std::nullopt;
        const uint8_t* record = m_table->recordBytes(m_visible[i]);
        if (match.matches(record) && (!filtering || m_filterExpression->matches(record)))
            return int(i);
    }
}

bool Dataset::locate(const QString& field, const QVariant& value)
{
    checkActive();
    const int index = requireField(field);
    checkBrowseMode();
    const auto row = findVisible(index, value);
    if (!row)
        return false;
    setCursor(*row, false, false);
    fireAfterScroll();
    return true;
}

QVariant Dataset::lookup(const QString& keyField, const QVariant& keyValue, const QString& resultField) const
{
    checkActive();
    const int key = requireField(keyField);
    const int result = requireField(resultField);
    const auto row = findVisible(key, keyValue);
    if (!row)
        return QVariant();
    return storedValue(m_visible[size_t(*row)], result);
}

QVariant Dataset::storedValue(uint32_t recno, int field) const
{
    if (isIntegerField(field)) {
        const auto number = storedInteger(recno, field);
        return number ? QVariant(int(*number)) : QVariant();
    }
    const auto text = storedText(recno, field);
    return text ? QVariant(*text) : QVariant();
}

// ---- links and events ----

void Dataset::addLink(DataLink* link)
{
    if (link && std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void Dataset::removeLink(DataLink* link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

namespace {
// The notices in the order a link hears them when controls come back on.
using Notice = void (DataLink::*)(Dataset&);
constexpr Notice kNotices[] = {&DataLink::activeChanged, &DataLink::stateChanged, &DataLink::layoutChanged,
                               &DataLink::recordChanged, &DataLink::dataChanged};
}  // namespace

void Dataset::disableControls()
{
    ++m_controlsDisabled;
}

void Dataset::enableControls()
{
    if (m_controlsDisabled == 0 || --m_controlsDisabled > 0)
        return;
    const unsigned missed = std::exchange(m_missedNotices, 0u);
    for (size_t i = 0; i < std::size(kNotices); ++i) {
        if (missed & (1u << i))
            notify(kNotices[i]);
    }
}

// A link may remove itself or another link while it is told.
void Dataset::notify(void (DataLink::*event)(Dataset&))
{
    if (m_controlsDisabled > 0) {
        for (size_t i = 0; i < std::size(kNotices); ++i) {
            if (kNotices[i] == event)
                m_missedNotices |= 1u << i;
        }
        return;
    }
    if (m_links.empty())
        return;
    const std::vector<DataLink*> links = m_links;
    for (DataLink* link : links) {
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            (link->*event)(*this);
    }
}

void Dataset::fireAfterScroll()
{
    if (afterScroll) {
        const auto handler = afterScroll;  // the handler may rebind the event
        handler(*this);
    }
}

// ---- checks ----

void Dataset::fail(const QString& what) const
{
    throw CatalogueError(QStringLiteral("%1 (%2): %3").arg(m_name, m_tableName, what));
}

void Dataset::checkActive() const
{
    if (!active())
        fail(QStringLiteral("the table is not open"));
}

void Dataset::checkWritable(const char* operation) const
{
    if (m_readOnly)
        fail(QStringLiteral("the table is read-only: cannot %1").arg(QLatin1String(operation)));
}

void Dataset::checkEditing(int field) const
{
    checkFieldIndex(field);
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
    if (field < 0 || field >= m_fieldNames.size())
        fail(QStringLiteral("there is no field number %1").arg(field));
}

bool Dataset::isIntegerField(int field) const
{
    return m_integer[size_t(field)];
}
