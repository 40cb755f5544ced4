#pragma once

// A seeded random user of the window: page changes, clicks and keys in the grids,
// navigator buttons, typing into edits and look-ups, filter boxes and toggles.
// After every step it checks what a user may rely on:
// - no error report appeared that the step did not call for (a key typed twice
//   into a unique Id is the user's own mistake and may be reported);
// - no stored row changed that the step did not edit: a row changes only when its
//   table was editing it before the step, rows are added only from a new row, and
//   rows are deleted only by an answered delete of the current row;
// - a click or key in a control of a table that is filling in a new row keeps it
//   in that new row (the typed values must not land in another row);
// - every bound edit shows its table's current row, and each grid's current row
//   is its table's.
// A step that breaks a rule ends the run with the seed, the step number and the
// steps that led there, so the run can be repeated.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/ui/windowsession.h"
#include "ui/datasettablemodel.h"
#include "ui/dbedit.h"
#include "ui/dblookupcombobox.h"
#include "ui/typeselector.h"

class RandomUser {
public:
    RandomUser(WindowSession& session, uint32_t seed) : s(session), ui(session.ui), m_random(seed), m_seed(seed) {}

    // Runs `steps` steps; returns an empty text, or what went wrong and how to get there.
    std::string run(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            const auto before = s.snapshot();
            const Expectation expect = expectation();
            const int reports = int(s.log.errorReports.size());
            m_step.clear();
            m_intoFieldsOf = nullptr;
            step();
            QApplication::processEvents();
            m_history.push_back(std::to_string(i) + ": " + m_step);
            if (m_history.size() > 25)
                m_history.erase(m_history.begin());
            const std::string fault = check(before, expect, reports);
            if (!fault.empty())
                return "seed " + std::to_string(m_seed) + ", step " + std::to_string(i) + ": " + fault +
                       "\nlast steps:\n" + joined(m_history);
        }
        return {};
    }

    int reportsAllowed() const { return m_allowedReports; }

