// Locate and lookup over the rows the filter shows: by a tag where one serves the
// field and the value is a number, otherwise by a scan in record order.

#include "catalogue/dataset.h"

#include <algorithm>
#include <limits>

#include "catalogue/filterexpression.h"

// Gives the position in m_visible of the first shown row whose field equals value, or nothing. A
// null variant or a blank string means null. For an integer field any other value must convert to
// a whole number, so the text "abc" finds nothing.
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

    // A tag answers only for a numeric key on a keyed field; a key outside the int32 range cannot
    // be stored, so it finds nothing.
    if (key && m_keyed[size_t(field)]) {
        if (*key < std::numeric_limits<int32_t>::min() || *key > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        // A tag that is not unique gives several rows: the first one shown wins.
        for (const uint32_t recno : m_table->findAllByKey(m_table->fields()[size_t(field)].name, int32_t(*key))) {
            // Scanning up to the record makes m_visible hold it if it is shown; m_visible stays in
            // record order, so a binary search finds its row.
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

    // Otherwise each shown row is tested in order while m_visible grows one row at a time; an
    // integer field with a null value matches null fields.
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
    // When nothing matches, the cursor stays where it was and no after-scroll event fires.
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
    // The result comes from the stored row, not from the edit buffer, and the cursor does not
    // move.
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
