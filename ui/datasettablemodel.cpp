/*
 * Serves a Dataset's rows to Qt item views. GridColumn entries say which field each column shows
 * and how, and DatasetTableModel turns the dataset's link notifications into Qt's reset, row,
 * dataChanged and header signals. Field indexes are resolved by name when the columns are set or
 * the dataset resets, and they stay -1 while the dataset is closed. The current row carries a
 * drawn icon in the vertical header, chosen from the dataset's state. A view's edits go back
 * through the binding's source with run(), and m_notifying turns them away while a notification is
 * being handled.
 */
#include "ui/datasettablemodel.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <stdexcept>

namespace {

const QLatin1Char kSeparator('|');

// The row indicator's glyphs, drawn here: a triangle on the current row, an
// I-beam while it is edited, an asterisk on a row being inserted.
QIcon indicatorIcon(DatasetTableModel::Indicator indicator)
{
    constexpr int kSize = 10;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::black);
    switch (indicator) {
    case DatasetTableModel::Indicator::Current: {
        const QPointF triangle[] = {{2, 1}, {8, 5}, {2, 9}};
        painter.drawPolygon(triangle, 3);
        break;
    }
    case DatasetTableModel::Indicator::Edit:
        painter.drawLine(QPointF(5, 1), QPointF(5, 9));
        painter.drawLine(QPointF(3, 1), QPointF(7, 1));
        painter.drawLine(QPointF(3, 9), QPointF(7, 9));
        break;
    case DatasetTableModel::Indicator::Insert:
        painter.drawLine(QPointF(5, 1), QPointF(5, 9));
        painter.drawLine(QPointF(1.5, 3), QPointF(8.5, 7));
        painter.drawLine(QPointF(1.5, 7), QPointF(8.5, 3));
        break;
    case DatasetTableModel::Indicator::None:
        break;
    }
    return QIcon(pixmap);
}

const QIcon& cachedIcon(DatasetTableModel::Indicator indicator)
{
    // Built once, on first use. The array is indexed by the Indicator's integer value, so this
    // order must match the enum's order: None, Current, Edit, Insert.
    static const QIcon icons[] = {QIcon(), indicatorIcon(DatasetTableModel::Indicator::Current),
                                  indicatorIcon(DatasetTableModel::Indicator::Edit),
                                  indicatorIcon(DatasetTableModel::Indicator::Insert)};
    return icons[int(indicator)];
}

}  // namespace

GridColumn GridColumn::parse(const QString& entry)
{
    // Example: "Name|NAME|auto|left|Courier New:13" gives the title "Name", the field NAME, the
    // default width, left alignment and 13-pixel Courier New with the typewriter hint.
    const QStringList parts = entry.split(kSeparator);
    auto bad = [&](const char* what) {
        return std::invalid_argument(
            QStringLiteral("grid column \"%1\": %2").arg(entry, QLatin1String(what)).toStdString());
    };
    // A title containing the separator therefore cannot be parsed.
    if (parts.size() != 5)
        throw bad("expected Title|FIELD|width|align|font");
    GridColumn column;
    column.title = parts[0];
    column.field = parts[1].trimmed();
    const QString width = parts[2].trimmed();
    // "auto", in any case, keeps the default width. Anything else must be a non-negative integer.
    if (width.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0) {
        bool ok = false;
        column.width = width.toInt(&ok);
        if (!ok || column.width < 0)
            throw bad("the width is neither a number nor auto");
    }
    const QString align = parts[3].trimmed().toLower();
    if (align == QLatin1String("right"))
        column.alignment = Qt::AlignRight;
    else if (align != QLatin1String("left") && !align.isEmpty())
        throw bad("the alignment is neither left nor right");
    const QString font = parts[4].trimmed();
    if (!font.isEmpty()) {
        // The last colon splits off the size, so a family name may contain colons. A colon at
        // position 0, a missing size or a size of 0 or less is rejected.
        const int colon = font.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const int pixels = colon > 0 ? font.mid(colon + 1).toInt(&ok) : 0;
        if (!ok || pixels <= 0)
            throw bad("the font is not Family:pixelsize");
        QFont f(font.left(colon));
        f.setPixelSize(pixels);
        // A missing fixed-pitch face falls back to another fixed-pitch one.
        if (f.family().contains(QLatin1String("Courier"), Qt::CaseInsensitive))
            f.setStyleHint(QFont::TypeWriter);
        column.font = f;
    }
    return column;
}

