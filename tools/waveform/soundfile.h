#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

// A sound file opened for reading through libsndfile; integer samples come back scaled to
// [-1, 1], float samples as stored.
class SoundFile {
public:
    // Throws WaveformError naming the file and libsndfile's reason when it cannot be opened.
    explicit SoundFile(const std::string& path);
    // The bytes of a sound file in memory, read through libsndfile's virtual I/O; `name` stands
    // for the file in error messages. The bytes must outlive this object.
    SoundFile(const void* data, std::size_t size, const std::string& name);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    int channels() const { return m_channels; }
    // The frame count the file declares, or ColumnPeaks::kUnknownFrames when it declares none.
    std::int64_t frames() const { return m_frames; }

    // Reads up to `frames` interleaved frames; 0 at the end. Throws on a read error.
    std::size_t read(float* buffer, std::size_t frames);

private:
    struct MemoryStream;
    void takeOpened(sf_private_tag* file, int channels, std::int64_t frames);

    struct Closer {
        void operator()(sf_private_tag* file) const;
    };

    std::string m_path;
    std::unique_ptr<MemoryStream> m_memory;  // declared before m_file: closed after it
    std::unique_ptr<sf_private_tag, Closer> m_file;
    int m_channels = 0;
    std::int64_t m_frames = 0;
};
