#pragma once

// The window's decoration, drawn here rather than shipped as image files: a dark
// sampler front (pads, knobs, a display) for the page backgrounds and the filter
// panel, a turntable's stylus on a red record for the Records and Songs pages,
// and the window icon.

#include <QImage>

// 500 by 331: dark grey pads and controls of a hardware sampler.
QImage samplerPicture();
// A warm-toned close-up of a stylus on a red record, of the given size.
QImage turntablePicture(int width, int height);
// 128 by 100, 32 bits per pixel with alpha: a small MPC-style sampler.
QImage samplerIcon();
