#pragma once

#include <QString>

#include <stdexcept>

// Failures of the convert and update runs. The message names the file, the
// sample or the tool and what is wrong.
class ImportError : public std::runtime_error {
public:
    explicit ImportError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// An outside tool that could not be started.
class ToolError : public ImportError {
public:
    using ImportError::ImportError;
};
