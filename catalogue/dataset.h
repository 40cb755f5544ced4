#pragma once

// The classic dataset over one dBase table: a current row, states, append/edit/
// post/cancel/delete, fields by name, a filter, locate and lookup, and the
// after-post and after-scroll events. Rows show in physical (append) order;
// deleted rows are hidden. Misuse (an unknown field, an edit of a read-only
// table, a filter that cannot be read) raises CatalogueError naming the dataset
// and its file; engine failures arrive as dbf::Error and change nothing here.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/catalogueerror.h"
#include "dbf/dbftable.h"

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

    // Fires after-scroll when the table holds visible rows. The table's files are
    // on `files`, which outlives the open table.
    void open(dbf::FileSystem& files = dbf::realFileSystem());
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
    // What a grid shows: the visible rows plus a row being inserted, and the
    // 0-based place of the current row among them (-1 when none).
    int displayRowCount() const;
    int currentRow() const { return m_cursor; }

    // Editing. requires: active, and not read-only for the changing calls.
    void append();  // a new blank row after the last; fires after-scroll
    void insert();  // the same as append: rows always show in append order
    void edit();    // on an empty dataset, appends
    // requires: edit or insert state. Writes through at once and fires after-post
    // once back in browse state. A refused write leaves the edit pending.
    void post();
    // A long run of posts (a convert or update run) is a sync point every so often:
    // the table's index changes are written and its files synced (dbf::Table::flush).
    // 0 turns that off; the default is 2000 ms.
    void setSyncInterval(int milliseconds);
    void cancel();
    void remove();  // deletes the current row (cancels a row being inserted); fires after-scroll
    bool modified() const { return m_modified; }

    // Fields of the current row (the edit buffer while editing), by position.
    // Text comes back without pad blanks; an empty integer reads 0; an empty field
    // gives a null QVariant.
    int fieldCount() const;
    QString fieldName(int index) const;
    int fieldIndex(const QString& name) const;  // without regard to case; -1 when absent
    int fieldWidth(int index) const;
    bool isNull(int field) const;
    QString asString(int field) const;
    int asInteger(int field) const;
    QVariant value(int field) const;
    // requires: edit or insert state (a bound control calls edit() first)
    void setAsString(int field, const QString& value);
    void setAsInteger(int field, int value);
    void setValue(int field, const QVariant& value);  // null clears the field
    // By name, at the edge: the name is resolved to its position (an unknown one
    // raises CatalogueError) and the call goes to the one above.
    bool isNull(const QString& field) const { return isNull(requireField(field)); }
    QString asString(const QString& field) const { return asString(requireField(field)); }
    int asInteger(const QString& field) const { return asInteger(requireField(field)); }
    QVariant value(const QString& field) const { return value(requireField(field)); }
    void setAsString(const QString& field, const QString& value) { setAsString(requireField(field), value); }
    void setAsInteger(const QString& field, int value) { setAsInteger(requireField(field), value); }
    void setValue(const QString& field, const QVariant& value) { setValue(requireField(field), value); }

    // Row k (0-based) of what the filter shows, without moving the current row:
    // what a grid asks for. While editing, the current row shows its edit buffer.
    QString displayText(int row, int field) const;

    // Filter text and switch. Changing the text while filtered, or switching,
    // re-reads the rows after posting a modified pending edit (an unchanged one is dropped).
    void setFilter(const QString& expression);  // throws CatalogueError when it cannot be read
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    // Re-reads the visible rows, staying on the current row while it is still shown.
    // A row posted since the last re-read stays shown until then, filter or not.
    // Fires no after-scroll.
    void refresh();

    // Exact, case-sensitive match over the visible rows the filter admits, first
    // in record order. A null value or an empty text matches an empty field; an
    // integer 0 does not match a never-set one. Locate posts a pending edit, moves
    // there and fires after-scroll; lookup moves nothing and fires nothing, and
    // gives a null QVariant when no row matches or its result field is empty.
    bool locate(const QString& field, const QVariant& value);
    QVariant lookup(const QString& keyField, const QVariant& keyValue, const QString& resultField) const;

    std::function<void(Dataset&)> afterPost;
    std::function<void(Dataset&)> afterScroll;

    void addLink(DataLink* link);
    void removeLink(DataLink* link);

    // A walk over the table (a report, the runs' look-ups) keeps its bound controls
    // still: while disabled, links hear nothing; when the last enableControls()
    // balances the first disableControls(), every link hears once what changed
    // meanwhile (each kind of notice at most once), so it shows where the walk
    // stopped. Events (after-post, after-scroll) fire as ever. Counted: walks nest.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_controlsDisabled > 0; }

