#pragma once

// A temporary program folder for window tests: "MPC/" with backup/ and data/ holding
// a new catalogue, and a working directory "work" beside it. While it lives it is the
// program folder and the working directory is current; both are restored after.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "toolfile.h"
#include "ui/userdialogs.h"

#include <QStringList>

// A text file as the program writes it: lines end in CR LF on Windows.
inline QByteArray textLines(QByteArray text)
{
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

class TestProgramFolder {
public:
    TestProgramFolder()
        : m_program(m_root.path() + "/MPC/"), m_work(m_root.path() + "/work"), m_previous(QDir::currentPath())
    {
        QDir().mkpath(m_program + "data");
        QDir().mkpath(m_program + "backup");
        QDir().mkpath(m_work);
        QDir::setCurrent(m_work);
        setProgramFolder(m_program);
        startup::createMissingTables(m_program + "data");
    }
    ~TestProgramFolder()
    {
        setProgramFolder(QString());
        QDir::setCurrent(m_previous);
    }
    TestProgramFolder(const TestProgramFolder&) = delete;
    TestProgramFolder& operator=(const TestProgramFolder&) = delete;

    bool valid() const { return m_root.isValid(); }
    QString root() const { return m_root.path(); }
    const QString& program() const { return m_program; }  // ends in a separator
    const QString& work() const { return m_work; }

private:
    QTemporaryDir m_root;
    QString m_program;
    QString m_work;
    QString m_previous;
};

// The window's dialogs for page tests: error reports are kept in `reports` and
// answered OK, the folder dialog answers `chosen`, every question is confirmed, and
// plain messages are kept in `messages` when given.
class RecordingDialogs final : public UserDialogs {
public:
    RecordingDialogs(QStringList* reports, QString* chosen, QStringList* messages = nullptr)
        : m_reports(reports), m_chosen(chosen), m_messages(messages)
    {
    }
    void showMessage(const QString& text) override
    {
        if (m_messages)
            *m_messages << text;
    }
    ErrorChoice showErrorReport(const QString& text) override
    {
        *m_reports << text;
        return ErrorChoice::Ok;
    }
    QString chooseFolder(const QString&) override { return *m_chosen; }
    bool confirm(const QString&) override { return true; }
    void abortProgram() override {}

private:
    QStringList* m_reports;
    QString* m_chosen;
    QStringList* m_messages;
};
