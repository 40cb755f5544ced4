// The dataset's filter and the rows it shows, found lazily in record order.

#include "catalogue/dataset.h"

#include <algorithm>

#include "catalogue/filterexpression.h"

// An unchanged text returns at once. On a closed table only the text is kept, to be compiled later
// by setFiltered(). On an open table the text is compiled before any member changes, and the shown
// rows are rebuilt only while filtering is on.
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

// Turning filtering off keeps the compiled expression for the next time it is turned on.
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
    // An expression that passes every row counts as no filter, so scan() tests no rows against it.
    return m_filtered && m_filterExpression && !m_filterExpression->passesAll();
}

// requires: browse state. Keeps the current row, or the next one shown after it.
void Dataset::rebuildVisible()
{
    // The record under the cursor, or 0 when no row is current; the rescan from record 1 runs up
    // to it.
    const uint32_t current = m_cursor >= 0 && m_cursor < int(m_visible.size()) ? m_visible[size_t(m_cursor)] : 0;
    m_visible.clear();
    m_scanned = 0;
    scanThrough(current);
    // Example: records 3, 7 and 9 are shown with the cursor on 7, and a filter hides 7. The rescan
    // leaves 3, at is 1, scanFor(2) finds 9 and the cursor moves there. With no record after 7 it
    // falls to row 0, and with no rows at all to -1.
    const size_t at = size_t(std::lower_bound(m_visible.begin(), m_visible.end(), current) - m_visible.begin());
    scanFor(at + 1);
    m_cursor = std::min(int(at), int(m_visible.size()) - 1);
    m_bof = m_eof = m_visible.empty();
}

// m_scanned only grows, so each record is tested once between rebuilds; deleted records are never
// shown.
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
