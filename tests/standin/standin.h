#pragma once

// Puts the stand-in tool program (standintool.cpp) in place of a tool, with the
// behaviour it is to show. The tool's name is given without the platform's ending
// (".exe" on Windows is added here, as the program adds it to the names it runs).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <stdexcept>

inline QString installStandIn(const QString& toolPath, const char* behaviour)
{
#ifdef Q_OS_WIN
    const QString path = toolPath + QStringLiteral(".exe");
#else
    const QString path = toolPath;
#endif
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(MPC_STANDIN_TOOL), path))
        throw std::runtime_error("cannot copy the stand-in tool to " + path.toStdString());
    QFile mode(path + QStringLiteral(".standin"));
    if (!mode.open(QIODevice::WriteOnly | QIODevice::Truncate) || mode.write(behaviour) < 0)
        throw std::runtime_error("cannot write " + mode.fileName().toStdString());
    return path;
}
