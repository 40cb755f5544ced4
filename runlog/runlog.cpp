/*
 * Writes each entry to the stream, then flushes so it appears immediately.
 */
#include "runlog/runlog.h"

#include <QTextStream>

void StreamRunLog::appendLine(const QString& line)
{
    m_out << line << '\n';
    m_out.flush();
}
