/*
 * Writes run-log lines into a text box, scrolled to the newest, and repaints at once without
 * processing input.
 */
#include "ui/memorunlog.h"

#include <QPlainTextEdit>
#include <QScrollBar>

void MemoRunLog::appendLine(const QString& line)
{
    m_memo->appendPlainText(line);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
    m_memo->viewport()->repaint();
}

void MemoRunLog::clear()
{
    m_memo->clear();
    m_memo->viewport()->repaint();
}
