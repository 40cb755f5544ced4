#pragma once

#include <QString>

#include <stdexcept>

// Failures of the preview and the filters. The message names the file or the
// table and what is wrong.
class BrowseError : public std::runtime_error {
public:
    explicit BrowseError(const QString& message) : std::runtime_error(message.toStdString()) {}
};
