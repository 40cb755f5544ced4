/*
 * Builds the default error report's text from an error's message.
 */
#include "ui/errorreport.h"

QString errorReportText(const QString& errorText)
{
    QString text = errorText;
    // An empty message becomes just ".".
    if (!text.endsWith(u'.'))
        text += u'.';
    return QStringLiteral("%1%2Press OK to ignore and risk data corruption.%3Press Abort to kill the program.")
        .arg(text, QStringLiteral("\n\n"), QStringLiteral("\n"));
}
