#include "ui/dbgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOption>
#include <QStyledItemDelegate>

#include <stdexcept>

#include "ui/datasettablemodel.h"
#include "ui/datasource.h"
#include "ui/integerfieldvalidator.h"

namespace {

constexpr int kIndicatorWidth = 16;
constexpr int kAutoWidthMaxChars = 64;  // an auto column never grows wider than this

// The in-place editor: a line edit as long as the field, writing every change the
// user types into the dataset at once, so that a post from anywhere (a navigator
// button takes no focus) finds what the cell shows.
class CellDelegate final : public QStyledItemDelegate {
public:
    explicit CellDelegate(DatasetTableModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        const int width = m_model->fieldWidth(index.column());
        if (width > 0)
            editor->setMaxLength(width);
        if (m_model->isIntegerColumn(index.column()))
            editor->setValidator(new IntegerFieldValidator(editor));
        connect(editor, &QLineEdit::textEdited, this, [this, editor] {
            emit const_cast<CellDelegate*>(this)->commitData(editor);
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        // The row answers without its pad blanks: "Funky " typed comes back as
        // "Funky", and a lone "-" typed into an integer cell as nothing. What the
        // user is typing stays while the row holds just that.
        if (withoutTrailingBlanks(typedValue(line)) != text)
            line->setText(text);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const QString text = typedValue(static_cast<QLineEdit*>(editor));
        if (text == index.data(Qt::EditRole).toString())
            return;
        if (!model->setData(index, text, Qt::EditRole))
            setEditorData(editor, index);  // refused: show what the row holds
    }

private:
    static QString withoutTrailingBlanks(QString text)
    {
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

    static QString typedValue(const QLineEdit* line)
    {
        return line->validator() ? IntegerFieldValidator::fieldText(line->text()) : line->text();
    }

    DatasetTableModel* m_model;
};

// The title row. A title wider than its column keeps its beginning and ends in
// an ellipsis: the header's own elide mode does not reach the style's drawing of
// the title under a style sheet (Qt 6.4), which then cuts the last letter in half.
class GridHeader final : public QHeaderView {
public:
    explicit GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true);  // as the table view's own header
    }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
        const int room = sectionSize(logicalIndex) - 2 * margin;
        option->text = option->fontMetrics.elidedText(option->text, textElideMode(), std::max(room, 0));
    }
};

bool contains(const QWidget* ancestor, const QWidget* widget)
{
    return widget && (widget == ancestor || ancestor->isAncestorOf(widget));
}

}  // namespace

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_model(new DatasetTableModel(this))
{
    setHorizontalHeader(new GridHeader(this));
    setModel(m_model);
    // The view would submit (post) on every change of the current row; here the
    // dataset posts when it moves, and Enter in a cell posts (see closeEditor).
    // (Qt makes that connection by name, so it is undone by name.)
    disconnect(selectionModel(), SIGNAL(currentRowChanged(QModelIndex, QModelIndex)), m_model, SLOT(submit()));
    setItemDelegate(new CellDelegate(m_model, this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The whole current row is highlighted; the current cell is where typing goes.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(kIndicatorWidth);
    verticalHeader()->setHighlightSections(false);

    connect(m_model, &DatasetTableModel::currentRowMoved, this, &DBGrid::followDataset);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::applyColumnWidths);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Leaving for a field of the same row (filling in a new row after "+"), or
        // for a window of its own (a question, an error report), is not leaving.
        if (contains(this, old) && now && !contains(this, now) && now->window() == window() &&
            boundDatasetOf(now) != m_model->dataset())
            leaveGrid();
    });
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource* source)
{
    m_model->setDataSource(source);
}

void DBGrid::setColumns(const QStringList& columns)
{
    std::vector<GridColumn> parsed;
    for (const QString& entry : columns) {
        try {
            parsed.push_back(GridColumn::parse(entry));
        } catch (const std::invalid_argument& e) {
            // A form's own text, set while the window is built: no guard is there yet.
            qWarning("%s: %s", qPrintable(objectName()), e.what());
        }
    }
    m_columnSpecs = columns;
    m_model->setColumns(parsed);
}

void DBGrid::applyColumnWidths()
{
    const auto& columns = m_model->columns();
    for (int i = 0; i < int(columns.size()); ++i) {
        const GridColumn& column = columns[size_t(i)];
        int width = column.width;
        if (width < 0) {
            // Sized from its title and its field, as wide as the field's characters.
            const QFontMetrics title(horizontalHeader()->font());
            const QFontMetrics cell(column.font ? *column.font : font());
            const int chars = std::min(m_model->fieldWidth(i), kAutoWidthMaxChars);
            width = std::max(title.horizontalAdvance(column.title) + 12,
                             cell.averageCharWidth() * chars + 8);
        }
        setColumnWidth(i, width);
    }
}

