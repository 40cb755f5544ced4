#pragma once

// One file of the backup archive as a libzip source. libzip reads it only while
// the archive is written; then the file is read in large blocks, deflated by the
// archive's ParallelDeflate, and handed over already compressed, so memory stays
// the same whatever the file's size. A file whose first blocks (or whole content, when it
// is that short) do not get smaller by deflating is stored instead.

#include <QFile>
#include <QString>

#include <zip.h>

#include <cstdint>
#include <deque>

#include "backup/paralleldeflate.h"

class BackupEntrySource {
public:
    static constexpr std::size_t kBlockSize = 512 * 1024;

    // deflater: shared by the entries of one archive, which libzip writes one
    // after the other; it must outlive this object.
    BackupEntrySource(const QString& filePath, ParallelDeflate& deflater);
    BackupEntrySource(const BackupEntrySource&) = delete;
    BackupEntrySource& operator=(const BackupEntrySource&) = delete;
    ~BackupEntrySource();

    // A new libzip source that reads through this object, which must outlive it.
    // Null on failure, with the reason in error.
    zip_source_t* createSource(zip_error_t* error);

    // Why reading the file failed, naming it; empty while nothing failed.
    const QString& failure() const { return m_failure; }

private:
    enum class Method { Undecided, Deflate, Store };

    static zip_int64_t dispatch(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    void open();
    zip_int64_t read(std::uint8_t* data, std::size_t length);
    void close();
    void stat(zip_stat_t* st) const;

    ByteBuffer readBlock();
    void fillPipeline();
    void decideMethod();
    bool nextPiece();
    void fail(const QString& reason, int zipCode, int systemCode);

    QString m_path;
    ParallelDeflate& m_deflate;
    std::uint64_t m_listedSize;
    QFile m_file;
    bool m_open = false;
    Method m_method = Method::Undecided;
    bool m_inputEnded = false;
    bool m_lastPushed = false;
    bool m_done = false;
    std::deque<ParallelDeflate::Block> m_lookahead;
    ParallelDeflate::Block m_current;  // the block being handed over
    const ByteBuffer* m_piece = nullptr;  // its output, or its input when stored
    std::size_t m_pieceOffset = 0;
    std::uint32_t m_crc = 0;   // of every byte read so far
    std::uint64_t m_size = 0;  // bytes read so far
    std::uint64_t m_compressedSize = 0;
    zip_error_t m_error;
    QString m_failure;
};
