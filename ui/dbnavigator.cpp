/*
 * Builds a row of ten tool buttons, each with its own painted glyph, and turns a click into the
 * matching call on the bound source's dataset: nine actions run through the source's run(), while
 * Delete goes to confirmAndDelete(). updateButtons() works out which buttons can act from the
 * dataset's activity, state, current row, row count and read-only flag. It runs after every click
 * and whenever the binding refreshes on an active, record, state or layout notice. The buttons
 * start disabled until that first update.
 */
#include "ui/dbnavigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {


// Indexed by the Button enum, so the order must match it; each name becomes both the object name
// and the tooltip.
const char* const kNames[] = {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel", "Refresh"};

// The buttons' glyphs, drawn here on a 16-pixel square.
QIcon glyph(int button)
{
    // A 2-pixel round-capped pen and a brush of the same ink, so polygons come out solid and lines
    // bold.
    constexpr int kSize = 16;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    // A triangle 5 wide and 10 tall starting at x: pointing left, its tip is at x and its base at
    // x+5. For example, Prior's triangle(false, 5.5) spans 5.5 to 10.5 and sits centred on the
    // 16-pixel square.
    const auto triangle = [&p](bool right, qreal x) {
        const QPointF left[] = {{x + 5, 3}, {x, 8}, {x + 5, 13}};
        const QPointF rightward[] = {{x, 3}, {x + 5, 8}, {x, 13}};
        p.drawPolygon(right ? rightward : left, 3);
    };
    switch (button) {
    case DBNavigator::First:
        p.drawLine(QPointF(4, 3), QPointF(4, 13));
        triangle(false, 7);
        break;
    case DBNavigator::Prior:
        triangle(false, 5.5);
        break;
    case DBNavigator::Next:
        triangle(true, 5.5);
        break;
    case DBNavigator::Last:
        triangle(true, 4);
        p.drawLine(QPointF(12, 3), QPointF(12, 13));
        break;
    case DBNavigator::Insert:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case DBNavigator::Delete:
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case DBNavigator::Edit: {
        const QPointF up[] = {{3, 11}, {8, 5}, {13, 11}};
        p.drawPolygon(up, 3);
        break;
    }
    case DBNavigator::Post:
        // The tick is an open polyline, so the brush is cleared to keep the angle from being
        // filled.
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{3, 8.5}, {6.5, 12}, {13, 4}}));
        break;
    case DBNavigator::Cancel:
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case DBNavigator::Refresh: {
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: the arc starts at 60° and sweeps 300°, leaving the
        // gap between 0° and 60° where the arrowhead is drawn with a thinner pen.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 300 * 16);
        p.setBrush(ink);
        p.setPen(QPen(ink, 1));
        const QPointF head[] = {{10, 1.5}, {14, 4.5}, {9.5, 6.5}};
        p.drawPolygon(head, 3);
        break;
    }
    // An index without a glyph gets a transparent, empty icon.
    default:
        break;
    }
    return QIcon(pixmap);
}

}  // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent)
{
    // No margins or spacing, a stretch of 1 per button and an Ignored horizontal policy together
    // give the buttons equal widths whatever their size hints.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(kNames[i]));
        button->setToolTip(QLatin1String(kNames[i]));
        button->setIcon(glyph(i));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        button->setEnabled(false);
        // i is captured by value, so each button sends its own index.
        connect(button, &QToolButton::clicked, this, [this, i] { click(i); });
        layout->addWidget(button, 1);
        m_buttons[size_t(i)] = button;
    }
    setFocusPolicy(Qt::NoFocus);
    m_binding.refreshOn({&SourceLink::onActive, &SourceLink::onRecord, &SourceLink::onState, &SourceLink::onLayout});
}

void DBNavigator::setDataSource(DataSource* source)
{
    m_binding.setSource(source);
}

QAbstractButton* DBNavigator::button(int index) const
{
    // An out-of-range index gives null instead of reading past the array.
    return index >= 0 && index < ButtonCount ? m_buttons[size_t(index)] : nullptr;
}

void DBNavigator::click(int index)
{
    // With no source a click does nothing, not even a button update.
    if (!m_binding.source())
        return;
    Dataset& ds = m_binding.source()->dataset();
    switch (index) {
    case First:
        m_binding.source()->run([&] { ds.first(); });
        break;
    case Prior:
        m_binding.source()->run([&] { ds.prior(); });
        break;
    case Next:
        m_binding.source()->run([&] { ds.next(); });
        break;
    case Last:
        m_binding.source()->run([&] { ds.last(); });
        break;
    case Insert:
        m_binding.source()->run([&] { ds.insert(); });
        break;
    case Delete:
        // The only action not wrapped in run(); the source itself asks before deleting.
        m_binding.source()->confirmAndDelete();
        break;
    case Edit:
        m_binding.source()->run([&] { ds.edit(); });
        break;
    case Post:
        m_binding.source()->run([&] { ds.post(); });
        break;
    case Cancel:
        m_binding.source()->run([&] { ds.cancel(); });
        break;
    case Refresh:
        m_binding.source()->run([&] { ds.refresh(); });
        break;
    default:
        break;
    }
    updateButtons();
}

void DBNavigator::updateButtons()
{
    const Dataset* ds = m_binding.dataset();
    const bool active = ds && ds->active();
    // Edit and Insert both count as editing, so Post and Cancel also apply to a new row.
    const bool editing = active && (ds->state() == DatasetState::Edit || ds->state() == DatasetState::Insert);
    const bool browsing = active && ds->state() == DatasetState::Browse;
    const bool writable = active && !ds->readOnly();
    const int row = active ? ds->currentRow() : -1;
    // An empty dataset reports a current row below zero, which disables navigation and Delete.
    const bool hasRow = row >= 0;
    // The row count is only asked for when it tells something: it finds every row.
    const bool atLast = hasRow && row >= ds->displayRowCount() - 1;
    // Same order as the Button enum; First and Prior share one rule, as do Next and Last, and
    // Refresh needs browse state.
    const bool enabled[ButtonCount] = {
        hasRow && row > 0,            // first
        hasRow && row > 0,            // prior
        hasRow && !atLast,            // next
        hasRow && !atLast,            // last
        writable,                     // insert
        writable && hasRow,           // delete
        writable && browsing,         // edit
        editing,                      // post
        editing,                      // cancel
        browsing,                     // refresh
    };
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[size_t(i)]->setEnabled(enabled[i]);
}
