#include "tools/waveform/pngwriter.h"

#include "tools/waveform/atomicfile.h"
#include "tools/waveform/waveformerror.h"

#include <png.h>

void writeWavePng(const WaveImage& image, const std::string& path)
{
    AtomicFile file(path);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = WaveImage::kColourCount;
    // Speed over size: the picture is small either way.
    png.flags = PNG_IMAGE_FLAG_FAST;
    const int ok = png_image_write_to_stdio(&png, file.stream(), 0, image.pixels.data(), image.width, kWavePalette);
    if (!ok) {
        const std::string reason = png.message;
        png_image_free(&png);
        throw WaveformError("cannot write " + path + ": " + reason);
    }
    file.commit();
}
