// Feeds arbitrary bytes to the waveform renderer as a sound file, through
// libsndfile's virtual I/O (no file is written): opening, reading every block and
// drawing must either work or throw WaveformError, never crash or hang, and the
// drawing must stay inside the picture.
//
// Seed corpus: fuzz/makecorpus.sh --sound writes short files of several formats.

#include "tools/waveform/renderer.h"
#include "tools/waveform/soundfile.h"
#include "tools/waveform/waveformerror.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    try {
        SoundFile file(data, size, "fuzz.wav");
        // A narrow picture keeps each run short; the drawing code is the same at any width.
        const WaveImage image = renderSound(file, 64, 32);
        if (image.width != 64 || image.height != 32 || image.bars.size() != 64)
            std::abort();
        for (const WaveImage::Bar& bar : image.bars) {
            if (bar.bottom >= bar.top && (bar.top < 0 || bar.bottom >= image.height))
                std::abort();
        }
        if (image.centre < 0 || image.centre >= image.height)
            std::abort();
    } catch (const WaveformError&) {
    }
    return 0;
}