QString GridColumn::toString() const
{
    QString fontText;
    if (font)
        fontText = QStringLiteral("%1:%2").arg(font->family()).arg(font->pixelSize());
    // Writes the five parts in parse's order. With no font the fifth part is empty, and any
    // alignment without AlignRight is written as left.
    return QStringList{title, field, width < 0 ? QStringLiteral("auto") : QString::number(width),
                       alignment & Qt::AlignRight ? QStringLiteral("right") : QStringLiteral("left"), fontText}
        .join(kSeparator);
}

DatasetTableModel::DatasetTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The dataset tells its links in the middle of its own calls: what the views do
    // in answer must not call it back (see notifying()).
    const auto notified = [this](void (DatasetTableModel::*handler)()) {
        // The previous flag is restored rather than cleared, so a notification nested inside
        // another keeps m_notifying set until the outermost one returns.
        return [this, handler] {
            const bool outer = m_notifying;
            m_notifying = true;
            (this->*handler)();
            m_notifying = outer;
        };
    };
    SourceLink& link = m_binding.link();
    link.onActive = notified(&DatasetTableModel::reset);
    link.onLayout = notified(&DatasetTableModel::syncRows);
    link.onRecord = notified(&DatasetTableModel::recordMoved);
    link.onState = notified(&DatasetTableModel::updateIndicator);
    link.onData = notified(&DatasetTableModel::currentRowData);
}

DatasetTableModel::~DatasetTableModel() = default;

void DatasetTableModel::setDataSource(DataSource* source)
{
    m_binding.setSource(source);
}

void DatasetTableModel::setColumns(const std::vector<GridColumn>& columns)
{
    // The reset makes the views drop everything they hold about the old columns.
    beginResetModel();
    m_columns = columns;
    resolveFields();
    endResetModel();
}

void DatasetTableModel::resolveFields()
{
    // Everything is set to -1 first, so a closed dataset, or a column with no field, shows empty
    // and cannot be edited.
    m_fields.assign(m_columns.size(), -1);
    const Dataset* ds = dataset();
    if (!ds || !ds->active())
        return;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_columns[i].field.isEmpty())
            m_fields[i] = ds->fieldIndex(m_columns[i].field);
    }
}

int DatasetTableModel::fieldOf(int column) const
{
    return column >= 0 && column < int(m_fields.size()) ? m_fields[size_t(column)] : -1;
}

int DatasetTableModel::fieldWidth(int column) const
{
    const int field = fieldOf(column);
    if (field < 0)
        return 0;
    const Dataset& ds = *dataset();
    // A Character field reports its declared width. Any other type counts as 11 characters.
    const auto type = ds.table()->fields()[size_t(field)].type;
    // An integer field's bytes are not characters: it shows up to 11 of them.
    return type == dbf::FieldType::Character ? ds.fieldWidth(field) : 11;
}

bool DatasetTableModel::isIntegerColumn(int column) const
{
    const int field = fieldOf(column);
    return field >= 0 && dataset()->table()->fields()[size_t(field)].type != dbf::FieldType::Character;
}

int DatasetTableModel::currentRow() const
{
    const Dataset* ds = dataset();
    if (!ds || !ds->active())
        return -1;
    const int row = ds->currentRow();
    // A dataset row at or beyond the rows the views know of counts as no current row, until
    // syncRows or reset catches up.
    return row < m_rowCount ? row : -1;
}

DatasetTableModel::Indicator DatasetTableModel::indicator(int row) const
{
    if (row < 0 || row != currentRow())
        return Indicator::None;
    // Only the current row gets an indicator, and its glyph follows the dataset's state.
    switch (dataset()->state()) {
    case DatasetState::Edit:
        return Indicator::Edit;
    case DatasetState::Insert:
        return Indicator::Insert;
    default:
        return Indicator::Current;
    }
}

void DatasetTableModel::reset()
{
    beginResetModel();
    resolveFields();
    const Dataset* ds = dataset();
    // The count changes only between the reset's begin and end calls, as Qt requires of a model.
    m_rowCount = ds && ds->active() ? ds->displayRowCount() : 0;
    m_indicatorRow = currentRow();
    endResetModel();
    // Emitted after endResetModel, so listeners already see the new rows.
    emit currentRowMoved(currentRow());
}

