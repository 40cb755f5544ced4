#pragma once

// The data-bound edit: shows one field of its dataset's current row and writes
// every change the user types into that field, putting the dataset into edit.
// Its length limit is maxChars, or the field's width when maxChars is 0.

#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include "ui/datasource.h"

class DBEdit : public QLineEdit, public BoundControl {
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(int maxChars READ maxChars WRITE setMaxChars)
public:
    explicit DBEdit(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    Dataset* boundDataset() const override { return m_binding.dataset(); }
    QString dataField() const { return m_dataField; }
    void setDataField(const QString& field);
    int maxChars() const { return m_maxChars; }
    void setMaxChars(int maxChars);  // 0: the field's width

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showField();
    void write(const QString& text);

    SourceBinding m_binding{[this] { showField(); }};
    QString m_dataField;
    int m_field = -1;
    int m_maxChars = 0;
    bool m_writing = false;  // a write of this edit is under way
    QValidator* m_integerValidator;  // in force while the field is an integer
};
