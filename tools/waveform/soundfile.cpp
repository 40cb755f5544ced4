/*
 * Opens a sound file for reading through libsndfile, either from a path or from bytes in memory,
 * and reads it as interleaved float frames. The in-memory bytes are served through a virtual I/O
 * stream: libsndfile moves the stream's position through the seek, read and tell callbacks, and
 * the bytes themselves are only borrowed. Both constructors pass the opened handle to takeOpened,
 * which takes ownership first and only then checks the declared channels and frames.
 */
#include "tools/waveform/soundfile.h"

#include "tools/waveform/columnpeaks.h"
#include "tools/waveform/waveformerror.h"

#ifdef _WIN32
// The define must come before sndfile.h so that libsndfile declares sf_wchar_open.
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <windows.h>
#endif
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

SNDFILE* openForReading(const std::string& path, SF_INFO* info)
{
#ifdef _WIN32
    // Arguments arrive as UTF-8; the wide call reaches every file name.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    // Passing -1 makes the first call count the terminating null. A failed conversion returns 0,
    // and the size is then kept at 1 so the buffer still holds a null.
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    return sf_wchar_open(wide.c_str(), SFM_READ, info);
#else
    return sf_open(path.c_str(), SFM_READ, info);
#endif
}

} // namespace

struct SoundFile::MemoryStream {
    const unsigned char* data;
    sf_count_t size;
    sf_count_t position = 0;

    static MemoryStream& of(void* user) { return *static_cast<MemoryStream*>(user); }

    static sf_count_t length(void* user) { return of(user).size; }

    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        MemoryStream& m = of(user);
        // Any whence other than SEEK_CUR and SEEK_END counts from 0. Example: SEEK_END with offset
        // -4 on a 100-byte stream gives base 100 and position 96.
        const sf_count_t base = whence == SEEK_CUR ? m.position : whence == SEEK_END ? m.size : 0;
        // Rejects a position below zero, or one past SF_COUNT_MAX that would overflow sf_count_t.
        // The -1 reports the failure to libsndfile.
        if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > SF_COUNT_MAX - base))
            return -1;
        m.position = base + offset;  // beyond the end is allowed, as for a file; reads there get 0 bytes
        return m.position;
    }

    static sf_count_t read(void* buffer, sf_count_t count, void* user)
    {
        MemoryStream& m = of(user);
        if (count <= 0 || m.position >= m.size)
            return 0;
        // Copies only what remains. Example: count 4096 at position 98 of 100 copies 2 bytes and
        // leaves the position at 100.
        const sf_count_t n = std::min(count, m.size - m.position);
        std::memcpy(buffer, m.data + m.position, static_cast<std::size_t>(n));
        m.position += n;
        return n;
    }

    // Nothing is ever written, because the stream is opened only in SFM_READ.
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t tell(void* user) { return of(user).position; }
};

void SoundFile::Closer::operator()(sf_private_tag* file) const
{
    sf_close(file);
}

SoundFile::SoundFile(const std::string& path) : m_path(path)
{
    SF_INFO info{};
    SNDFILE* file = openForReading(path, &info);
    if (!file)
        throw WaveformError("cannot read " + path + ": " + sf_strerror(nullptr));
    takeOpened(file, info.channels, info.frames);
}

SoundFile::SoundFile(const void* data, std::size_t size, const std::string& name)
    : m_path(name),
      m_memory(std::make_unique<MemoryStream>(
          MemoryStream{static_cast<const unsigned char*>(data), static_cast<sf_count_t>(size)}))
{
    // One static table serves every object, because each object's own state reaches the callbacks
    // only through the user pointer m_memory.get().
    static SF_VIRTUAL_IO io = {&MemoryStream::length, &MemoryStream::seek, &MemoryStream::read,
                               &MemoryStream::write, &MemoryStream::tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, m_memory.get());
    if (!file)
        throw WaveformError("cannot read " + name + ": " + sf_strerror(nullptr));
    takeOpened(file, info.channels, info.frames);
}

void SoundFile::takeOpened(sf_private_tag* file, int channels, std::int64_t frames)
{
    // The handle is owned before the check, so the throw below still closes it through Closer.
    m_file.reset(file);
    if (channels < 1)
        throw WaveformError("cannot read " + m_path + ": the file declares no channels");
    m_channels = channels;
    // Streams and some encoders leave the length open.
    m_frames = frames > 0 && frames < SF_COUNT_MAX ? frames : ColumnPeaks::kUnknownFrames;
}

SoundFile::~SoundFile() = default;

std::size_t SoundFile::read(float* buffer, std::size_t frames)
{
    const sf_count_t got = sf_readf_float(m_file.get(), buffer, static_cast<sf_count_t>(frames));
    // A result of 0 with no error flagged is the end of the file. Only a failed read that
    // libsndfile reports as an error throws.
    if (got <= 0 && sf_error(m_file.get()) != SF_ERR_NO_ERROR)
        throw WaveformError("cannot read " + m_path + ": " + sf_strerror(m_file.get()));
    // A negative count that slipped past the error check is returned as 0.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}
