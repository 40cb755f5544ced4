#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "dbf/dbftable.h"
#include "tests/ui/windowsession.h"
#include "ui/dbedit.h"
#include "ui/dblookupcombobox.h"
#include "ui/guardedapplication.h"
#include "ui/typeselector.h"

namespace {

class RowEntry : public ::testing::Test {
protected:
    WindowSession s;
    Ui::TMainForm* ui = s.ui;

    void expectNoReport() { EXPECT_TRUE(s.log.errorReports.isEmpty()) << s.log.errorReports.join("|").toStdString(); }
};

struct Page {
    const char* name;
    QWidget* Ui::TMainForm::*sheet;
    DBGrid* Ui::TMainForm::*grid;
    DBEdit* Ui::TMainForm::*firstEdit;
    DBNavigator* Ui::TMainForm::*navigator;
    Dataset Catalogue::*table;
    const char* field;  // what the first edit writes
};

const Page kPages[] = {
    {"Records", &Ui::TMainForm::DisksTabSheet, &Ui::TMainForm::DiskDBGrid, &Ui::TMainForm::DiskTitleDBEdit,
     &Ui::TMainForm::DBNavigator1, &Catalogue::DiskDbf, "DiskTitle"},
    {"Songs", &Ui::TMainForm::SongTabSheet, &Ui::TMainForm::SongDBGrid, &Ui::TMainForm::DBEdit1,
     &Ui::TMainForm::DBNavigator2, &Catalogue::SongDbf, "SongTitle"},
    {"Samples", &Ui::TMainForm::SampleTabSheet, &Ui::TMainForm::DBGrid1, &Ui::TMainForm::DBEdit5,
     &Ui::TMainForm::DBNavigator3, &Catalogue::SampleDbf, "SampleTitle"},
};

}  // namespace

// "+" then "×": the controls show the row the cursor went back to, with no report.
TEST_F(RowEntry, ANewRowCancelledLeavesEveryControlOnAStoredRow)
{
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.name);
        Dataset& table = s.catalogue().*page.table;
        s.showPage(ui->*page.sheet);
        const QString shown = (ui->*page.firstEdit)->text();
        const auto before = s.snapshot();
        WindowSession::clickNavigator(ui->*page.navigator, kInsert);
        EXPECT_EQ((ui->*page.firstEdit)->text(), "");
        WindowSession::clickNavigator(ui->*page.navigator, kCancel);
        EXPECT_EQ(table.state(), DatasetState::Browse);
        EXPECT_EQ((ui->*page.firstEdit)->text(), shown);
        EXPECT_EQ((ui->*page.grid)->currentIndex().row(), table.currentRow());
        EXPECT_TRUE(s.snapshot() == before);
    }
    expectNoReport();
}

// Page, "+", a click into the first field, typing, post: a new row with what was
// typed, and every other row as it was.
TEST_F(RowEntry, ANewRowIsFilledInThroughItsFields)
{
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.name);
        Dataset& table = s.catalogue().*page.table;
        s.showPage(ui->*page.sheet);
        const int rows = table.recordCount();
        auto before = s.snapshot();
        WindowSession::clickNavigator(ui->*page.navigator, kInsert);
        WindowSession::click(ui->*page.firstEdit);
        EXPECT_EQ(table.state(), DatasetState::Insert) << "leaving the grid for the row's own field";
        QTest::keyClicks(ui->*page.firstEdit, "Typed here");
        WindowSession::clickNavigator(ui->*page.navigator, kPost);
        ASSERT_EQ(table.recordCount(), rows + 1);
        EXPECT_EQ(table.asString(page.field), "Typed here");
        // Every row stored before is unchanged.
        const auto after = s.snapshot();
        for (const auto& [name, rowsBefore] : before) {
            const TableRows& now = after.at(name);
            ASSERT_GE(now.bytes.size(), rowsBefore.bytes.size()) << name.toStdString();
            for (size_t i = 0; i < rowsBefore.bytes.size(); ++i) {
                EXPECT_EQ(now.bytes[i], rowsBefore.bytes[i]) << name.toStdString() << " row " << i + 1;
            }
        }
    }
    expectNoReport();
}

