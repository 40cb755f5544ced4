#include "ui/windowrunprogress.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "ui/errorreport.h"

namespace {
// A walk over many rows steps far more often than the dialog can be redrawn.
constexpr int kUpdateEveryMs = 50;
constexpr int kLabelWidth = 440;
}  // namespace

WindowRunProgress::WindowRunProgress(QWidget* window, QString unit) : m_window(window), m_unit(std::move(unit))
{
    m_clock.start();
}

WindowRunProgress::~WindowRunProgress()
{
    delete m_dialog.data();
}

void WindowRunProgress::step(int done, int total, const std::string& current)
{
    if (!m_dialog) {
        if (m_clock.elapsed() < showAfterMs)
            return;
        m_dialog = new QProgressDialog(m_window);
        m_dialog->setWindowTitle(kApplicationTitle);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setCancelButtonText(QStringLiteral("Cancel"));
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->setMinimumWidth(kLabelWidth + 40);
        m_dialog->show();
    } else if (m_sinceUpdate.isValid() && m_sinceUpdate.elapsed() < kUpdateEveryMs && done < total) {
        return;
    }
    m_sinceUpdate.start();
    m_dialog->setMaximum(std::max(total, 1));
    m_dialog->setValue(std::min(done, std::max(total, 1)));
    // A long path is shortened in its middle, so that the dialog keeps its size.
    const QString file = m_dialog->fontMetrics().elidedText(QString::fromStdString(current), Qt::ElideMiddle,
                                                            kLabelWidth);
    m_dialog->setLabelText(QStringLiteral("%1 of %2 %3\n%4").arg(done).arg(total).arg(m_unit, file));
    // The one place where the run lets the window handle events: the dialog is
    // drawn and a click on Cancel is taken. Input to the window itself is blocked
    // by the dialog's modality.
    QCoreApplication::processEvents();
}

bool WindowRunProgress::cancelled()
{
    return m_dialog && m_dialog->wasCanceled();
}
