/*
 * Feeds one file to libzip as a callback source and chooses, file by file, to store it or deflate
 * it in blocks on the shared ParallelDeflate. libzip calls dispatch, which forwards to handle.
 * OPEN resets the state and opens the file. The first READ decides the method, and later READs
 * hand over pieces block by block. CLOSE gives the blocks back to the deflater. Every block read
 * adds to the CRC and size, and every piece handed over adds to the compressed size; STAT reports
 * these once reading is done. A failure is kept as a message in m_failure and as a libzip error in
 * m_error.
 */
#include "backup/backupentrysource.h"

#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "catalogue/catalogueerror.h"

BackupEntrySource::BackupEntrySource(const QString& filePath, ParallelDeflate& deflater)
    : m_path(filePath), m_deflate(deflater), m_listedSize(static_cast<std::uint64_t>(QFileInfo(filePath).size())),
      m_file(filePath)
{
    zip_error_init(&m_error);
}

BackupEntrySource::~BackupEntrySource()
{
    // Does nothing when the file is not open.
    close();
    zip_error_fini(&m_error);
}

zip_source_t* BackupEntrySource::createSource(zip_error_t* error)
{
    return zip_source_function_create(&BackupEntrySource::dispatch, this, error);
}

// `self` is the object whose `this` createSource registered.
zip_int64_t BackupEntrySource::dispatch(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    return static_cast<BackupEntrySource*>(self)->handle(data, length, command);
}

// libzip is C: nothing may leave this function as an exception.
zip_int64_t BackupEntrySource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    try {
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            // Declares a readable source; any other command reaches the default case and fails as
            // unsupported.
            return ZIP_SOURCE_SUPPORTS_READABLE;
        case ZIP_SOURCE_OPEN:
            open();
            return 0;
        case ZIP_SOURCE_READ:
            return read(static_cast<std::uint8_t*>(data), static_cast<std::size_t>(length));
        case ZIP_SOURCE_CLOSE:
            close();
            return 0;
        case ZIP_SOURCE_STAT:
            stat(static_cast<zip_stat_t*>(data));
            // The size of the stat structure is the success value for a STAT.
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_ERROR:
            // Copies m_error into libzip's buffer, so libzip reports the code set by fail().
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (const CatalogueError& e) {
        // open() already set its own message and code before throwing, so they are not overwritten
        // with a read error.
        if (m_failure.isEmpty())
            fail(QString::fromUtf8(e.what()), ZIP_ER_READ, 0);
    } catch (const std::exception& e) {
        fail(QStringLiteral("Cannot back up \"%1\": %2").arg(m_path, QString::fromUtf8(e.what())), ZIP_ER_INTERNAL, 0);
    }
    return -1;
}

void BackupEntrySource::fail(const QString& reason, int zipCode, int systemCode)
{
    m_failure = reason;
    zip_error_set(&m_error, zipCode, systemCode);
}

void BackupEntrySource::open()
{
    // All state is reset on each open, so a second open starts over with a fresh CRC, size and
    // method.
    m_method = Method::Undecided;
    m_inputEnded = m_lastPushed = m_done = false;
    m_lookahead.clear();
    m_current = {};
    m_piece = nullptr;
    m_pieceOffset = 0;
    // crc32_z with no data gives the starting CRC value.
    m_crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
    m_size = m_compressedSize = 0;

    // Looked at before opening: a link to nothing must be named as such, and a
    // FIFO would hold the start for ever.
    const QFileInfo info(m_path);
    if (info.isSymLink() && !info.exists()) {
        fail(QStringLiteral("Cannot back up \"%1\": it is a link to a file that does not exist").arg(m_path),
             ZIP_ER_OPEN, ENOENT);
        throw CatalogueError(m_failure.toStdString());
    }
    if (info.exists() && !info.isFile()) {
        fail(QStringLiteral("Cannot back up \"%1\": it is not a regular file").arg(m_path), ZIP_ER_OPEN, 0);
        throw CatalogueError(m_failure.toStdString());
    }
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // errno is taken at once, before any other call can change it.
        const int code = errno;
        fail(QStringLiteral("Cannot back up \"%1\": %2").arg(m_path, m_file.errorString()), ZIP_ER_OPEN, code);
        throw CatalogueError(m_failure.toStdString());
    }
    m_open = true;
    m_deflate.restart();
}

void BackupEntrySource::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_deflate.restart();  // waits for blocks still being compressed
    // Blocks taken to decide the method but never handed over go back to the deflater.
    for (ParallelDeflate::Block& block : m_lookahead)
        m_deflate.recycle(std::move(block));
    m_lookahead.clear();
    m_deflate.recycle(std::move(m_current));
    m_current = {};
    m_piece = nullptr;
    m_file.close();
}

