#pragma once

#include "dbf/dbftable.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <random>
#include <string>

namespace dbftest {

// Runs `f` and returns the dbf::Error message it throws ("" when it does not).
template <typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const dbf::Error& e) {
        return e.what();
    }
    return "";
}

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("dbf_test_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

inline fs::path fixtures() { return fs::path(MPC_FIXTURES_DIR); }

// Copies a fixture folder (or the named tables of it) into `dir`.
inline void copyFixture(const std::string& folder, const fs::path& dir)
{
    for (const auto& entry : fs::directory_iterator(fixtures() / folder)) {
        const fs::path copy = dir / entry.path().filename();
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        // Writable, as a user's tables are (Windows refuses to change a read-only file).
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
}

// The fields of the catalogue's sample table.
inline std::vector<dbf::FieldDef> sampleFields()
{
    using dbf::FieldType;
    return {{"Id", FieldType::AutoIncrement, 4},  {"SampleTitle", FieldType::Character, 80},
            {"BPM", FieldType::Character, 6},     {"Scale", FieldType::Character, 6},
            {"SampleTypeID", FieldType::Integer, 4}, {"InstrumentTypeID", FieldType::Integer, 4},
            {"SongID", FieldType::Integer, 4},    {"MPC", FieldType::Character, 8},
            {"File", FieldType::Character, 255},  {"SongTitle", FieldType::Character, 80},
            {"DiskID", FieldType::Integer, 4},    {"DiskTitle", FieldType::Character, 80},
            {"Artist", FieldType::Character, 80}};
}

inline std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Changes bytes of a file in place.
inline void patch(const fs::path& path, std::size_t offset, const std::vector<uint8_t>& bytes)
{
    auto data = readBytes(path);
    if (data.size() < offset + bytes.size())
        data.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.begin() + std::ptrdiff_t(offset));
    writeBytes(path, data);
}

inline uint32_t le32At(const std::vector<uint8_t>& d, std::size_t at)
{
    return uint32_t(d[at]) | (uint32_t(d[at + 1]) << 8) | (uint32_t(d[at + 2]) << 16) | (uint32_t(d[at + 3]) << 24);
}

// A small table with an autoincrement Id, a title and an integer, indexed on Id.
// Its layout, for tests that damage bytes: header 213 bytes, records of 29 bytes
// (Id at record offset 1), tag IDXID's header at page 4.
constexpr std::size_t kHeader = 213;
constexpr std::size_t kRecord = 29;
constexpr std::size_t kTagHeader = 4 * 512;
inline std::unique_ptr<dbf::Table> smallTable(const fs::path& path, int rows,
                                              dbf::FileSystem& files = dbf::realFileSystem())
{
    using dbf::FieldType;
    auto t = dbf::Table::create(path, {{"Id", FieldType::AutoIncrement, 4},
                                       {"Title", FieldType::Character, 20},
                                       {"N", FieldType::Integer, 4}}, files);
    t->addIndex({"IDXID", "ID", true, true});
    for (int i = 0; i < rows; ++i) {
        auto row = t->blankRow();
        row.setText(1, "row " + std::to_string(i));
        row.setInteger(2, i * 3);
        t->append(row);
    }
    return t;
}

inline dbf::IndexDef idIndex(const std::string& name)
{
    return {name, "ID", true, true};
}

}  // namespace dbftest
