#pragma once

#include <QFile>
#include <QString>

#include <filesystem>
#include <string>

// A path as the standard library's file calls and the table engine take it: wide
// characters on Windows, the local 8-bit encoding elsewhere (a name that is not valid
// UTF-8 survives the round trip).
inline std::filesystem::path toFsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), static_cast<size_t>(encoded.size())));
#endif
}
