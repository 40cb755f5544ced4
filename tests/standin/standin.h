#pragma once

// Puts the stand-in tool program (standintool.cpp) in place of a tool, with the
// behaviour it is to show. The tool's name is given without the platform's ending
// (".exe" on Windows is added here, as the program adds it to the names it runs).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <stdexcept>

#include "toolfile.h"

inline QString installStandIn(const QString& toolPath, const char* behaviour)
{
    const QString path = toolFile(toolPath);
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(MPC_STANDIN_TOOL), path))
        throw std::runtime_error("cannot copy the stand-in tool to " + path.toStdString());
    QFile mode(path + QStringLiteral(".standin"));
    if (!mode.open(QIODevice::WriteOnly | QIODevice::Truncate) || mode.write(behaviour) < 0)
        throw std::runtime_error("cannot write " + mode.fileName().toStdString());
    return path;
}

// Puts a real program in place of a tool: a link to it, or on Windows (where a
// link is no program) a copy named with ".exe", whose DLLs come from the search path.
inline QString installRealTool(const QString& program, const QString& toolPath)
{
    const QString path = toolFile(toolPath);
#ifdef Q_OS_WIN
    const auto put = [&] { return QFile::copy(program, path); };
#else
    const auto put = [&] { return QFile::link(program, path); };
#endif
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    if (!put())
        throw std::runtime_error("cannot put " + program.toStdString() + " in place as " + path.toStdString());
    return path;
}
