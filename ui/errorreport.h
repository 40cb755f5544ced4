#pragma once

#include <QString>

// The application title: it titles the message boxes and the default error report.
inline const QString kApplicationTitle = QStringLiteral("MPCTamboro");

// The text of the default error report for an error's own text: the text with a
// full stop added when it lacks one, a blank line, and the two choices.
QString errorReportText(const QString& errorText);
