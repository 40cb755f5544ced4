/*
 * Reads a sound file block by block into ColumnPeaks and turns the peaks into a WaveImage. For the
 * command-line tool, it refuses an output that is the input file itself, then renders and writes
 * the PNG.
 */
#include "tools/waveform/renderer.h"

#include "tools/waveform/atomicfile.h"
#include "tools/waveform/columnpeaks.h"
#include "tools/waveform/pngwriter.h"
#include "tools/waveform/soundfile.h"
#include "tools/waveform/waveformerror.h"

#include <algorithm>
#include <vector>

namespace {

// Samples per read, whatever the channel count: 16 KiB, a few pages for a fresh process to fault in.
constexpr std::size_t kBlockSamples = 4096;

} // namespace

WaveImage renderSoundFile(const std::string& path, int width, int height)
{
    SoundFile file(path);
    return renderSound(file, width, height);
}

WaveImage renderSound(SoundFile& file, int width, int height)
{
    const auto channels = static_cast<std::size_t>(file.channels());
    // Blocks hold whole frames: 4096 samples give 2048 frames for stereo, and a block always holds
    // at least one frame, even when there are more channels than samples per block.
    const std::size_t blockFrames = std::max<std::size_t>(1, kBlockSamples / channels);
    std::vector<float> block(blockFrames * channels);
    ColumnPeaks peaks(width, file.channels(), file.frames());
    // Reading stops once a known-length file has filled every column, or when the file gives no
    // more frames, so a file of unknown length is read to its end.
    while (!peaks.isComplete()) {
        const std::size_t frames = file.read(block.data(), blockFrames);
        if (frames == 0)
            break;
        peaks.add(block.data(), frames);
    }
    return renderWaveform(peaks.finish(), height);
}

void renderWaveformPicture(const std::string& input, const std::string& output)
{
    // The check comes before rendering, because writing the picture over the input would replace
    // the sound file.
    if (isSameFile(input, output))
        throw WaveformError("cannot write " + output + ": it is the input file itself");
    const WaveImage image = renderSoundFile(input);
    writeWavePng(image, output);
}