// The dataset has already changed its rows when it tells us, so the views learn
// the new count as rows added or taken at the end, and every row as changed.
void DatasetTableModel::syncRows()
{
    const Dataset* ds = dataset();
    const int count = ds && ds->active() ? ds->displayRowCount() : 0;
    if (count > m_rowCount) {
        // Example: going from 10 rows to 12 inserts rows 10 and 11, and going from 12 to 10
        // removes them.
        beginInsertRows(QModelIndex(), m_rowCount, count - 1);
        m_rowCount = count;
        endInsertRows();
    } else if (count < m_rowCount) {
        beginRemoveRows(QModelIndex(), count, m_rowCount - 1);
        m_rowCount = count;
        endRemoveRows();
    }
    if (m_rowCount > 0 && !m_columns.empty())
        emit dataChanged(index(0, 0), index(m_rowCount - 1, int(m_columns.size()) - 1));
    updateIndicator();
}

void DatasetTableModel::recordMoved()
{
    updateIndicator();
    emit currentRowMoved(currentRow());
}

void DatasetTableModel::updateIndicator()
{
    const int row = currentRow();
    // A previous row beyond the current count has already been removed, so its header is not
    // refreshed.
    const int previous = m_indicatorRow < m_rowCount ? m_indicatorRow : -1;
    m_indicatorRow = row;
    if (previous >= 0 && previous != row)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (row >= 0)
        emit headerDataChanged(Qt::Vertical, row, row);
}

void DatasetTableModel::currentRowData()
{
    const int row = currentRow();
    // Only the current row's cells changed, so only they are refreshed.
    if (row >= 0 && !m_columns.empty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

int DatasetTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int DatasetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const GridColumn& column = m_columns[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const int field = fieldOf(index.column());
        if (field < 0)
            return QString();
        // Painting cannot show the error report: a row that cannot be read shows
        // empty, and the next dataset call, made under the guard, reports the fault.
        try {
            return dataset()->displayText(index.row(), field);
        } catch (const std::exception&) {
            return QString();
        }
    }
    case Qt::TextAlignmentRole:
        // Vertical centring is always added to the column's alignment.
        return QVariant::fromValue(column.alignment | Qt::AlignVCenter);
    case Qt::FontRole:
        return column.font ? QVariant(*column.font) : QVariant();
    default:
        return {};
    }
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= int(m_columns.size()))
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_columns[size_t(section)].title;
        // Left, as the form's titles stand: a title wider than its column then
        // keeps its beginning and ends in an ellipsis.
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    if (section < 0 || section >= m_rowCount)
        return {};
    if (role == Qt::DecorationRole) {
        const Indicator shown = indicator(section);
        // The icon comes from the shared cache, so no pixmap is drawn per call.
        return shown == Indicator::None ? QVariant() : QVariant(cachedIcon(shown));
    }
    if (role == Qt::DisplayRole)
        return QString();
    return {};
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A cell is editable only when its column has a resolved field and the dataset is not
    // read-only.
    if (fieldOf(index.column()) >= 0 && !dataset()->readOnly())
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool DatasetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // A cell closed while the dataset moves (a navigator button) has written its
    // text already; the dataset is not called back from inside its own call.
    if (role != Qt::EditRole || !m_binding.source() || m_notifying || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    const int field = fieldOf(index.column());
    if (field < 0)
        return false;
    Dataset& ds = m_binding.source()->dataset();
    const QString text = value.toString();
    // The write runs inside the source's run(), and run()'s result is what setData returns.
    return m_binding.source()->run([&] {
        if (ds.currentRow() != index.row())
            ds.setRecNo(index.row() + 1);
        // When the text is unchanged in a row being browsed, no edit is started. A row already in
        // Edit or Insert still gets the text written.
        if (ds.displayText(index.row(), field) == text && ds.state() == DatasetState::Browse)
            return;  // nothing typed: the row stays in browse
        if (ds.state() == DatasetState::Browse)
            ds.edit();
        ds.setAsString(field, text);
    });
}

bool DatasetTableModel::submit()
{
    if (!m_binding.source() || m_notifying)
        return true;
    Dataset& ds = m_binding.source()->dataset();
    // There is nothing to post unless the dataset is in Edit or Insert with changes. True tells
    // the view that nothing failed.
    if ((ds.state() != DatasetState::Edit && ds.state() != DatasetState::Insert) || !ds.modified())
        return true;
    return m_binding.source()->run([&] { ds.post(); });
}