void BackupEntrySource::stat(zip_stat_t* st) const
{
    // Reported as deflated from the start, so that libzip copies what this
    // source hands over; the method finally chosen is reported once it is known.
    st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
    // Until reading is done, the size listed at construction is reported.
    st->size = m_done ? m_size : m_listedSize;
    st->comp_method = m_method == Method::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // The CRC and compressed size are reported only after the last piece has been handed over.
    if (m_done) {
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        st->crc = m_crc;
        st->comp_size = m_compressedSize;
    }
}

ByteBuffer BackupEntrySource::readBlock()
{
    ByteBuffer block = m_deflate.buffer();
    block.resize(kBlockSize);
    std::size_t filled = 0;
    // A read may return less than asked, so the loop goes on until the block is full or the file
    // ends. A 100-byte file gives one 100-byte block and ends the input. A file of exactly
    // kBlockSize gives a full block first, then an empty one that ends the input.
    while (filled < block.size()) {
        const qint64 n = m_file.read(reinterpret_cast<char*>(block.data() + filled),
                                     static_cast<qint64>(block.size() - filled));
        if (n < 0)
            throw CatalogueError(QStringLiteral("Cannot back up \"%1\": %2").arg(m_path, m_file.errorString()));
        if (n == 0) {
            m_inputEnded = true;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    block.resize(filled);
    // Here, while the bytes are still in this core's cache.
    m_crc = static_cast<std::uint32_t>(crc32_z(m_crc, block.data(), block.size()));
    m_size += block.size();
    return block;
}

// Keeps one block per processor, and one more, compressed or being compressed
// ahead of the one handed over; the blocks taken to decide the method count.
void BackupEntrySource::fillPipeline()
{
    // With 4 deflate threads, up to 5 blocks are kept pending or waiting in the lookahead.
    const std::size_t depth = m_deflate.threads() + 1;
    while (!m_lastPushed && m_deflate.pending() + m_lookahead.size() < depth) {
        ByteBuffer block = readBlock();
        // The block that met the end of the file, even an empty one, is pushed as the last one,
        // and nothing more is read.
        m_lastPushed = m_inputEnded;
        m_deflate.push(std::move(block), m_lastPushed);
    }
}

// The first blocks decide: a file that ends within them is deflated only when
// that makes it smaller; a longer one is deflated when they get smaller.
void BackupEntrySource::decideMethod()
{
    fillPipeline();
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    // Every pending block is taken and kept in the lookahead, so its bytes are still handed over
    // later.
    while (m_deflate.pending() > 0) {
        ParallelDeflate::Block block = m_deflate.take();
        in += block.input.size();
        out += block.output.size();
        m_lookahead.push_back(std::move(block));
    }
    // Ties go to store, so does an empty file, whose input is 0 bytes. 300 bytes in and 280 out
    // means deflate.
    m_method = out < in ? Method::Deflate : Method::Store;
}

bool BackupEntrySource::nextPiece()
{
    // The block handed over last goes back to the deflater before the next one is taken.
    m_deflate.recycle(std::move(m_current));
    m_current = {};
    m_piece = nullptr;
    // When storing, nothing more is deflated: after the lookahead, the blocks are read straight
    // from the file.
    if (m_method == Method::Deflate)
        fillPipeline();
    if (!m_lookahead.empty()) {
        m_current = std::move(m_lookahead.front());
        m_lookahead.pop_front();
    } else if (m_method == Method::Deflate) {
        if (m_deflate.pending() == 0)
            return false;
        m_current = m_deflate.take();
    } else {
        if (m_inputEnded)
            return false;
        m_current.input = readBlock();
        // An empty block read at the very end marks the end of the file.
        if (m_current.input.empty())
            return false;
    }
    m_piece = m_method == Method::Deflate ? &m_current.output : &m_current.input;
    m_pieceOffset = 0;
    // The bytes handed over add to the compressed size; when storing it equals the file's size.
    m_compressedSize += m_piece->size();
    return true;
}

zip_int64_t BackupEntrySource::read(std::uint8_t* data, std::size_t length)
{
    if (m_method == Method::Undecided)
        decideMethod();
    std::size_t done = 0;
    // Fills the buffer from successive pieces. Once nextPiece finds none, reading is done, and
    // this read or the next returns 0, ending the entry.
    while (done < length && !m_done) {
        if ((!m_piece || m_pieceOffset == m_piece->size()) && !nextPiece()) {
            m_done = true;
            break;
        }
        const std::size_t n = std::min(length - done, m_piece->size() - m_pieceOffset);
        std::memcpy(data + done, m_piece->data() + m_pieceOffset, n);
        done += n;
        m_pieceOffset += n;
    }
    return static_cast<zip_int64_t>(done);
}
