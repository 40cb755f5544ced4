#include "import/toolrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "catalogue/programfolder.h"
#include "import/importerror.h"

#ifdef Q_OS_WIN
#include <string>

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
    // Windows tools end their lines with CR LF; the log holds lines.
    result.standardOutput = QString::fromLocal8Bit(out).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.standardError = QString::fromLocal8Bit(err).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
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

QStringList toolArguments(const std::vector<ToolArgument>& arguments)
{
    QStringList list;
    list.reserve(qsizetype(arguments.size()));
    for (const ToolArgument& argument : arguments)
        list << (argument.kind == ToolArgument::Kind::File ? toolFileArgument(argument.text) : argument.text);
    return list;
}

QString toolCommandLine(const QString& program, const std::vector<ToolArgument>& arguments)
{
    QString line = program;
    for (const ToolArgument& argument : arguments)
        line += QLatin1Char(' ') + argument.text;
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

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// Not QDir::isAbsolutePath: it takes ":name" for a resource path, and so absolute.
bool isAbsoluteFilePath(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.front()))
        return true;  // on Windows also a share, \\server\share
#ifdef Q_OS_WIN
    // C:\dir, and also C:name, which is relative to the drive's own folder and
    // would change its meaning with "./" in front.
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 128)
        return true;
#endif
    return false;
}

#ifdef Q_OS_WIN
bool fitsAnsiCodePage(const QString& text)
{
    if (GetACP() == CP_UTF8)
        return true;
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(text.utf16()),
                        int(text.size()), nullptr, 0, nullptr, &lossy);
    return !lossy;
}

// The 8.3 form of an existing path; empty when it has none.
QString shortPathName(const QString& path)
{
    const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0)
        return QString();
    std::wstring shortName(length, L'\0');
    const DWORD written = GetShortPathNameW(wide.c_str(), shortName.data(), length);
    if (written == 0 || written >= length)
        return QString();
    shortName.resize(written);
    return QString::fromStdWString(shortName);
}

// SoX takes its file names through main's char arguments, in the ANSI code page: a name
// with characters outside it (Cyrillic or Japanese on a Western system) reaches it spoiled,
// and the file cannot be opened. Such a path goes by its short 8.3 form, which is ASCII;
// a file not there yet (an output) by its folder's short form and its own name. Where the
// volume keeps no short names, the path stays as it is, and the tool's error names it.
QString pathInAnsiCodePage(const QString& path)
{
    if (fitsAnsiCodePage(path))
        return path;
    QString shortName = shortPathName(path);
    if (shortName.isEmpty()) {
        const QFileInfo info(path);
        const QString folder = shortPathName(info.path());
        if (!folder.isEmpty())
            shortName = folder + QLatin1Char('\\') + info.fileName();
    }
    return !shortName.isEmpty() && fitsAnsiCodePage(shortName) ? shortName : path;
}
#endif

}  // namespace

QString toolFileArgument(const QString& path)
{
#ifdef Q_OS_WIN
    const QString name = pathInAnsiCodePage(path);
#else
    const QString& name = path;
#endif
    return isAbsoluteFilePath(name) ? name : QStringLiteral(".") + nativeSeparator() + name;
}
