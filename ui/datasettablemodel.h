#pragma once

// The grids' table model: one row per row the dataset shows (plus a row being
// inserted), one column per configured column. It asks the dataset for every
// cell and never copies the table, so a grid over 100,000 rows costs no more
// than the rows on screen.

#include <QAbstractTableModel>
#include <QFont>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <vector>

#include "ui/datasource.h"

// One grid column, written in a form's `columns` property as
// "Title|FIELD|width|align|font": width a number or "auto", align "left" or
// "right", font empty or "Family:pixelsize". An empty field gives a column that
// stays empty.
struct GridColumn {
    QString title;
    QString field;
    int width = -1;  // -1: sized from its field and its title
    Qt::Alignment alignment = Qt::AlignLeft;
    std::optional<QFont> font;

    // Throws std::invalid_argument naming the entry when it cannot be read.
    static GridColumn parse(const QString& entry);
    QString toString() const;
};

class DatasetTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // What the row indicator shows for a row.
    enum class Indicator { None, Current, Edit, Insert };

    explicit DatasetTableModel(QObject* parent = nullptr);
    ~DatasetTableModel() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_binding.source(); }
    Dataset* dataset() const { return m_binding.dataset(); }

    void setColumns(const std::vector<GridColumn>& columns);
    const std::vector<GridColumn>& columns() const { return m_columns; }
    int fieldOf(int column) const;  // the dataset field of a column; -1 when it has none
    int fieldWidth(int column) const;  // characters the column's field holds; 0 when none
    bool isIntegerColumn(int column) const;

    // The dataset's current row among the model's rows; -1 when none.
    int currentRow() const;
    Indicator indicator(int row) const;
    // True while the model passes on a change the dataset is making: a view that
    // moves its selection meanwhile must not move the dataset.
    bool notifying() const { return m_notifying; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Moves the dataset to the row, puts it into edit and writes the field, through
    // the data source's guard. False when the dataset refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Posts a changed pending edit (Enter in a cell), through the guard.
    bool submit() override;

signals:
    // The dataset's current row moved (or the rows were re-read).
    void currentRowMoved(int row);

private:
    void resolveFields();
    void reset();
    void syncRows();
    void recordMoved();
    void updateIndicator();
    void currentRowData();

    SourceBinding m_binding{[this] { reset(); }};
    std::vector<GridColumn> m_columns;
    std::vector<int> m_fields;  // per column: dataset field index or -1
    int m_rowCount = 0;         // what the views were last told
    int m_indicatorRow = -1;    // the row whose indicator the views last drew
    bool m_notifying = false;
};