// Leaving the grid for anything but the row's own controls still drops an untouched new row.
TEST_F(RowEntry, LeavingTheGridForAnotherControlDropsAnUntouchedNewRow)
{
    Dataset& disks = s.catalogue().DiskDbf;
    s.showPage(ui->DisksTabSheet);
    WindowSession::clickNavigator(ui->DBNavigator1, kInsert);
    WindowSession::click(ui->DiskFilterEdit);
    EXPECT_EQ(disks.state(), DatasetState::Browse);
    EXPECT_EQ(disks.recordCount(), 3);
    EXPECT_EQ(ui->DiskTitleDBEdit->text(), disks.asString("DiskTitle"));
    expectNoReport();
}

// Down on the last row adds a new one; a filter toggle then drops it, without a report.
TEST_F(RowEntry, DownOnTheLastRowThenAFilterToggle)
{
    s.showPage(ui->DisksTabSheet);
    WindowSession::clickCell(ui->DiskDBGrid, 2, 1);
    QTest::keyClick(ui->DiskDBGrid, Qt::Key_Down);
    EXPECT_EQ(s.catalogue().DiskDbf.state(), DatasetState::Insert);
    WindowSession::click(ui->ArtistToggleBox);
    EXPECT_EQ(s.catalogue().DiskDbf.state(), DatasetState::Browse);
    expectNoReport();
}

// Ctrl+Del on a new row asks once and drops only the new row, whatever the answer;
// the look-ups opened afterwards report nothing.
TEST_F(RowEntry, CtrlDelOnANewRowDeletesNoStoredRow)
{
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        s.log.answer = answer;
        s.log.questions.clear();
        s.showPage(ui->SampleTabSheet);
        const auto before = s.snapshot();
        WindowSession::clickTitleRow(ui->DBGrid1, 1);
        WindowSession::clickNavigator(ui->DBNavigator3, kInsert);
        QTest::keyClick(ui->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(s.log.questions, QStringList{"Delete record?"});
        if (answer) {
            EXPECT_EQ(s.catalogue().SampleDbf.state(), DatasetState::Browse);
        }
        s.catalogue().SampleDbf.cancel();
        EXPECT_TRUE(s.snapshot() == before);
        ui->InstrumentDBComboBox->showPopup();
        ui->InstrumentDBComboBox->hidePopup();
        ui->DBLookupComboBox4->showPopup();
        ui->DBLookupComboBox4->hidePopup();
    }
    expectNoReport();
}

