#pragma once

// The "MPC Kits" page: trace a program file pad by pad, its credits sheet, the
// pre-flight check of a folder for the sampler's card, and a kit built from the
// samples the Samples page shows (on a blank program, or on a template program
// of the user's own whose pad settings it keeps), with the choices of the `kit`
// command: the note layout, pads by instrument, and converting the files the
// sampler would refuse. Its handlers are thin: they read the page's
// controls and call the program and report subsystems; their output goes to the
// page's memo. Each runs inside the window's guard.

#include <QWidget>

#include <functional>
#include <memory>

#include "sampler/programfile.h"
#include "reports/preparedreport.h"
#include "ui/datasource.h"
#include "ui/memorunlog.h"

class Catalogue;
class RunProgress;
class UserDialogs;

namespace Ui {
class MpcKitsPage;
}

class MpcKitsPage final : public QWidget {
    Q_OBJECT

public:
    MpcKitsPage(Catalogue& catalogue, UserDialogs& dialogs, DataSource::Guard guard, QWidget* parent = nullptr);
    ~MpcKitsPage() override;

    Ui::MpcKitsPage* ui() const { return m_ui.get(); }

    void SelectProgramFileButtonClick(QObject* sender);
    void TraceProgramButtonClick(QObject* sender);
    void CreditsSheetButtonClick(QObject* sender);
    void SelectCheckFolderButtonClick(QObject* sender);
    void CheckFolderButtonClick(QObject* sender);
    void SelectKitFolderButtonClick(QObject* sender);
    void SelectKitTemplateButtonClick(QObject* sender);
    void BuildKitButtonClick(QObject* sender);

    int bankSize() const;
    unsigned long long memoryBytes() const;
    mpc::NoteLayout noteLayout() const;

    // Asks for a program file; empty when the user cancels. Tests may put their own in.
    std::function<QString(const QString& initialFolder)> chooseProgramFile;
    // Shows a prepared credits sheet in the modal preview (save, print) and returns
    // when it has been closed. Tests may put their own in.
    std::function<void(PreparedReport&)> showCreditsPreview;
    // The progress of the kit's copying (the window's progress dialog).
    std::function<std::unique_ptr<RunProgress>(const QString& unit)> makeRunProgress;

private:
    template <typename Signal, typename Sender>
    void bind(Sender* sender, Signal signal, void (MpcKitsPage::*handler)(QObject*))
    {
        connect(sender, signal, this, [this, sender, handler] { m_guard([&] { (this->*handler)(sender); }); });
    }
    // False, after a plain message saying what to choose, when the box is empty.
    bool hasChoice(const QString& text, const QString& what);
    bool hasProgramFile();

    std::unique_ptr<Ui::MpcKitsPage> m_ui;
    Catalogue& m_catalogue;
    UserDialogs& m_dialogs;
    DataSource::Guard m_guard;
    std::unique_ptr<MemoRunLog> m_log;
};
