/*
 * Each method opens a modal Qt box or dialog over the parent widget given at construction, blocks
 * until the user answers, and turns the answer into the interface's plain result.
 */
#include "ui/userdialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdlib>

#include "ui/errorreport.h"

void QtUserDialogs::showMessage(const QString& text)
{
    QMessageBox::information(m_parent, kApplicationTitle, text, QMessageBox::Ok);
}

UserDialogs::ErrorChoice QtUserDialogs::showErrorReport(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok | QMessageBox::Abort,
                    m_parent);
    box.setDefaultButton(QMessageBox::Ok);
    // Escape, like Enter, counts as OK, so only a click on Abort yields ErrorChoice::Abort.
    box.setEscapeButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Abort ? ErrorChoice::Abort : ErrorChoice::Ok;
}

QString QtUserDialogs::chooseFolder(const QString& initialFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(m_parent, QString(), initialFolder);
    // A cancelled dialog's empty text passes through unchanged, so callers still test for a cancel
    // with isEmpty.
    return folder.isEmpty() ? folder : QDir::toNativeSeparators(folder);
}

bool QtUserDialogs::confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Question, kApplicationTitle, text, QMessageBox::Ok | QMessageBox::Cancel, m_parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void QtUserDialogs::abortProgram()
{
    std::_Exit(EXIT_FAILURE);
}
