#include "browse/samplepreview.h"

#include <QFileInfo>
#include <QImageReader>

#include "browse/browseerror.h"
#include "catalogue/dataset.h"
#include "import/toolrunner.h"

QString waveformImagePath(const QString& mpc)
{
    // The renderer's target name of a catalogued sample is its MPC name + ".wav".
    return picturePath(mpc + QStringLiteral(".wav"));
}

QImage loadWaveformImage(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QImage();
    QImageReader reader(path);  // the suffix chooses the format
    QImage image = reader.read();
    if (image.isNull())
        throw BrowseError(QStringLiteral("Cannot load the waveform picture \"%1\": %2").arg(path, reader.errorString()));
    return image;
}

QImage currentWaveformImage(const Dataset& samples)
{
    return loadWaveformImage(waveformImagePath(samples.asString(QStringLiteral("MPC"))));
}
