#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSet>
#include <QTest>

#include "tests/ui/windowsession.h"
#include "ui/datasettablemodel.h"
#include "ui/dbedit.h"

// What the user types is what is stored: spaces typed into a grid cell, the row
// the highlight shows after a refused move, and typing left unposted when the
// window closes.

namespace {

struct Grid {
    const char* name;
    QWidget* Ui::TMainForm::*sheet;
    DBGrid* Ui::TMainForm::*grid;
    DBEdit* Ui::TMainForm::*titleEdit;
    DBNavigator* Ui::TMainForm::*navigator;
    Dataset Catalogue::*table;
    const char* field;  // the title, in the grid's second column
};

const Grid kGrids[] = {
    {"Records", &Ui::TMainForm::DisksTabSheet, &Ui::TMainForm::DiskDBGrid, &Ui::TMainForm::DiskTitleDBEdit,
     &Ui::TMainForm::DBNavigator1, &Catalogue::DiskDbf, "DiskTitle"},
    {"Songs", &Ui::TMainForm::SongTabSheet, &Ui::TMainForm::SongDBGrid, &Ui::TMainForm::DBEdit1,
     &Ui::TMainForm::DBNavigator2, &Catalogue::SongDbf, "SongTitle"},
    {"Samples", &Ui::TMainForm::SampleTabSheet, &Ui::TMainForm::DBGrid1, &Ui::TMainForm::DBEdit5,
     &Ui::TMainForm::DBNavigator3, &Catalogue::SampleDbf, "SampleTitle"},
};

std::string reports(const WindowSession& s) { return s.log.errorReports.join("|").toStdString(); }

QSet<int> selectedRows(QAbstractItemView* view)
{
    QSet<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    return rows;
}

// Opens the cell's editor on row 0 of the grid's title column with its text selected.
QLineEdit* openTitleCell(DBGrid* grid, int column = 1)
{
    WindowSession::clickCell(grid, 0, column);
    QTest::keyClick(grid, Qt::Key_F2);
    // (An editor closed before waits for its deletion: the open one has the focus.)
    auto* cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (cell)
        QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
    return cell;
}

}  // namespace

// Typed key by key into a cell, then Return: inner and leading spaces are stored,
// and a trailing one only goes where dBase's padding takes every trailing blank.
TEST(TypedWork, SpacesTypedIntoAGridCellAreStored)
{
    const struct {
        const char* typed;
        const char* stored;
    } texts[] = {
        {"Funky Walk", "Funky Walk"},
        {"Funky  Walk b", "Funky  Walk b"},
        {" Intro", " Intro"},
        {"A B C ", "A B C"},
    };
    WindowSession s;
    for (const Grid& g : kGrids) {
        Dataset& table = s.catalogue().*g.table;
        s.showPage(s.ui->*g.sheet);
        for (const auto& text : texts) {
            SCOPED_TRACE(std::string(g.name) + ": \"" + text.typed + "\"");
            QLineEdit* cell = openTitleCell(s.ui->*g.grid);
            ASSERT_NE(cell, nullptr);
            QTest::keyClicks(cell, text.typed);
            EXPECT_EQ(cell->text().toStdString(), text.typed) << "the cell shows what was typed";
            QTest::keyClick(cell, Qt::Key_Return);
            QApplication::processEvents();  // the cell closes after the key
            EXPECT_EQ(table.state(), DatasetState::Browse);
            EXPECT_EQ(table.currentRow(), 0);
            EXPECT_EQ(table.asString(g.field).toStdString(), text.stored);
            EXPECT_EQ((s.ui->*g.titleEdit)->text().toStdString(), text.stored);
        }
    }
    EXPECT_TRUE(s.log.errorReports.isEmpty()) << reports(s);
}

