#pragma once

// Paths as the program writes them on each platform, for the tests' expectations.

#include <QDir>
#include <QString>

// A tool's file: the name given, with ".exe" on Windows, as the program runs it.
inline QString toolFile(const QString& path)
{
#ifdef Q_OS_WIN
    return path + QStringLiteral(".exe");
#else
    return path;
#endif
}

// A path in the platform's separators.
inline QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
