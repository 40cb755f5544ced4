// The dataset's fields: by position, read from the edit buffer or straight from a
// stored row's bytes; the by-name calls resolve the name and come here.

#include "catalogue/dataset.h"

#include <QString>

#include <charconv>
#include <limits>

#include "dbf/recordcodec.h"

namespace {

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
