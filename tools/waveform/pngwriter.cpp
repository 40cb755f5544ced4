#include "tools/waveform/pngwriter.h"

#include "tools/waveform/atomicfile.h"
#include "tools/waveform/waveformerror.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

// Two bits per pixel hold the three colours; pixels are packed from the high bits down.
constexpr int kBitDepth = 2;
constexpr int kPixelsPerByte = 8 / kBitDepth;

struct PngFailure {
    char message[256] = "";
};

void onPngError(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::strncpy(failure->message, message, sizeof failure->message - 1);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp)
{
}

void packRow(const WaveImage& image, int y, std::vector<png_byte>& row)
{
    std::fill(row.begin(), row.end(), png_byte{0});
    for (int x = 0; x < image.width; ++x) {
        const int shift = 8 - kBitDepth * (x % kPixelsPerByte + 1);
        row[x / kPixelsPerByte] |= static_cast<png_byte>(image.at(x, y) << shift);
    }
}

// Everything between setjmp and a possible longjmp holds only trivially destructible locals; the
// row buffer is made before. Returns false with failure.message set when libpng fails.
bool encode(const WaveImage& image, std::FILE* stream, std::vector<png_byte>& row, PngFailure& failure)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) {
        std::strncpy(failure.message, "out of memory", sizeof failure.message - 1);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (!info)
        png_error(png, "out of memory");
    png_init_io(png, stream);
    // The picture is a few kilobytes of long runs: the smallest zlib state and the fastest level
    // lose almost nothing in size and spare the memory that each fresh process has to fault in.
    png_set_compression_level(png, 1);
    png_set_compression_mem_level(png, 1);
    png_set_compression_window_bits(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), kBitDepth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color palette[WaveImage::kColourCount];
    for (int i = 0; i < WaveImage::kColourCount; ++i)
        palette[i] = png_color{kWavePalette[i][0], kWavePalette[i][1], kWavePalette[i][2]};
    png_set_PLTE(png, info, palette, WaveImage::kColourCount);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        packRow(image, y, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void writeWavePng(const WaveImage& image, const std::string& path)
{
    AtomicFile file(path);
    std::vector<png_byte> row((static_cast<std::size_t>(image.width) + kPixelsPerByte - 1) / kPixelsPerByte);
    PngFailure failure;
    if (!encode(image, file.stream(), row, failure))
        throw WaveformError("cannot write " + path + ": " + failure.message);
    file.commit();
}
