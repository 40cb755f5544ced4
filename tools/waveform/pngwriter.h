#pragma once

#include "tools/waveform/waveimage.h"

#include <cstdint>
#include <string>

// RGB of each WaveImage::Colour: a dark ground that stays dark when the picture is scaled down, a
// dim centre line, a bright wave.
inline constexpr std::uint8_t kWavePalette[WaveImage::kColourCount][3] = {
    {0x1b, 0x1f, 0x26},
    {0x4a, 0x54, 0x62},
    {0x5f, 0xd3, 0xa8},
};

// Writes the image as an indexed-colour PNG to `path` through AtomicFile: on any failure the old
// file at `path`, if there was one, stays and no temporary file is left.
void writeWavePng(const WaveImage& image, const std::string& path);
