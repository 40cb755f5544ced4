#pragma once

// The waveform picture of the current sample: the renderer leaves it at
// "wave/images/" + MPC name + ".wav.png", relative to the working directory.

#include <QImage>
#include <QString>

class Dataset;

// The picture path of a sample whose MPC name is `mpc` (native separators).
QString waveformImagePath(const QString& mpc);

// The picture of the samples' current row; a null image when no file is at its
// path (never rendered, empty MPC name, no images folder).
// throws BrowseError naming the file when a file there cannot be read as a picture.
QImage currentWaveformImage(const Dataset& samples);

// The same for a picture path.
QImage loadWaveformImage(const QString& path);
