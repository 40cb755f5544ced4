#pragma once

// The window's side of a long run: Qt's modal progress dialog, shown once the run
// has gone on for about half a second, with the files done of the files found,
// the current file and Cancel. The run stays on the window's thread; while the
// dialog shows, each step lets the window repaint and take the click on Cancel,
// and the dialog's modality keeps every other control still.

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include "runlog/runprogress.h"


class QWidget;

class WindowRunProgress final : public RunProgress {
public:
    // `unit` names what is counted ("files", "rows").
    explicit WindowRunProgress(QWidget* window, QString unit = QStringLiteral("files"));
    ~WindowRunProgress() override;

    void step(int done, int total, const std::string& current) override;
    bool cancelled() override;

    // The dialog, once shown; for tests.
    QProgressDialog* dialog() const { return m_dialog; }

    // How long a run goes before the dialog shows; tests set 0.
    static inline int showAfterMs = 500;

private:
    QWidget* m_window;
    QString m_unit;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceUpdate;
    QPointer<QProgressDialog> m_dialog;
};