// A delete asked for one row never deletes another: the question is a window of
// its own, and the row may change while it is open (the grid drops its new row
// when the focus goes to the question).
TEST_F(RowEntry, TheRowDeletedIsTheOneAskedAbout)
{
    Dataset& disks = s.catalogue().DiskDbf;
    s.showPage(ui->DisksTabSheet);
    const auto before = s.snapshot();
    s.log.answer = true;

    WindowSession::clickNavigator(ui->DBNavigator1, kInsert);
    s.log.whileAsking = [&] { disks.cancel(); };
    WindowSession::clickNavigator(ui->DBNavigator1, kDelete);
    EXPECT_TRUE(s.snapshot() == before) << "the new row was dropped; no stored row goes with it";

    disks.first();
    s.log.whileAsking = [&] { disks.next(); };
    QTest::keyClick(ui->DiskDBGrid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(s.snapshot() == before) << "the row asked about is no longer current";
    EXPECT_EQ(s.log.questions.size(), 2);

    s.log.whileAsking = nullptr;
    WindowSession::clickNavigator(ui->DBNavigator1, kDelete);
    EXPECT_EQ(disks.recordCount(), 2);
    expectNoReport();
}

// Clearing the Id of a stored row and posting is refused, naming the field; the row
// stays as typed, and the table is whole after the window closes.
TEST_F(RowEntry, AClearedIdIsRefusedAndNoRecordIsLost)
{
    Dataset& disks = s.catalogue().DiskDbf;
    s.showPage(ui->DisksTabSheet);
    WindowSession::clickNavigator(ui->DBNavigator1, kDelete);  // answered OK: record 0 goes
    ASSERT_EQ(disks.recordCount(), 2);
    WindowSession::clickNavigator(ui->DBNavigator1, kNext);
    WindowSession::clickTitleRow(ui->DiskDBGrid, 0);
    QTest::keyClick(ui->DiskDBGrid, Qt::Key_F2);
    auto* cell = ui->DiskDBGrid->findChild<QLineEdit*>();
    ASSERT_NE(cell, nullptr);
    QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(cell, Qt::Key_Backspace);
    WindowSession::clickNavigator(ui->DBNavigator1, kPost);
    ASSERT_EQ(s.log.errorReports.size(), 1);
    EXPECT_TRUE(s.log.errorReports[0].contains("\"ID\"")) << s.log.errorReports[0].toStdString();
    EXPECT_EQ(disks.state(), DatasetState::Edit) << "the row stays as typed";
    WindowSession::click(ui->ArtistToggleBox);  // a filter posts too, and is refused the same way
    EXPECT_EQ(s.log.errorReports.size(), 2);
    disks.cancel();

    const QString data = s.m_folder.program() + "data/Disk.dbf";
    s.form.reset();
    dbf::OpenReport report;
    const auto table = dbf::Table::open(data.toStdString(), dbf::OpenMode::ReadOnly, {}, &report);
    EXPECT_TRUE(report.notes.empty()) << report.notes.front();
    EXPECT_TRUE(table->check().ok);
    EXPECT_EQ(table->recordCount(), 3u);
    EXPECT_EQ(table->integer(3, 0), 2) << "the last record kept its Id";
}

// An integer cell or edit takes digits and a leading minus; a letter is refused by the
// editor without an error report.
TEST_F(RowEntry, IntegerFieldsTakeOnlyWholeNumbers)
{
    Dataset& disks = s.catalogue().DiskDbf;
    s.showPage(ui->DisksTabSheet);
    const auto before = s.snapshot();
    WindowSession::clickCell(ui->DiskDBGrid, 0, 0);  // ID
    QTest::keyClick(ui->DiskDBGrid, Qt::Key_A);
    auto* editor = ui->DiskDBGrid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "bc");
    EXPECT_EQ(editor->text(), "0");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(disks.state(), DatasetState::Browse);
    EXPECT_TRUE(s.snapshot() == before);

    // The sample's Song look-up writes SONGID; its grid column INSTRUMENTTYPEID takes "-12".
    s.showPage(ui->SampleTabSheet);
    WindowSession::clickCell(ui->DBGrid1, 0, 7);
    QTest::keyClick(ui->DBGrid1, Qt::Key_Minus);  // the first key opens the cell's editor
    auto* cell = ui->DBGrid1->findChild<QLineEdit*>();
    ASSERT_NE(cell, nullptr);
    QTest::keyClicks(cell, "1a2");
    EXPECT_EQ(cell->text(), "-12");
    QTest::keyClick(cell, Qt::Key_Escape);
    s.catalogue().SampleDbf.cancel();
    expectNoReport();
}

// An error thrown inside a Qt event reaches the default error report; the program goes on.
TEST_F(RowEntry, AnErrorInsideAnEventIsReportedAndTheProgramGoesOn)
{
    class Throwing final : public QObject {
    public:
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User)
                throw std::runtime_error("Song2.dbf: record 418 does not exist (the table holds 5)");
            return QObject::event(e);
        }
    } receiver;
    const int escaped = GuardedApplication::escapedErrors();
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_EQ(GuardedApplication::escapedErrors(), escaped + 1);
    ASSERT_EQ(s.log.errorReports.size(), 1);
    EXPECT_TRUE(s.log.errorReports[0].startsWith("Song2.dbf: record 418 does not exist"));
}

// With the real message box, Ctrl+Del on a new row asks once, and Cancel keeps the
// new row: the question's window does not count as leaving the grid.
TEST(RowEntryRealDialogs, CtrlDelAsksOnceAndCancelKeepsTheNewRow)
{
    WindowSession s(std::make_unique<QtUserDialogs>());
    int asked = 0;
    QStringList texts;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++asked;
            texts << box->text();
            box->reject();
        }
    });
    closer.start();
    s.showPage(s.ui->DisksTabSheet);
    WindowSession::clickTitleRow(s.ui->DiskDBGrid, 1);
    WindowSession::clickNavigator(s.ui->DBNavigator1, kInsert);
    QTest::keyClick(s.ui->DiskDBGrid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::qWait(100);
    closer.stop();
    EXPECT_EQ(asked, 1) << texts.join("|").toStdString();
    EXPECT_EQ(s.catalogue().DiskDbf.state(), DatasetState::Insert);
    EXPECT_EQ(s.catalogue().DiskDbf.recordCount(), 3);
}
