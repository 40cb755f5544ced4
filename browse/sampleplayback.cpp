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
    // An empty path stays empty: the player starts without a file to play.
    return {file.isEmpty() ? file : toolFileArgument(file), QStringLiteral("-t"), playDevice()};
}

void playSample(const QString& file)
{
    runTool(playProgram(), playArguments(file));
}
