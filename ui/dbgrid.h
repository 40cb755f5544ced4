#pragma once

// The data-bound grid: a table view over a DatasetTableModel with a title row, a
// row indicator column, in-place editing that puts the dataset into edit on the
// first keystroke, Tab between cells, Ctrl+Del deleting the current row after
// "Delete record?", a new untouched row cancelled when the grid is left, and the
// selection and the dataset's current row kept in step both ways.

#include <QStringList>
#include <QTableView>

#include <functional>

class DataSource;
class DatasetTableModel;

class DBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(QStringList columns READ columns WRITE setColumns)
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource* source);
    DatasetTableModel* datasetModel() const { return m_model; }

    // Entries "Title|FIELD|width|align|font"; see GridColumn.
    QStringList columns() const { return m_columnSpecs; }
    void setColumns(const QStringList& columns);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;

private:
    void applyColumnWidths();
    void followDataset(int row);
    void leaveGrid();
    void deleteCurrentRow();
    bool run(const std::function<void()>& body);

    DatasetTableModel* m_model;
    QStringList m_columnSpecs;
    bool m_following = false;  // moving the selection after the dataset moved
};
