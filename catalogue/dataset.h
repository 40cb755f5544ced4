#pragma once

// The classic dataset over one dBase table: a current row, states, append/edit/
// post/cancel/delete, fields by name, a filter, locate and lookup, and the
// after-post and after-scroll events. Rows show in physical (append) order;
// deleted rows are hidden.

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

#include "catalogue/catalogueerror.h"
#include "catalogue/dbf/dbftable.h"

class DataLink;
class FilterExpression;

enum class DatasetState { Inactive, Browse, Edit, Insert };

class Dataset {
public:
    explicit Dataset(QString name);  // the component's name, e.g. "SampleDbf"
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const QString& name() const { return m_name; }

    // Where the table lives and how it is opened; set while inactive.
    void setFilePath(const QString& folder);  // a relative folder counts from the program folder
    void setTableName(const QString& fileName);
    void setReadOnly(bool readOnly);
    void setExclusive(bool exclusive);
    void addIndexDef(const QString& name, const QString& expression, bool primary);
    QString fullPath() const;
    bool readOnly() const { return m_readOnly; }

    void open();   // fires after-scroll when the table holds visible rows
    void close();  // drops a pending edit
    bool active() const { return m_state != DatasetState::Inactive; }
    DatasetState state() const { return m_state; }
    dbf::Table* table() const { return m_table.get(); }
    const dbf::OpenReport& openReport() const { return m_openReport; }

    // Navigation over the rows the filter lets through. Every move posts a
    // pending edit first (an unchanged one is dropped) and fires after-scroll.
    void first();
    void prior();
    void next();
    void last();
    int moveBy(int distance);  // returns the distance actually moved
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const;
    int recordCount() const;   // visible rows
    int recNo() const;         // 1-based position among the visible rows; 0 when none
    void setRecNo(int recNo);
    uint32_t physicalRecNo() const;  // record number in the file of the current row; 0 when none

    // Editing. requires: active, and not read-only for the changing calls.
    void append();  // a new blank row after the last; fires after-scroll
    void insert();  // the same as append: rows always show in append order
    void edit();
    void post();    // writes through at once; fires after-post once back in browse state
    void cancel();
    void remove();  // deletes the current row; fires after-scroll
    bool modified() const { return m_modified; }

    // Fields of the current row (the edit buffer while editing), by name without
    // regard to case. Text comes back without pad blanks; an empty integer reads 0.
    int fieldCount() const;
    QString fieldName(int index) const;
    int fieldIndex(const QString& name) const;  // -1 when absent
    int fieldWidth(int index) const;
    bool isNull(const QString& field) const;
    QString asString(const QString& field) const;
    int asInteger(const QString& field) const;
    QVariant value(const QString& field) const;  // null QVariant for an empty field
    // requires: edit or insert state (a bound control calls edit() first)
    void setAsString(const QString& field, const QString& value);
    void setAsInteger(const QString& field, int value);
    void setValue(const QString& field, const QVariant& value);  // null clears the field

    // Row k (0-based) of what the filter shows, without moving the current row:
    // what a grid asks for. While editing, the current row shows its edit buffer.
    QString displayText(int row, int field) const;

    // Filter text and switch. Changing the text while filtered, or switching,
    // re-reads the rows after posting a modified pending edit (an unchanged one is dropped).
    void setFilter(const QString& expression);  // throws CatalogueError when it cannot be read
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    void refresh();

    // Exact, case-sensitive match over the visible rows, first in record order.
    // Locate moves there and fires after-scroll; lookup moves nothing and fires nothing.
    bool locate(const QString& field, const QVariant& value);
    QVariant lookup(const QString& keyField, const QVariant& keyValue, const QString& resultField) const;

    std::function<void(Dataset&)> afterPost;
    std::function<void(Dataset&)> afterScroll;

    void addLink(DataLink* link);
    void removeLink(DataLink* link);

private:
    // implementation members are the dataset author's; see dataset.cpp
    struct Impl;
    QString m_name;
    QString m_folder;
    QString m_tableName;
    bool m_readOnly = false;
    bool m_exclusive = true;
    std::vector<dbf::IndexDef> m_indexDefs;
    std::unique_ptr<dbf::Table> m_table;
    dbf::OpenReport m_openReport;
    DatasetState m_state = DatasetState::Inactive;
    bool m_modified = false;
    bool m_bof = true;
    bool m_eof = true;
    QString m_filterText;
    bool m_filtered = false;
    std::unique_ptr<Impl> m;
};

// What a bound control hears from its dataset.
class DataLink {
public:
    virtual ~DataLink() = default;
    virtual void activeChanged(Dataset&) {}
    virtual void recordChanged(Dataset&) {}    // the current row moved or was re-read
    virtual void dataChanged(Dataset&) {}      // the current row's values changed (edit buffer or post)
    virtual void stateChanged(Dataset&) {}     // browse/edit/insert/inactive
    virtual void layoutChanged(Dataset&) {}    // the visible rows changed (filter, append, delete)
};
