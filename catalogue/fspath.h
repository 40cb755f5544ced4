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

// A path for libraries that take an 8-bit name (libzip): the bytes above on Linux, and on
// Windows UTF-8, which they turn into the wide name (the ANSI code page cannot spell every name).
inline std::string toFsUtf8Name(const QString& path)
{
    const std::u8string text = toFsPath(path).u8string();
    return std::string(text.begin(), text.end());
}
