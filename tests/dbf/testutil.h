#pragma once

#include "catalogue/dbf/dbftable.h"

#include <filesystem>
#include <random>
#include <string>

namespace dbftest {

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
    for (const auto& entry : fs::directory_iterator(fixtures() / folder))
        fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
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

inline dbf::IndexDef idIndex(const std::string& name)
{
    return {name, "ID", true, true};
}

}  // namespace dbftest
