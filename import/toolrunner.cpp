#include "import/toolrunner.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "catalogue/programfolder.h"
#include "import/importerror.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

ToolResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        throw ToolError(QStringLiteral("Cannot start \"%1\": %2").arg(program, process.errorString()));
    process.closeWriteChannel();  // a tool that reads its input sees the end at once

    // While it waits, waitForFinished reads both pipes into QProcess's buffers as
    // data arrives, so the tool never blocks on a full pipe of either stream.
    process.waitForFinished(-1);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();

    ToolResult result;
    result.standardOutput = QString::fromLocal8Bit(out);
    result.standardError = QString::fromLocal8Bit(err);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    return result;
}

QString toolFailureLine(const QString& program, const ToolResult& result)
{
    if (!result.failed())
        return QString();
    const QString name = QFileInfo(program).completeBaseName();
    QString line = result.crashed ? name + QStringLiteral(" crashed")
                                  : QStringLiteral("%1 failed (exit code %2)").arg(name).arg(result.exitCode);
    const QStringList errLines = result.standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = errLines.crbegin(); it != errLines.crend(); ++it) {
        const QString last = it->trimmed();
        if (!last.isEmpty())
            return line + QStringLiteral(": ") + last;
    }
    return line;
}

QString toolFileName(const QString& name)
{
#ifdef Q_OS_WIN
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

QString soxFolder(const QString& programFolder)
{
    return programFolder + QStringLiteral("sox") + nativeSeparator();
}

QString waveFolder(const QString& programFolder)
{
    return programFolder + QStringLiteral("wave") + nativeSeparator();
}

QString soxProgram(const QString& programFolder)
{
    return soxFolder(programFolder) + toolFileName(QStringLiteral("sox"));
}

QString waveformProgram(const QString& programFolder)
{
    return waveFolder(programFolder) + toolFileName(QStringLiteral("waveform"));
}

QString playProgram()
{
    return QStringLiteral("sox") + nativeSeparator() + toolFileName(QStringLiteral("play"));
}

QString picturePath(const QString& targetName)
{
    return QStringLiteral("wave") + nativeSeparator() + QStringLiteral("images") + nativeSeparator() +
           targetName + QStringLiteral(".png");
}

QString fileArgument(const QString& path)
{
    // SoX reads "-" as standard input or output, "-x" as an option, "|cmd" as a
    // command to run and "http:", "ftp:" ... as a URL to fetch. A path of two or
    // more letters before a colon is taken for such a URL; a one-letter one is a
    // Windows drive.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    const bool special = path.startsWith(QLatin1Char('-')) || path.startsWith(QLatin1Char('|')) ||
                         scheme.match(path).hasMatch();
    return special ? QStringLiteral(".") + nativeSeparator() + path : path;
}
