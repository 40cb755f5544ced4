#include "browse/sampleplayback.h"

#include "import/toolrunner.h"

QString playDevice()
{
#ifdef Q_OS_WIN
    return QStringLiteral("waveaudio");
#else
    return QStringLiteral("alsa");
#endif
}

QStringList playArguments(const QString& file)
{
    return {fileArgument(file), QStringLiteral("-t"), playDevice()};
}

void playSample(const QString& file)
{
    runTool(playProgram(), playArguments(file));
}
