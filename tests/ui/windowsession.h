#pragma once

// The window over a copy of the reference catalogue, driven with real clicks and
// keys, for tests that enter rows as a user does. Questions are answered as the
// test says; every error report the window shows is kept.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/ui/testprogramfolder.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/mainform.h"
#include "ui_mainform.h"

#ifndef MPC_FIXTURES_DIR
#error "MPC_FIXTURES_DIR must name the shared fixtures"
#endif

struct DialogLog {
    QStringList errorReports;
    QStringList questions;
    bool answer = true;  // what every question is answered
    std::function<void()> whileAsking;  // what happens while a question is open
};

class LoggingDialogs final : public UserDialogs {
public:
    explicit LoggingDialogs(DialogLog* log) : m_log(log) {}
    void showMessage(const QString&) override {}
    ErrorChoice showErrorReport(const QString& text) override
    {
        m_log->errorReports << text;
        return ErrorChoice::Ok;
    }
    QString chooseFolder(const QString&) override { return {}; }
    bool confirm(const QString& text) override
    {
        m_log->questions << text;
        if (m_log->whileAsking)
            m_log->whileAsking();
        return m_log->answer;
    }
    void abortProgram() override { m_log->errorReports << QStringLiteral("<aborted>"); }

private:
    DialogLog* m_log;
};

// Every stored row of a table, deleted ones included, by record number (1-based).
struct TableRows {
    std::vector<std::string> bytes;
    std::vector<bool> deleted;
    bool operator==(const TableRows&) const = default;
};

inline TableRows tableRows(const Dataset& ds)
{
    TableRows rows;
    const dbf::Table* table = ds.table();
    if (!table)
        return rows;
    const uint32_t count = table->recordCount();
    for (uint32_t recno = 1; recno <= count; ++recno) {
        const auto* p = reinterpret_cast<const char*>(table->recordBytes(recno));
        rows.bytes.emplace_back(p, size_t(table->recordLength()));
        rows.deleted.push_back(table->isDeleted(recno));
    }
    return rows;
}

class WindowSession {
public:
    // The window asks through `dialogs` when given (the real message boxes, say),
    // else through a LoggingDialogs that writes into `log`.
    explicit WindowSession(std::unique_ptr<UserDialogs> dialogs = nullptr)
    {
        const QDir fixtures(QStringLiteral(MPC_FIXTURES_DIR "/reference-catalogue"));
        const QString data = m_folder.program() + QStringLiteral("data/");
        for (const QString& name : fixtures.entryList({"*.dbf", "*.mdx"}, QDir::Files)) {
            QFile::remove(data + name);
            QFile::copy(fixtures.filePath(name), data + name);
            QFile(data + name).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        form = std::make_unique<TMainForm>(dialogs ? std::move(dialogs) : std::make_unique<LoggingDialogs>(&log));
        ui = form->ui();
        form->show();
        QApplication::setActiveWindow(form.get());
        (void)QTest::qWaitForWindowActive(form.get());
    }

    Catalogue& catalogue() { return form->catalogue(); }

    // A page change, after which the focus stands in the page's grid, as it does
    // when a user clicks the page's tab.
    void showPage(QWidget* page)
    {
        ui->MainPageControl->setCurrentWidget(page);
        if (DBGrid* grid = page->findChild<DBGrid*>())
            grid->setFocus(Qt::TabFocusReason);
    }

    // A mouse click on a control, which takes the focus as a click does.
    static void click(QWidget* widget)
    {
        if (widget->focusPolicy() & Qt::ClickFocus)
            widget->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    static void clickNavigator(DBNavigator* navigator, int button)
    {
        QTest::mouseClick(navigator->button(button), Qt::LeftButton);
    }

    static void clickCell(DBGrid* grid, int row, int column)
    {
        grid->setFocus(Qt::MouseFocusReason);
        grid->scrollTo(grid->model()->index(row, column));
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    static void clickTitleRow(DBGrid* grid, int column)
    {
        grid->setFocus(Qt::MouseFocusReason);
        auto* header = grid->horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }

    std::map<QString, TableRows> snapshot()
    {
        Catalogue& c = catalogue();
        return {{"Disk", tableRows(c.DiskDbf)},     {"Song2", tableRows(c.SongDbf)},
                {"Sample2", tableRows(c.SampleDbf)}, {"InstrumentType", tableRows(c.InstrumentTypeDbf)},
                {"disktype", tableRows(c.DiskTypeDbf)}, {"sampletype", tableRows(c.SampleTypeDbf)}};
    }

    TestProgramFolder m_folder;
    DialogLog log;
    std::unique_ptr<TMainForm> form;
    Ui::TMainForm* ui = nullptr;
};

// Navigator buttons by their place.
enum NavigatorButton { kFirst, kPrior, kNext, kLast, kInsert, kDelete, kEdit, kPost, kCancel, kRefresh };