bool DBGrid::run(const std::function<void()>& body)
{
    DataSource* source = m_model->dataSource();
    return source && source->run(body);
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // The dataset goes into edit with the first change typed into the cell (see
    // CellDelegate); opening the editor only makes sure it stands on that row.
    const bool opens = trigger == AllEditTriggers || (editTriggers() & trigger);
    if (index.isValid() && opens && (m_model->flags(index) & Qt::ItemIsEditable) &&
        index.row() != m_model->currentRow() && !m_following && !m_model->notifying()) {
        DataSource* source = m_model->dataSource();
        if (!source)
            return false;
        run([&] { source->dataset().setRecNo(index.row() + 1); });
        followDataset(m_model->currentRow());
        if (index.row() != m_model->currentRow())
            return false;
    }
    return QTableView::edit(index, trigger, event);
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || m_model->notifying() || !current.isValid() || current.row() == m_model->currentRow())
        return;
    DataSource* source = m_model->dataSource();
    if (!source)
        return;
    // The move posts a changed row or drops an untouched new one on the way; the
    // selection then follows wherever the dataset ends up (a refused post keeps
    // it on the edited row).
    m_following = true;
    source->run([&] { source->dataset().setRecNo(current.row() + 1); });
    m_following = false;
    followDataset(m_model->currentRow());
}

void DBGrid::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    QTableView::setSelection(rect, command);
    // A click selects the row clicked after the move to it has run; when the move
    // was refused (a row that cannot be posted), the highlight goes back to the
    // row the dataset stands on.
    if (!m_following && !m_model->notifying())
        followDataset(m_model->currentRow());
}

void DBGrid::followDataset(int row)
{
    if (m_following)
        return;
    m_following = true;
    if (row < 0) {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    } else {
        const int column = std::max(currentIndex().column(), 0);
        const QModelIndex target = m_model->index(row, std::min(column, m_model->columnCount() - 1));
        if (target.isValid()) {
            const auto flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
            if (target != currentIndex())
                selectionModel()->setCurrentIndex(target, flags);
            else if (!selectionModel()->isSelected(target))
                selectionModel()->select(target, flags);
            scrollTo(target);
        }
    }
    m_following = false;
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    DataSource* source = m_model->dataSource();
    if (source && state() != EditingState) {
        Dataset& ds = source->dataset();
        const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (event->key() == Qt::Key_Delete && event->modifiers() & Qt::ControlModifier) {
            deleteCurrentRow();
            return;
        }
        // Ctrl+Home and Ctrl+End go to the first and the last row and keep the
        // column, so that the ID and title columns stay in view.
        const bool control = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
        if (control && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && m_model->rowCount() > 0) {
            const int row = event->key() == Qt::Key_Home ? 0 : m_model->rowCount() - 1;
            setCurrentIndex(m_model->index(row, currentIndex().isValid() ? currentIndex().column() : 0));
            return;
        }
        if (event->key() == Qt::Key_Insert && plain && ds.active() && !ds.readOnly()) {
            run([&] { ds.insert(); });
            return;
        }
        if (event->key() == Qt::Key_Down && plain && ds.active() && !ds.readOnly() &&
            ds.state() == DatasetState::Browse && m_model->currentRow() == m_model->rowCount() - 1) {
            run([&] { ds.append(); });  // down from the last row starts a new one
            return;
        }
        if (event->key() == Qt::Key_Escape && plain &&
            (ds.state() == DatasetState::Edit || ds.state() == DatasetState::Insert)) {
            run([&] { ds.cancel(); });
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Enter in a cell posts the row. A cell closed because the row changed only
    // closes: the dataset's move posts, and a refused post is reported once.
    const bool enter = hint == QAbstractItemDelegate::SubmitModelCache && currentIndex().row() == m_model->currentRow();
    const bool escape = hint == QAbstractItemDelegate::RevertModelCache;
    QTableView::closeEditor(editor, escape || hint == QAbstractItemDelegate::SubmitModelCache
                                        ? QAbstractItemDelegate::NoHint
                                        : hint);
    if (enter)
        m_model->submit();
    // Escape in a cell drops the row's edit, as it does outside the cell.
    DataSource* source = m_model->dataSource();
    if (escape && source) {
        Dataset& ds = source->dataset();
        if (ds.state() == DatasetState::Edit || ds.state() == DatasetState::Insert)
            run([&] { ds.cancel(); });
    }
}

void DBGrid::deleteCurrentRow()
{
    DataSource* source = m_model->dataSource();
    if (source && m_model->currentRow() >= 0)
        source->confirmAndDelete();
}

void DBGrid::leaveGrid()
{
    DataSource* source = m_model->dataSource();
    if (!source)
        return;
    Dataset& ds = source->dataset();
    if (ds.state() == DatasetState::Insert && !ds.modified())
        run([&] { ds.cancel(); });
}
