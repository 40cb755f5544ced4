#pragma once

// The filter panel's type selector: an editable drop-down box with a fixed list
// of entries (set in the form) that shows the listField of its table's current
// row and follows that row's moves. Picking or typing changes only its text: it
// never writes its table, never puts it into edit and never moves its row.

#include <QComboBox>
#include <QPointer>

#include "ui/datasource.h"

class TypeSelector : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QString listField READ listField WRITE setListField)
public:
    explicit TypeSelector(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    QString listField() const { return m_listField; }
    void setListField(const QString& field);

private:
    void showType();

    SourceBinding m_binding{[this] { showType(); }};
    QString m_listField = QStringLiteral("TYPE");
};
