#pragma once

#include <QString>

#include <stdexcept>

// Failures of the report engine: a template that cannot be read, a prepared
// report file that is damaged, a PDF that cannot be written. The message names
// the file (and for templates the line) and what is wrong.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message) : std::runtime_error(message.toStdString()) {}
};
