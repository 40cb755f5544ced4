#pragma once

// The look-up combo box: shows, for its data table's current row, the list field
// of the list table's row whose key equals the row's data field. Its list offers
// the list field of every row the list table shows and follows that table's
// changes; choosing an entry writes its key into the data field and leaves the
// data table in edit (it does not post). With autoDropDown it takes typed text,
// completes it from the list and shows the matching entries while typing.

#include <QComboBox>
#include <QPointer>

#include <unordered_map>
#include <vector>

#include "ui/datasource.h"

class DBLookupComboBox : public QComboBox, public BoundControl {
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(QString keyField READ keyField WRITE setKeyField)
    Q_PROPERTY(QString listField READ listField WRITE setListField)
    Q_PROPERTY(bool autoDropDown READ autoDropDown WRITE setAutoDropDown)
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    Dataset* boundDataset() const override { return m_data.dataset(); }
    void setListSource(DataSource* source);

    QString dataField() const { return m_dataField; }
    void setDataField(const QString& field);
    QString keyField() const { return m_keyField; }
    void setKeyField(const QString& field);
    QString listField() const { return m_listField; }
    void setListField(const QString& field);
    bool autoDropDown() const { return m_autoDropDown; }
    void setAutoDropDown(bool on);

    // Chooses entry `index` as the user does: writes its key into the data field.
    bool choose(int index);

    // The text as the closed box shows it: the current entry, or, when it is wider
    // than the box, its beginning followed by an ellipsis (never cut mid-letter).
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildList();
    void showValue();
    void commitTypedText();

    SourceBinding m_data{[this] { showValue(); }};
    SourceBinding m_list{[this] { rebuildList(); }};
    QString m_dataField;
    QString m_keyField;
    QString m_listField;
    bool m_autoDropDown = false;
    bool m_updating = false;  // the widget changes its own items or index
    std::vector<QString> m_keys;  // per entry: its row's key field, as text
    std::unordered_map<QString, int> m_rowOfKey;
};
