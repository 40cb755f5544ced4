#pragma once

// What the main window asks of the user and of the process, behind one small
// interface so that tests drive the window without modal boxes.

#include <QString>

class QWidget;

class UserDialogs {
public:
    enum class ErrorChoice { Ok, Abort };

    virtual ~UserDialogs() = default;

    // A message box with an OK button, titled with the application title.
    virtual void showMessage(const QString& text) = 0;
    // The default error report: an error box with the buttons OK and Abort.
    virtual ErrorChoice showErrorReport(const QString& text) = 0;
    // A folder dialog opened on initialFolder; empty text when the user cancels.
    virtual QString chooseFolder(const QString& initialFolder) = 0;
    // A question box with OK and Cancel, titled with the application title; true on OK.
    virtual bool confirm(const QString& text) = 0;
    // Ends the process at once: no close handler, no clean-up.
    virtual void abortProgram() = 0;
};

// The real ones: QMessageBox, QFileDialog and std::_Exit.
class QtUserDialogs final : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget* parent = nullptr) : m_parent(parent) {}

    void showMessage(const QString& text) override;
    ErrorChoice showErrorReport(const QString& text) override;
    QString chooseFolder(const QString& initialFolder) override;
    bool confirm(const QString& text) override;
    [[noreturn]] void abortProgram() override;

private:
    QWidget* m_parent;
};
