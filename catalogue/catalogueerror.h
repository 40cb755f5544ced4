#pragma once

#include <QString>

#include <stdexcept>

// Failures of the catalogue store and the dataset layer. The message names the
// file or the field and what is wrong.
class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit CatalogueError(const std::string& message) : std::runtime_error(message) {}
};