private:
    struct TableState {
        Dataset* table;
        DatasetState state;
        uint32_t recno;  // the stored row it stands on
    };
    struct Expectation {
        std::vector<TableState> tables;
    };

    std::vector<Dataset*> tables()
    {
        Catalogue& c = s.catalogue();
        return {&c.DiskDbf, &c.SongDbf, &c.SampleDbf};
    }

    Expectation expectation()
    {
        Expectation e;
        for (Dataset* t : tables())
            e.tables.push_back({t, t->state(), t->physicalRecNo()});
        return e;
    }

    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return pick(100) < percent; }

    QString randomText()
    {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const int length = 1 + pick(8);
        QString text;
        for (int i = 0; i < length; ++i)
            text += QLatin1Char(kChars[pick(int(sizeof kChars) - 1)]);
        if (chance(20))
            text.insert(pick(int(text.size())) + 0, QLatin1Char(' '));
        if (text.startsWith(u' '))
            text.remove(0, 1);
        return text.isEmpty() ? QStringLiteral("x") : text;
    }

    QWidget* page() { return ui->MainPageControl->currentWidget(); }

    template <typename T>
    std::vector<T*> onPage()
    {
        std::vector<T*> found;
        for (T* w : page()->findChildren<T*>())
            if (w->isVisible() && w->isEnabled())
                found.push_back(w);
        return found;
    }

    void say(const std::string& text) { m_step += (m_step.empty() ? "" : "; ") + text; }
    static std::string name(const QObject* o) { return o->objectName().toStdString(); }

    void step()
    {
        const int kind = pick(100);
        if (kind < 8)
            changePage();
        else if (kind < 24)
            clickGrid();
        else if (kind < 30)
            retypeCell();
        else if (kind < 44)
            pressKey();
        else if (kind < 62)
            clickNavigator();
        else if (kind < 78)
            typeIntoEdit();
        else if (kind < 86)
            chooseLookup();
        else
            useFilterPanel();
    }

    void changePage()
    {
        // The catalogue pages mostly; the others only take the focus away.
        static const int kPages[] = {0, 0, 1, 1, 2, 2, 3, 4, 5};
        const int index = kPages[pick(int(std::size(kPages)))];
        QWidget* sheet = ui->MainPageControl->widget(index);
        say("page " + name(sheet));
        s.showPage(sheet);
    }

    void clickGrid()
    {
        const auto grids = onPage<DBGrid>();
        if (grids.empty())
            return changePage();
        DBGrid* grid = grids.front();
        const int rows = grid->model()->rowCount();
        const int columns = grid->model()->columnCount();
        if (rows == 0 || chance(15)) {
            const int column = pick(columns);
            say("click title row of " + name(grid) + " column " + std::to_string(column));
            WindowSession::clickTitleRow(grid, column);
            return;
        }
        const int row = chance(40) ? rows - 1 : pick(rows);
        const int column = pick(columns);
        say("click " + name(grid) + " cell " + std::to_string(row) + "," + std::to_string(column));
        WindowSession::clickCell(grid, row, column);
        if (chance(20)) {
            say("double");
            const QRect cell = grid->visualRect(grid->model()->index(row, column));
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        }
    }

    // A grid cell emptied or retyped the way a user does it: F2, select all, then
    // Backspace or a few characters.
    void retypeCell()
    {
        const auto grids = onPage<DBGrid>();
        if (grids.empty())
            return changePage();
        DBGrid* grid = grids.front();
        if (grid->model()->rowCount() == 0)
            return clickGrid();
        const int column = pick(grid->model()->columnCount());
        const int row = std::max(grid->currentIndex().row(), 0);
        WindowSession::clickCell(grid, row, column);
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        if (!editor || editor == grid)
            return;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        const QString text = chance(40) ? QString() : (chance(50) ? QString::number(pick(12)) : randomText());
        say("retype " + name(grid) + " cell " + std::to_string(row) + "," + std::to_string(column) + " as \"" +
            text.toStdString() + "\"");
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            QTest::keyClicks(editor, text);
    }

    void pressKey()
    {
        struct Key {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* name;
        };
        static const Key kKeys[] = {
            {Qt::Key_Up, {}, "Up"},           {Qt::Key_Down, {}, "Down"},
            {Qt::Key_Down, {}, "Down"},       {Qt::Key_PageUp, {}, "PageUp"},
            {Qt::Key_PageDown, {}, "PageDown"}, {Qt::Key_Home, Qt::ControlModifier, "Ctrl+Home"},
            {Qt::Key_End, Qt::ControlModifier, "Ctrl+End"}, {Qt::Key_Tab, {}, "Tab"},
            {Qt::Key_Escape, {}, "Escape"},   {Qt::Key_Return, {}, "Enter"},
            {Qt::Key_Insert, {}, "Insert"},   {Qt::Key_F2, {}, "F2"},
            {Qt::Key_Delete, Qt::ControlModifier, "Ctrl+Del"}, {Qt::Key_A, Qt::ControlModifier, "Ctrl+A"},
            {Qt::Key_Backspace, {}, "Backspace"}, {Qt::Key_Delete, {}, "Del"},
            {Qt::Key_A, {}, "a"},             {Qt::Key_7, {}, "7"},
            {Qt::Key_Minus, {}, "-"},         {Qt::Key_Space, {}, "space"},
        };
        const Key& key = kKeys[pick(int(std::size(kKeys)))];
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != s.form.get())
            target = s.form.get();
        s.log.answer = chance(50);
        say(std::string("key ") + key.name + " into " + name(target) + (s.log.answer ? " (answers OK)" : ""));
        QTest::keyClick(target, key.key, key.modifiers);
    }

    void clickNavigator()
    {
        const auto navigators = onPage<DBNavigator>();
        if (navigators.empty())
            return changePage();
        DBNavigator* navigator = navigators.front();
        // Insert, post and cancel more often: they are where new rows are made.
        static const int kButtons[] = {kFirst, kPrior, kNext, kLast, kInsert, kInsert, kInsert, kDelete,
                                       kEdit,  kPost,  kPost, kPost, kCancel, kCancel, kRefresh};
        const int button = kButtons[pick(int(std::size(kButtons)))];
        s.log.answer = chance(50);
        say("navigator " + name(navigator) + " button " + std::to_string(button) +
            (button == kDelete && s.log.answer ? " (answers OK)" : ""));
        QAbstractButton* b = navigator->button(button);
        if (b->isEnabled())
            QTest::mouseClick(b, Qt::LeftButton);
    }

    void typeIntoEdit()
    {
        const auto edits = onPage<DBEdit>();
        if (edits.empty())
            return useFilterPanel();
        DBEdit* edit = edits[size_t(pick(int(edits.size())))];
        say("click " + name(edit));
        m_intoFieldsOf = edit->boundDataset();
        WindowSession::click(edit);
        if (chance(80)) {
            QString text = randomText();
            if (edit->validator())
                text = QString::number(pick(2000) - 100);
            if (chance(30)) {
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                say("select all");
            }
            say("type \"" + text.toStdString() + "\"");
            QTest::keyClicks(edit, text);
        }
    }

    void chooseLookup()
    {
        const auto boxes = onPage<DBLookupComboBox>();
        if (boxes.empty())
            return useFilterPanel();
        DBLookupComboBox* box = boxes[size_t(pick(int(boxes.size())))];
        if (box->count() == 0)
            return;
        m_intoFieldsOf = box->boundDataset();
        WindowSession::click(box);
        if (box->isEditable() && chance(40)) {
            const QString text = box->itemText(pick(box->count())).left(1 + pick(4));
            say("type \"" + text.toStdString() + "\" into " + name(box) + " and Tab");
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), text);
            QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
            return;
        }
        const int index = pick(box->count());
        say("choose entry " + std::to_string(index) + " of " + name(box));
        box->showPopup();
        box->view()->setCurrentIndex(box->model()->index(index, 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
    }

    void useFilterPanel()
    {
        const int kind = pick(4);
        if (kind == 0) {
            QLineEdit* edits[] = {ui->DiskFilterEdit, ui->ArtistFilterEdit, ui->SongFilterEdit, ui->MPCFilterEdit};
            QLineEdit* edit = edits[pick(4)];
            const QString text = chance(30) ? QString() : randomText().left(1 + pick(3));
            say("filter box " + name(edit) + " = \"" + text.toStdString() + "\"");
            WindowSession::click(edit);
            edit->selectAll();
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClicks(edit, text);
        } else if (kind == 1) {
            TypeSelector* selectors[] = {ui->InstrumentDBComboBox, ui->SampleDBComboBox};
            TypeSelector* box = selectors[pick(2)];
            const int index = pick(box->count());
            say("type selector " + name(box) + " entry " + std::to_string(index));
            WindowSession::click(box);
            box->showPopup();
            box->view()->setCurrentIndex(box->model()->index(index, 0));
            QTest::keyClick(box->view(), Qt::Key_Return);
        } else {
            QAbstractButton* toggles[] = {ui->DiskToggleBox,           ui->ArtistToggleBox,
                                          ui->SongFilterToggleBox,     ui->FilterInstrumentToggleBox,
                                          ui->SampleTypeToggleBox,     ui->MPCToggleBox};
            QAbstractButton* toggle = toggles[pick(6)];
            say("toggle " + name(toggle));
            WindowSession::click(toggle);
        }
    }

    // ---- checks ----

    static bool userMistake(const QString& report)
    {
        // The user typed an Id that another row holds, or left the Id blank: the
        // post is refused and the row stays as typed.
        return report.contains(QLatin1String("already in unique tag")) ||
               report.contains(QLatin1String("is the table's unique key"));
    }

    std::string check(const std::map<QString, TableRows>& before, const Expectation& expect, int reports)
    {
        for (int i = reports; i < s.log.errorReports.size(); ++i) {
            if (!userMistake(s.log.errorReports[i]))
                return "an error report the step did not call for: " + s.log.errorReports[i].toStdString();
            ++m_allowedReports;
        }
        const auto after = s.snapshot();
        static const char* const kNames[] = {"Disk", "Song2", "Sample2"};
        for (size_t t = 0; t < expect.tables.size(); ++t) {
            const TableState& was = expect.tables[t];
            const TableRows& old = before.at(QString::fromLatin1(kNames[t]));
            const TableRows& now = after.at(QString::fromLatin1(kNames[t]));
            const std::string table = kNames[t];
            if (now.bytes.size() < old.bytes.size())
                return table + ": rows vanished from the file";
            if (now.bytes.size() > old.bytes.size() && was.state != DatasetState::Insert)
                return table + ": a row was added though no new row was being entered";
            for (size_t i = 0; i < old.bytes.size(); ++i) {
                const uint32_t recno = uint32_t(i + 1);
                const bool editedHere = was.state == DatasetState::Edit && was.recno == recno;
                if (now.bytes[i].substr(1) != old.bytes[i].substr(1) && !editedHere)
                    return table + ": row " + std::to_string(recno) + " changed though nobody edited it";
                if (now.deleted[i] != old.deleted[i]) {
                    const bool asked = m_step.find("(answers OK)") != std::string::npos;
                    if (!asked || was.recno != recno || now.deleted[i] == false)
                        return table + ": row " + std::to_string(recno) + " was deleted without being asked for";
                }
            }
            // Into a control of the same table: a new row stays the new row.
            Dataset* ds = was.table;
            if (was.state == DatasetState::Insert && ds->state() != DatasetState::Insert && m_intoFieldsOf == ds)
                return table + ": the new row was dropped by a click into its own field";
        }
        return consistency();
    }

    std::string consistency()
    {
        // A stored row always has its Id: a blank one would be indexed as 0 and the
        // row taken for a torn one at the next open.
        for (Dataset* ds : tables()) {
            const dbf::Table* table = ds->table();
            const int id = table->fieldIndex("ID");
            for (uint32_t recno = 1; recno <= table->recordCount(); ++recno) {
                if (!table->isDeleted(recno) && !table->integer(recno, id))
                    return ds->name().toStdString() + ": row " + std::to_string(recno) + " was stored without its Id";
            }
        }
        for (DBEdit* edit : s.form->findChildren<DBEdit*>()) {
            Dataset* ds = edit->boundDataset();
            if (!ds || !ds->active() || edit->validator())
                continue;  // an integer edit may show a lone "-" not yet a number
            const QString shown = edit->text();
            const QString value = ds->asString(edit->dataField());
            if (shown != value && shown.trimmed() != value)
                return name(edit) + " shows \"" + shown.toStdString() + "\", its row holds \"" + value.toStdString() +
                       "\"";
        }
        for (DBGrid* grid : s.form->findChildren<DBGrid*>()) {
            const Dataset* ds = grid->datasetModel()->dataset();
            if (!ds || !ds->active())
                continue;
            if (grid->model()->rowCount() != ds->displayRowCount())
                return name(grid) + " shows " + std::to_string(grid->model()->rowCount()) + " rows of " +
                       std::to_string(ds->displayRowCount());
            if (ds->currentRow() >= 0 && grid->currentIndex().isValid() &&
                grid->currentIndex().row() != ds->currentRow())
                return name(grid) + " stands on row " + std::to_string(grid->currentIndex().row()) +
                       ", its table on " + std::to_string(ds->currentRow());
        }
        return {};
    }

    static std::string joined(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += "  " + line + "\n";
        return text;
    }

    WindowSession& s;
    Ui::TMainForm* ui;
    std::mt19937 m_random;
    uint32_t m_seed;
    std::string m_step;
    Dataset* m_intoFieldsOf = nullptr;  // the step went into the fields of this table
    std::vector<std::string> m_history;
    int m_allowedReports = 0;
};
