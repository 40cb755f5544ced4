/*
 * Keeps a process-wide override of the program folder in a function-local static. programFolder
 * returns the override when it is set, otherwise the executable's folder. Both are brought to
 * native separators with one trailing separator. Passing an empty text to setProgramFolder clears
 * the override.
 */
#include "catalogue/programfolder.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString& overriddenFolder()
{
    static QString folder;
    return folder;
}

QString withSeparator(QString folder)
{
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}
}  // namespace

QString programFolder()
{
    if (!overriddenFolder().isEmpty())
        return overriddenFolder();
    return withSeparator(QCoreApplication::applicationDirPath());
}

void setProgramFolder(const QString& folder)
{
    overriddenFolder() = folder.isEmpty() ? QString() : withSeparator(folder);
}

QString nativeSeparator()
{
    return QString(QDir::separator());
}

QString withTrailingSeparator(const QString& path)
{
    // Either separator counts, so a path ending in '/' on Windows is returned unchanged.
    if (path.isEmpty() || path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        return path;
    return path + nativeSeparator();
}
