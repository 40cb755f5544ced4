#pragma once

// The modal preview of a prepared report: zoom, load, save, print, find, help,
// exit. Its caption is "Preview", followed by " - " and the report's title when
// it has one. Files, the printer set-up and messages go through PreviewDialogs,
// so that tests never meet a modal dialog of their own.

#include <QDialog>

#include <memory>

#include "reports/preparedreport.h"

class QLabel;
class QLineEdit;
class QPrinter;
class QToolButton;
class ReportPageView;

class PreviewDialogs {
public:
    enum class SaveFormat { Pdf, PreparedReport };

    virtual ~PreviewDialogs() = default;
    // A prepared report to open; empty when cancelled.
    virtual QString openFileName(QWidget* parent) = 0;
    // A file to save to, and in which format; empty when cancelled.
    virtual QString saveFileName(QWidget* parent, SaveFormat* format) = 0;
    // Lets the user choose the printer and the pages; false when cancelled.
    virtual bool setUpPrinter(QWidget* parent, QPrinter& printer) = 0;
    virtual void showMessage(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The real ones: QFileDialog, QPrintDialog and QMessageBox.
class QtPreviewDialogs final : public PreviewDialogs {
public:
    QString openFileName(QWidget* parent) override;
    QString saveFileName(QWidget* parent, SaveFormat* format) override;
    bool setUpPrinter(QWidget* parent, QPrinter& printer) override;
    void showMessage(QWidget* parent, const QString& title, const QString& text) override;
};

class PreviewDialog final : public QDialog {
    Q_OBJECT

public:
    explicit PreviewDialog(PreparedReport report, std::unique_ptr<PreviewDialogs> dialogs = nullptr,
                           QWidget* parent = nullptr);
    ~PreviewDialog() override;

    const PreparedReport& report() const { return m_report; }
    ReportPageView* pageView() const { return m_view; }
    QLineEdit* findEdit() const { return m_findEdit; }
    ReportMatch currentMatch() const { return m_match; }

    // What the buttons do; each reports its own errors in a message box.
    void loadReport();
    void saveReport();
    void printReport();
    void showFind();
    void findNext(bool forward = true);
    void showHelp();

    // Prints onto a printer already set up: its chosen page range, or all pages.
    void printTo(QPrinter& printer);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setReport(PreparedReport report);
    void updatePageLabel(int page);
    template <typename Body>
    void reportErrors(const QString& action, Body body);

    PreparedReport m_report;
    std::unique_ptr<PreviewDialogs> m_dialogs;
    ReportPageView* m_view;
    QLabel* m_pageLabel;
    QWidget* m_findBar;
    QLineEdit* m_findEdit;
    QLabel* m_findStatus;
    ReportMatch m_match;
};
