/*
 * Tests the catalogue's data-aware Qt controls against real tables created in a temporary folder.
 * GridColumn parsing is checked on its own, and then the table model through a
 * QAbstractItemModelTester. The DataControls fixture opens the tables, appends six records and two
 * songs, and binds each control through a DataSource made by source(). That DataSource's guard
 * runs an action, flushes the catalogue, and on an exception flushes again and sends the text to
 * FakeDialogs. FakeDialogs records every message, report and question and answers confirmations
 * from a flag, so delete prompts and refused writes can be driven and checked. Controls are
 * children of one window that is shown and activated before keys and clicks are sent.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalogue/catalogue.h"
#include "catalogue/startup.h"
#include "ui/datasettablemodel.h"
#include "ui/datasource.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dblookupcombobox.h"
#include "ui/dbnavigator.h"
#include "ui/errorreport.h"
#include "ui/typeselector.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// Records what the controls would show instead of opening dialogs. Error reports always answer Ok,
// folder choice returns an empty string, and abortProgram does nothing, so a test keeps running
// after a report.
class FakeDialogs final : public UserDialogs {
public:
    void showMessage(const QString& text) override { messages << text; }
    ErrorChoice showErrorReport(const QString& text) override
    {
        errorReports << text;
        return ErrorChoice::Ok;
    }
    QString chooseFolder(const QString&) override { return {}; }
    bool confirm(const QString& text) override
    {
        questions << text;
        return answer;
    }
    void abortProgram() override {}

    QStringList messages;
    QStringList errorReports;
    QStringList questions;
    // Returned by every confirm call; tests set it to false to decline a delete.
    bool answer = true;
};

// Every message the model tester gives while it lives.
QStringList* g_testerMessages = nullptr;
// Installed as the Qt message handler while the model tester lives; messages arriving while
// g_testerMessages is null are dropped.
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_testerMessages)
        *g_testerMessages << text;
}

// A catalogue made by the table creation code, its six tables open, and the
// controls of one window bound through data sources with the window's guard:
// an error goes to the error report, the catalogue is flushed either way.
class DataControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The tables are created in the empty folder before the catalogue is pointed at it and
        // opened.
        startup::createMissingTables(m_dir.path());
        catalogue.setDataDirectory(m_dir.path());
        catalogue.openAll();
        // Gives rows titled "Disk 0" to "Disk 5" with IDs 0 to 5; the two songs refer to disks 0
        // and 1.
        for (int i = 0; i < 6; ++i)
            addDisk(QStringLiteral("Disk %1").arg(i), QStringLiteral("Artist %1").arg(i));
        addSong(QStringLiteral("First song"), 0);
        addSong(QStringLiteral("Second song"), 1);
        // Puts every test on the first record, whatever row the appends left current.
        catalogue.DiskDbf.first();
        // Large enough for the 824 by 224 grid and the controls placed below it.
        window.resize(900, 500);
    }

    void TearDown() override
    {
        // The controls go before the sources, and both before the catalogue.
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete child;
        sources.clear();
    }

    // The guard returns true only when both the action and the flush succeed. A throw from either
    // is caught, the flush is tried once more, and any second error is appended on a new line. For
    // example, an action that throws "disk full" followed by a flush that succeeds gives a
    // one-line report, and the guard returns false. Each source stays owned by sources until
    // TearDown, so controls may keep the returned pointer.
    DataSource* source(Dataset& dataset)
    {
        const auto guard = [this](const std::function<void()>& body) {
            QString message;
            try {
                body();
                catalogue.flush();
                return true;
            } catch (const std::exception& e) {
                message = QString::fromUtf8(e.what());
            }
            try {
                catalogue.flush();
            } catch (const std::exception& e) {
                message += QStringLiteral("\n") + QString::fromUtf8(e.what());
            }
            dialogs.showErrorReport(errorReportText(message));
            return false;
        };
        sources.push_back(std::make_unique<DataSource>(dataset, guard, dialogs));
        return sources.back().get();
    }

    void addDisk(const QString& title, const QString& artist)
    {
        Dataset& ds = catalogue.DiskDbf;
        ds.append();
        ds.setAsString("DiskTitle", title);
        ds.setAsString("Artist", artist);
        ds.post();
    }

    // diskId is stored as the song's DiskID, the key the lookup tests resolve to a record title.
    void addSong(const QString& title, int diskId)
    {
        Dataset& ds = catalogue.SongDbf;
        ds.append();
        ds.setAsString("SongTitle", title);
        ds.setAsInteger("DiskID", diskId);
        ds.post();
    }

    // The stored titles of the record table, as a fresh dataset would read them.
    QStringList storedDiskTitles()
    {
        // A row that is current and not in Browse state reads "<editing>", so the list shows only
        // posted titles, never an open buffer.
        QStringList titles;
        Dataset& ds = catalogue.DiskDbf;
        for (int row = 0; row < ds.recordCount(); ++row)
            titles << (row == ds.currentRow() && ds.state() != DatasetState::Browse ? "<editing>"
                                                                                   : ds.displayText(row, 1));
        return titles;
    }

    DBGrid* diskGrid()
    {
        // Columns use the title|field|width|alignment|font form, so column 3 is YEAR and column 4
        // is DISKTYPEID; the window owns the grid.
        auto* grid = new DBGrid(&window);
        grid->setColumns({"ID|ID|20|left|", "DISKTITLE|DISKTITLE|370|left|", "ARTIST|ARTIST|280|left|",
                          "YEAR|YEAR|50|left|", "DISKTYPEID|DISKTYPEID|70|left|"});
        grid->setDataSource(source(catalogue.DiskDbf));
        grid->setGeometry(0, 0, 824, 224);
        return grid;
    }

    void showWindow(QWidget* focus)
    {
        // Key events only reach a focused widget in an active window, hence the wait before focus
        // is set.
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        focus->setFocus();
        QApplication::processEvents();
    }

    QTemporaryDir m_dir;
    Catalogue catalogue;
    FakeDialogs dialogs;
    std::vector<std::unique_ptr<DataSource>> sources;
    QWidget window;
};

// "auto" width reads as -1, and the font's number is a pixel size; toString gives the entry back
// unchanged. Each bad entry throws: too few separators, a non-numeric or negative width, an
// unknown alignment, or a font without a size.
TEST(GridColumnTest, ReadsTheFormsColumnEntries)
{
    const GridColumn mpc = GridColumn::parse("MPC|MPC|auto|right|Courier New:13");
    EXPECT_EQ(mpc.title, "MPC");
    EXPECT_EQ(mpc.field, "MPC");
    EXPECT_EQ(mpc.width, -1);
    EXPECT_EQ(mpc.alignment, Qt::AlignRight);
    ASSERT_TRUE(mpc.font.has_value());
    EXPECT_EQ(mpc.font->pixelSize(), 13);
    EXPECT_EQ(mpc.toString(), "MPC|MPC|auto|right|Courier New:13");

    const GridColumn empty = GridColumn::parse("Title||auto|left|");
    EXPECT_TRUE(empty.field.isEmpty());
    EXPECT_FALSE(empty.font.has_value());
    EXPECT_EQ(GridColumn::parse("ID|ID|20|left|").width, 20);

    for (const char* bad : {"ID|ID|20|left", "ID|ID|wide|left|", "ID|ID|20|centre|", "ID|ID|20|left|Arial",
                            "ID|ID|-3|left|"})
        EXPECT_THROW(GridColumn::parse(bad), std::invalid_argument) << bad;
}

TEST_F(DataControls, ModelKeepsItsContractThroughEveryDatasetChange)
{
    // The tester in Warning mode reports contract breaks as Qt warnings, so they are captured here
    // and searched for "FAIL" after the block ends.
    QStringList messages;
    g_testerMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    {
        DatasetTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        // The lower-case "id" field still shows IDs, and a column with no field shows empty text
        // and is not editable.
        model.setColumns({GridColumn::parse("ID|id|20|left|"), GridColumn::parse("Title|DiskTitle|auto|right|"),
                          GridColumn::parse("Title||auto|left|")});
        model.setDataSource(source(catalogue.DiskDbf));
        Dataset& ds = catalogue.DiskDbf;
        EXPECT_EQ(model.rowCount(), 6);
        EXPECT_EQ(model.index(2, 1).data().toString(), "Disk 2");
        EXPECT_EQ(model.index(2, 0).data().toString(), "2");
        EXPECT_EQ(model.index(2, 2).data().toString(), "");
        EXPECT_EQ(model.index(2, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
                  Qt::AlignRight);
        EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Title");
        EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
        EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

        // An appended row appears at the end, row 6, marked Insert, and its buffer shows before
        // posting; post turns it to Current, and append followed by cancel leaves the count at 7.
        ds.append();
        EXPECT_EQ(model.rowCount(), 7);
        EXPECT_EQ(model.indicator(6), DatasetTableModel::Indicator::Insert);
        ds.setAsString("DiskTitle", "New");
        EXPECT_EQ(model.index(6, 1).data().toString(), "New");
        ds.post();
        EXPECT_EQ(model.indicator(6), DatasetTableModel::Indicator::Current);
        ds.append();
        ds.cancel();
        EXPECT_EQ(model.rowCount(), 7);
        // Record number 3 is row 2, so that is the row marked Edit; removing it brings the count
        // back to 6.
        ds.setRecNo(3);
        ds.edit();
        EXPECT_EQ(model.indicator(2), DatasetTableModel::Indicator::Edit);
        ds.cancel();
        ds.remove();
        EXPECT_EQ(model.rowCount(), 6);
        // "Disk 1*" matches only "Disk 1" among the remaining titles; closing the table empties
        // the model, and reopening restores all six rows with row 0 current.
        ds.setFilter("DiskTitle = \"Disk 1*\"");
        ds.setFiltered(true);
        EXPECT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.index(0, 1).data().toString(), "Disk 1");
        ds.setFiltered(false);
        EXPECT_EQ(model.rowCount(), 6);
        ds.close();
        EXPECT_EQ(model.rowCount(), 0);
        ds.open();
        EXPECT_EQ(model.rowCount(), 6);
        EXPECT_EQ(model.indicator(0), DatasetTableModel::Indicator::Current);
    }
    qInstallMessageHandler(previous);
    g_testerMessages = nullptr;
    EXPECT_TRUE(messages.filter("FAIL").isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(DataControls, KeystrokeInACellStartsTheEditAndPostWritesTheRow)
{
    DBGrid* grid = diskGrid();
    showWindow(grid);
    Dataset& ds = catalogue.DiskDbf;
    grid->setCurrentIndex(grid->model()->index(1, 1));
    EXPECT_EQ(ds.currentRow(), 1);
    EXPECT_EQ(ds.state(), DatasetState::Browse);

    // The keystroke both opens the cell and becomes its first character; what is typed reaches the
    // record buffer before Return, as the "Xyz" check shows.
    QTest::keyClick(grid, 'X');
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    EXPECT_EQ(grid->datasetModel()->indicator(1), DatasetTableModel::Indicator::Edit);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(editor));
    QTest::keyClicks(editor, "yz");
    EXPECT_EQ(ds.asString("DiskTitle"), "Xyz");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the cell closes after the key
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(storedDiskTitles()[1], "Xyz");
    EXPECT_TRUE(dialogs.errorReports.isEmpty());
}

TEST_F(DataControls, NavigatorMoveWhileACellIsOpenPostsWhatWasTypedOnce)
{
    DBGrid* grid = diskGrid();
    auto* navigator = new DBNavigator(&window);
    navigator->setGeometry(0, 240, 391, 25);
    navigator->setDataSource(grid->datasetModel()->dataSource());
    showWindow(grid);
    Dataset& ds = catalogue.DiskDbf;
    int posts = 0;
    // Counts posts, so a move that posted twice would show here.
    ds.afterPost = [&](Dataset&) { ++posts; };
    grid->setCurrentIndex(grid->model()->index(0, 2));
    QTest::keyClick(grid, 'A');
    QTest::keyClicks(QApplication::focusWidget(), "nother");

    // Next while the cell is open posts the typed text once, moves to row 1 in the same column,
    // and closes the editor.
    navigator->button(DBNavigator::Next)->click();
    QApplication::processEvents();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.displayText(0, 2), "Another");
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 2));
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    EXPECT_TRUE(dialogs.errorReports.isEmpty());
    ds.afterPost = nullptr;
}

TEST_F(DataControls, TabMovesFromCellToCellAndOnToTheNextRow)
{
    DBGrid* grid = diskGrid();
    showWindow(grid);
    grid->setCurrentIndex(grid->model()->index(0, 3));
    // Tab from the last column, 4, wraps to column 0 of the next row and moves the dataset too;
    // Backtab wraps back.
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->currentIndex().column(), 4);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(grid->currentIndex().column(), 0);
    EXPECT_EQ(catalogue.DiskDbf.currentRow(), 1);
    QTest::keyClick(grid, Qt::Key_Backtab);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->currentIndex().column(), 4);

    // Tab out of an open cell writes it and goes on editing the next one.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, 'Q');
    // Tab from an open cell writes its text but stays on the same row, so the record is still in
    // Edit rather than posted.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex().column(), 2);
    EXPECT_EQ(catalogue.DiskDbf.asString("DiskTitle"), "Q");
    EXPECT_EQ(catalogue.DiskDbf.state(), DatasetState::Edit);
}

TEST_F(DataControls, DeleteAsksAndOnlyOkDeletes)
{
    DBGrid* grid = diskGrid();
    auto* navigator = new DBNavigator(&window);
    navigator->setDataSource(grid->datasetModel()->dataSource());
    showWindow(grid);
    Dataset& ds = catalogue.DiskDbf;
    grid->setCurrentIndex(grid->model()->index(2, 1));

    // Ctrl+Delete in the grid and the navigator's Delete button, each of which must ask the same
    // question.
    const std::function<void()> deletes[] = {
        [&] { QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier); },
        [&] { navigator->button(DBNavigator::Delete)->click(); },
    };
    for (const auto& remove : deletes) {
        dialogs.questions.clear();
        dialogs.answer = false;
        remove();
        EXPECT_EQ(dialogs.questions, QStringList{"Delete record?"});
        EXPECT_EQ(ds.recordCount(), 6);
        EXPECT_EQ(ds.displayText(2, 1), "Disk 2");
    }
    dialogs.answer = true;
    // Deleting row 2 leaves row 2 current, now holding "Disk 3", so the navigator's Delete then
    // removes "Disk 3".
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(storedDiskTitles(), QStringList({"Disk 0", "Disk 1", "Disk 3", "Disk 4", "Disk 5"}));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    navigator->button(DBNavigator::Delete)->click();
    EXPECT_EQ(storedDiskTitles(), QStringList({"Disk 0", "Disk 1", "Disk 4", "Disk 5"}));
    EXPECT_EQ(grid->model()->rowCount(), 4);
}

TEST_F(DataControls, UntouchedNewRowIsDroppedWhenTheGridIsLeftOrTheRowChanges)
{
    DBGrid* grid = diskGrid();
    auto* other = new QLineEdit(&window);
    other->move(0, 300);
    showWindow(grid);
    Dataset& ds = catalogue.DiskDbf;

    grid->setCurrentIndex(grid->model()->index(1, 1));
    // Insert adds the new row at the end, row 6, even from row 1; leaving the grid untouched drops
    // it and returns to row 1.
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 7);
    EXPECT_EQ(grid->currentIndex().row(), 6);
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(ds.currentRow(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);

    // Down from the last row starts a new one; going back up drops it.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(5, 1));
    // Down from the last row, 5, starts a new row, and Up drops it again while it is untouched.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(ds.recordCount(), 6);

    // A new row that was typed into is posted, not dropped, when the row changes.
    QTest::keyClick(grid, Qt::Key_Insert);
    // 'N' opens the new row's cell with that text; the two Up keys close the cell and leave the
    // row, which posts it, so it survives the later loss of focus.
    QTest::keyClick(grid, 'N');
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(storedDiskTitles().last(), "N");
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(ds.recordCount(), 7);
}

TEST_F(DataControls, SelectionAndCurrentRowFollowEachOther)
{
    DBGrid* grid = diskGrid();
    showWindow(grid);
    Dataset& ds = catalogue.DiskDbf;
    int scrolls = 0;
    // Counts dataset moves; a single click must move it exactly once.
    ds.afterScroll = [&](Dataset&) { ++scrolls; };

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(3, 2)).center());
    EXPECT_EQ(ds.currentRow(), 3);
    EXPECT_EQ(scrolls, 1);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(ds.currentRow(), 4);
    EXPECT_EQ(grid->datasetModel()->indicator(4), DatasetTableModel::Indicator::Current);

    // Moves made on the dataset drive the grid: the row follows, and the column stays at 2.
    ds.first();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->currentIndex().column(), 2);  // the column stays
    ds.last();
    EXPECT_EQ(grid->currentIndex().row(), 5);
    ASSERT_TRUE(ds.locate("DiskTitle", "Disk 2"));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(2));  // the whole current row is highlighted
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
    // With only "Disk 4" left in the filter, the current index falls to row 0.
    ds.setFilter("DiskTitle = \"Disk 4*\"");
    ds.setFiltered(true);
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    ds.afterScroll = nullptr;
}

TEST_F(DataControls, BoundEditShowsTheRowAndWritesWhatIsTyped)
{
    auto* year = new DBEdit(&window);
    year->setDataField("YEAR");
    year->setDataSource(source(catalogue.DiskDbf));
    auto* title = new DBEdit(&window);
    title->setDataField("DiskTitle");
    title->setMaxChars(10);
    // Both edits share the last source, so they show the same record.
    title->setDataSource(sources.back().get());
    title->move(0, 40);
    showWindow(title);
    Dataset& ds = catalogue.DiskDbf;

    // YEAR's width limits the edit to 4 characters, and setMaxChars sets the title's limit to 10.
    EXPECT_EQ(year->maxLength(), 4);   // the field's width
    EXPECT_EQ(title->maxLength(), 10);  // the stated maximum
    EXPECT_EQ(title->text(), "Disk 0");
    ds.next();
    EXPECT_EQ(title->text(), "Disk 1");

    title->selectAll();
    // The 17 typed characters are cut to 10, "Mixed Case", and typing alone puts the record into
    // Edit.
    QTest::keyClicks(title, "Mixed Case Twelve");
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    EXPECT_EQ(title->text(), "Mixed Case");
    EXPECT_EQ(ds.asString("DiskTitle"), "Mixed Case");
    // "19991" is cut to the 4-character width, giving "1999"; the next record has no year, so the
    // edit becomes empty.
    QTest::keyClicks(year, "19991");
    EXPECT_EQ(ds.asString("Year"), "1999");
    ds.post();
    EXPECT_EQ(storedDiskTitles()[1], "Mixed Case");
    ds.next();
    EXPECT_EQ(title->text(), "Disk 2");
    EXPECT_EQ(year->text(), "");
}

TEST_F(DataControls, GridCellTakesNoMoreThanTheFieldHolds)
{
    DBGrid* grid = diskGrid();
    showWindow(grid);
    grid->setCurrentIndex(grid->model()->index(0, 3));  // YEAR, four characters
    // The grid's editor keeps the same field width: '1' followed by "9990" stores "1999".
    QTest::keyClick(grid, Qt::Key_1);
    QTest::keyClicks(QApplication::focusWidget(), "9990");
    EXPECT_EQ(catalogue.DiskDbf.asString("Year"), "1999");
}

TEST_F(DataControls, LookupShowsTheListFieldAndChoosingWritesTheKeyWithoutPosting)
{
    Dataset& songs = catalogue.SongDbf;
    auto* box = new DBLookupComboBox(&window);
    // The song's DISKID is matched against the disks' ID, and the box shows that disk's DISKTITLE.
    box->setDataField("DISKID");
    box->setKeyField("ID");
    box->setListField("DISKTITLE");
    box->setDataSource(source(songs));
    box->setListSource(source(catalogue.DiskDbf));
    showWindow(box);

    songs.first();
    EXPECT_EQ(box->count(), 6);
    EXPECT_EQ(box->currentText(), "Disk 0");
    songs.next();
    EXPECT_EQ(box->currentText(), "Disk 1");

    // Choosing writes the key into the song record and leaves it in Edit without posting, so
    // cancel restores DiskID 1.
    ASSERT_TRUE(box->choose(box->findText("Disk 4")));
    EXPECT_EQ(songs.state(), DatasetState::Edit);
    EXPECT_EQ(songs.asInteger("DiskID"), 4);
    EXPECT_EQ(box->currentText(), "Disk 4");
    songs.cancel();  // nothing was posted
    EXPECT_EQ(songs.asInteger("DiskID"), 1);
    EXPECT_EQ(box->currentText(), "Disk 1");

    // The list follows its table: a new row, a changed title, a filter.
    addDisk("Disk 6", "Someone");
    EXPECT_EQ(box->count(), 7);
    Dataset& disks = catalogue.DiskDbf;
    // Record 2 is the disk with ID 1, the one the current song points at, so its new title appears
    // in the box.
    disks.setRecNo(2);
    disks.edit();
    disks.setAsString("DiskTitle", "Renamed");
    disks.post();
    EXPECT_EQ(box->currentText(), "Renamed");
    // The filter hides "Renamed", leaving six list entries, and the song's disk is no longer among
    // them, so the text is empty.
    disks.setFilter("DiskTitle = \"Disk*\"");
    disks.setFiltered(true);
    EXPECT_EQ(box->count(), 6);
    EXPECT_EQ(box->currentText(), "");  // its record is not shown
}

TEST_F(DataControls, CompletingLookupTakesTypedTextFromTheList)
{
    Dataset& disks = catalogue.DiskDbf;
    auto* box = new DBLookupComboBox(&window);
    box->setAutoDropDown(true);
    box->setDataField("DISKTYPEID");
    box->setKeyField("ID");
    box->setListField("TYPE");
    box->setDataSource(source(disks));
    box->setListSource(source(catalogue.DiskTypeDbf));
    showWindow(box);
    EXPECT_EQ(box->currentText(), "");  // an empty key finds no row

    box->lineEdit()->selectAll();
    // "si" plus Return takes the list entry it completes to, "Single", and writes that entry's
    // key, 2.
    QTest::keyClicks(box->lineEdit(), "si");
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(disks.state(), DatasetState::Edit);
    EXPECT_EQ(disks.asInteger("DiskTypeID"), 2);
    EXPECT_EQ(box->currentText(), "Single");

    box->setFocus();
    box->lineEdit()->selectAll();
    // Text that matches no entry changes neither the key nor the shown text.
    QTest::keyClicks(box->lineEdit(), "nothing");
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(disks.asInteger("DiskTypeID"), 2);
    EXPECT_EQ(box->currentText(), "Single");
}

TEST_F(DataControls, TypeSelectorShowsTheCurrentTypeAndNeverWritesItsTable)
{
    Dataset& types = catalogue.InstrumentTypeDbf;
    auto* selector = new TypeSelector(&window);
    selector->addItems({"Kick", "Snare", "Closed HiHat"});
    selector->setDataSource(source(types));
    showWindow(selector);
    // The text follows the current row of the type table, which starts on "Song".
    EXPECT_EQ(selector->currentText(), "Song");
    const QString stored = types.displayText(0, 1) + types.displayText(1, 1) + types.displayText(2, 1);

    selector->setCurrentIndex(1);
    // Choosing or typing changes only the combo: the table keeps its row, state and stored types,
    // and the typed text is not added as an item.
    emit selector->activated(1);
    EXPECT_EQ(selector->currentText(), "Snare");
    selector->lineEdit()->selectAll();
    QTest::keyClicks(selector->lineEdit(), "Typed");
    QTest::keyClick(selector->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(selector->currentText(), "Typed");
    EXPECT_EQ(types.state(), DatasetState::Browse);
    EXPECT_EQ(types.currentRow(), 0);
    EXPECT_EQ(types.displayText(0, 1) + types.displayText(1, 1) + types.displayText(2, 1), stored);
    EXPECT_EQ(selector->count(), 3);

    // Moves on the table still update the shown text.
    ASSERT_TRUE(types.locate("Type", "Snare"));
    EXPECT_EQ(selector->currentText(), "Snare");
    types.last();
    EXPECT_EQ(selector->currentText(), "Effects");
}

TEST_F(DataControls, NavigatorButtonsFollowTheStateAndTakeNoFocus)
{
    auto* navigator = new DBNavigator(&window);
    navigator->setGeometry(9, 433, 391, 25);
    navigator->setDataSource(source(catalogue.DiskDbf));
    showWindow(navigator);
    Dataset& ds = catalogue.DiskDbf;
    // Reads the ten buttons in index order as a string of 1 for enabled and 0 for disabled.
    const auto enabled = [&] {
        QString flags;
        for (int i = 0; i < 10; ++i)
            flags += navigator->button(i)->isEnabled() ? '1' : '0';
        return flags;
    };
    int width = 0;
    // No button takes focus, so a click leaves focus on the control being edited; the widths add
    // up to the navigator's 391.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(navigator->button(i)->focusPolicy(), Qt::NoFocus);
        width += navigator->button(i)->width();
    }
    EXPECT_EQ(width, 391);

    //                        FPNLIDEPCR
    EXPECT_EQ(enabled(), "0011111001");
    navigator->button(DBNavigator::Next)->click();
    EXPECT_EQ(ds.currentRow(), 1);
    EXPECT_EQ(enabled(), "1111111001");
    navigator->button(DBNavigator::Last)->click();
    EXPECT_EQ(enabled(), "1100111001");
    navigator->button(DBNavigator::Edit)->click();
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    EXPECT_EQ(enabled(), "1100110110");
    navigator->button(DBNavigator::Cancel)->click();
    navigator->button(DBNavigator::Insert)->click();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    ds.setAsString("DiskTitle", "Posted");
    navigator->button(DBNavigator::Post)->click();
    EXPECT_EQ(storedDiskTitles().last(), "Posted");
    navigator->button(DBNavigator::First)->click();
    EXPECT_EQ(ds.currentRow(), 0);
}

#ifdef Q_OS_UNIX
// The engine refuses a write that would grow the table beyond the file-size limit.
TEST_F(DataControls, RefusedPostShowsTheErrorReportAndKeepsWhatWasTyped)
{
    DBGrid* grid = diskGrid();
    showWindow(grid);
    Dataset& ds = catalogue.DiskDbf;
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, Qt::Key_Insert);
    QTest::keyClick(grid, 'R');
    QWidget* editor = QApplication::focusWidget();
    QTest::keyClicks(editor, "efused");

    // The file-size limit is set to the table's current size, so the write that grows it when
    // posting the new row fails. SIGXFSZ is ignored so the write returns an error instead of
    // ending the process. Both settings are restored right after the key.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = rlim_t(QFileInfo(m_dir.filePath("Disk.dbf")).size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the cell closes after the key
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    // The refused post gives exactly one report and leaves the row in Insert with its typed text
    // still shown at row 6.
    ASSERT_EQ(dialogs.errorReports.size(), 1);
    EXPECT_TRUE(dialogs.errorReports[0].endsWith("Press Abort to kill the program."));
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(ds.asString("DiskTitle"), "Refused");
    EXPECT_EQ(grid->model()->index(6, 1).data().toString(), "Refused");
    EXPECT_EQ(grid->currentIndex().row(), 6);

    // Moving away tries the post again: refused again, the row still stays.
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(dialogs.errorReports.size(), 2) << dialogs.errorReports.join("\n---\n").toStdString();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(grid->currentIndex().row(), 6);
    EXPECT_EQ(grid->model()->index(6, 1).data().toString(), "Refused");
}
#endif

}  // namespace