private:
    [[noreturn]] void fail(const QString& what) const;
    void checkActive() const;
    void checkWritable(const char* operation) const;
    void checkEditing(int field) const;
    int requireField(const QString& name) const;
    void checkFieldIndex(int field) const;
    bool isIntegerField(int field) const;
    // Posts a modified pending edit and drops an unchanged one.
    void checkBrowseMode();
    // Moves the cursor and sets bof and eof, then tells the links when it moved.
    void setCursor(int index, bool bof, bool eof);
    void rebuildVisible();
    bool filterActive() const;
    // The visible rows are found lazily, in record order: these examine stored
    // rows until `wanted` rows are visible (or every row up to `recno` is examined).
    void scan(size_t wanted, uint32_t limit) const;
    void scanFor(size_t wanted) const { scan(wanted, UINT32_MAX); }
    void scanThrough(uint32_t recno) const { scan(SIZE_MAX, recno); }
    void scanAll() const { scan(SIZE_MAX, UINT32_MAX); }
    std::optional<int> findVisible(int field, const QVariant& value) const;
    std::optional<QString> storedText(uint32_t recno, int field) const;
    std::optional<int32_t> storedInteger(uint32_t recno, int field) const;
    // The record number of the stored row the cursor stands on; 0 while editing or
    // when the cursor stands on no stored row.
    uint32_t storedCurrentRow() const
    {
        if (m_buffer || m_state == DatasetState::Insert || m_cursor < 0 || size_t(m_cursor) >= m_visible.size())
            return 0;
        return m_visible[size_t(m_cursor)];
    }
    std::optional<QString> currentText(int field) const;
    std::optional<int32_t> currentInteger(int field) const;
    QVariant storedValue(uint32_t recno, int field) const;
    void setIntegerField(int field, std::optional<int32_t> value);
    void fireAfterScroll();
    void syncIfDue();
    void notify(void (DataLink::*event)(Dataset&));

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
    std::unique_ptr<FilterExpression> m_filterExpression;  // compiled against the open table

    QStringList m_fieldNames;
    std::vector<bool> m_keyed;          // per field: a tag on it serves locate and lookup
    std::vector<int> m_offsets;         // per field: its place in the stored record
    std::vector<int> m_widths;
    std::vector<bool> m_integer;        // per field: integer or autoincrement, else text
    mutable std::vector<uint32_t> m_visible;  // record numbers shown, ascending, of rows 1..m_scanned
    mutable uint32_t m_scanned = 0;
    int m_cursor = -1;                  // index into m_visible; m_visible.size() while inserting
    int m_cursorBeforeInsert = -1;
    std::optional<dbf::Table::Row> m_buffer;  // the edit buffer in edit and insert state
    std::vector<DataLink*> m_links;
    int m_controlsDisabled = 0;
    unsigned m_missedNotices = 0;  // bits: the kinds of notice held back while disabled
    int m_syncIntervalMs = 2000;
    std::chrono::steady_clock::time_point m_lastSync;
};

// Disables the controls of a dataset for a scope: a walk that an error ends
// still gives its controls back.
class ControlsDisabled {
public:
    explicit ControlsDisabled(Dataset& dataset) : m_dataset(dataset) { m_dataset.disableControls(); }
    ~ControlsDisabled() { m_dataset.enableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    Dataset& m_dataset;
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
