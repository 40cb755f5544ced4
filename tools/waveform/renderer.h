#pragma once

#include "tools/waveform/waveimage.h"

#include <string>

// Twice the 274x104 picture of the Samples page: sharp on a high-DPI screen, and an exact 2:1
// reduction on a normal one.
constexpr int kPictureWidth = 548;
constexpr int kPictureHeight = 208;

// Streams the sound file through ColumnPeaks in fixed-size blocks (memory does not grow with the
// file) and draws it. Throws WaveformError naming the file when it cannot be read.
WaveImage renderSoundFile(const std::string& path, int width = kPictureWidth, int height = kPictureHeight);

class SoundFile;
// The same for a sound file already open. Throws WaveformError when it cannot be read.
WaveImage renderSound(SoundFile& file, int width = kPictureWidth, int height = kPictureHeight);

// Renders `input` and writes the picture to `output`; nothing is written unless both succeed.
void renderWaveformPicture(const std::string& input, const std::string& output);
