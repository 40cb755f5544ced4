#include "tools/waveform/soundfile.h"

#include "tools/waveform/columnpeaks.h"
#include "tools/waveform/waveformerror.h"

#ifdef _WIN32
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <windows.h>
#endif
#include <sndfile.h>

namespace {

SNDFILE* openForReading(const std::string& path, SF_INFO* info)
{
#ifdef _WIN32
    // Arguments arrive as UTF-8; the wide call reaches every file name.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    return sf_wchar_open(wide.c_str(), SFM_READ, info);
#else
    return sf_open(path.c_str(), SFM_READ, info);
#endif
}

} // namespace

void SoundFile::Closer::operator()(sf_private_tag* file) const
{
    sf_close(file);
}

SoundFile::SoundFile(const std::string& path) : m_path(path)
{
    SF_INFO info{};
    m_file.reset(openForReading(path, &info));
    if (!m_file)
        throw WaveformError("cannot read " + path + ": " + sf_strerror(nullptr));
    if (info.channels < 1)
        throw WaveformError("cannot read " + path + ": the file declares no channels");
    m_channels = info.channels;
    // Streams and some encoders leave the length open.
    m_frames = info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : ColumnPeaks::kUnknownFrames;
}

SoundFile::~SoundFile() = default;

std::size_t SoundFile::read(float* buffer, std::size_t frames)
{
    const sf_count_t got = sf_readf_float(m_file.get(), buffer, static_cast<sf_count_t>(frames));
    if (got <= 0 && sf_error(m_file.get()) != SF_ERR_NO_ERROR)
        throw WaveformError("cannot read " + m_path + ": " + sf_strerror(m_file.get()));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}