// A row whose Id was cleared cannot be posted: a click on another row is refused,
// and the highlight stays on the edited row, where the indicator and the fields are.
TEST(TypedWork, AfterARefusedMoveTheHighlightShowsTheRowTheFieldsShow)
{
    WindowSession s;
    for (const Grid& g : kGrids) {
        SCOPED_TRACE(g.name);
        Dataset& table = s.catalogue().*g.table;
        DBGrid* grid = s.ui->*g.grid;
        s.showPage(s.ui->*g.sheet);
        s.log.errorReports.clear();
        const QString title = table.asString(g.field);
        QLineEdit* cell = openTitleCell(grid, 0);
        ASSERT_NE(cell, nullptr);
        QTest::keyClick(cell, Qt::Key_Backspace);

        WindowSession::clickCell(grid, 1, 1);
        ASSERT_EQ(s.log.errorReports.size(), 1) << reports(s);
        EXPECT_EQ(table.currentRow(), 0);
        EXPECT_EQ(grid->currentIndex().row(), 0);
        EXPECT_EQ(selectedRows(grid), QSet<int>{0});

        QTest::keyClick(grid, Qt::Key_Escape);  // drops the edit
        EXPECT_EQ(table.state(), DatasetState::Browse);
        EXPECT_EQ(table.currentRow(), 0);
        EXPECT_EQ(grid->currentIndex().row(), 0);
        EXPECT_EQ(selectedRows(grid), QSet<int>{0});
        EXPECT_EQ(grid->datasetModel()->indicator(0), DatasetTableModel::Indicator::Current);
        EXPECT_EQ((s.ui->*g.titleEdit)->text().toStdString(), title.toStdString());
    }
}

// Closing the window ends every pending edit as moving to another row does: what
// was typed is posted (a changed row, a new row), a new row with nothing typed is
// dropped, and the window closes.
TEST(TypedWork, ClosingPostsWhatWasTypedInEachTable)
{
    enum class Row { Stored, New, NewUntouched };
    for (const Grid& g : kGrids) {
        for (const Row row : {Row::Stored, Row::New, Row::NewUntouched}) {
            SCOPED_TRACE(std::string(g.name) + (row == Row::Stored ? ": a stored row"
                                                : row == Row::New  ? ": a new row"
                                                                   : ": a new row, nothing typed"));
            WindowSession s;
            Dataset& table = s.catalogue().*g.table;
            s.showPage(s.ui->*g.sheet);
            const int rows = table.recordCount();
            if (row != Row::Stored)
                WindowSession::clickNavigator(s.ui->*g.navigator, kInsert);
            DBEdit* edit = s.ui->*g.titleEdit;
            if (row != Row::NewUntouched) {
                WindowSession::click(edit);
                edit->selectAll();
                QTest::keyClicks(edit, "Typed before closing");
            }
            ASSERT_NE(table.state(), DatasetState::Browse);

            EXPECT_TRUE(s.form->close());
            EXPECT_TRUE(s.log.errorReports.isEmpty()) << reports(s);
            EXPECT_EQ(table.state(), DatasetState::Browse);
            EXPECT_EQ(table.recordCount(), rows + (row == Row::New ? 1 : 0));
            EXPECT_EQ(table.locate(QString::fromLatin1(g.field), QStringLiteral("Typed before closing")),
                      row != Row::NewUntouched);
        }
    }
}

// A post that is refused on the way out shows its report and keeps the window
// open, with the row still as typed.
TEST(TypedWork, ARefusedPostOnCloseKeepsTheWindowOpen)
{
    WindowSession s;
    Dataset& disks = s.catalogue().DiskDbf;
    s.showPage(s.ui->DisksTabSheet);
    QLineEdit* cell = openTitleCell(s.ui->DiskDBGrid, 0);
    ASSERT_NE(cell, nullptr);
    QTest::keyClick(cell, Qt::Key_Backspace);
    WindowSession::click(s.ui->DiskTitleDBEdit);
    QTest::keyClicks(s.ui->DiskTitleDBEdit, "Kept");

    EXPECT_FALSE(s.form->close());
    ASSERT_EQ(s.log.errorReports.size(), 1);
    EXPECT_TRUE(s.log.errorReports[0].contains("\"ID\"")) << reports(s);
    EXPECT_TRUE(s.form->isVisible());
    EXPECT_EQ(disks.state(), DatasetState::Edit);
    EXPECT_TRUE(disks.asString("DiskTitle").endsWith("Kept"));

    disks.cancel();
    EXPECT_TRUE(s.form->close());
}
