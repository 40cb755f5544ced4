// Catalogues in folders whose names the platform spells in its own ways: names outside the
// Windows ANSI code page, other spellings of the same path (on Windows: backslashes, forward
// slashes, letter case, the drive letter). The rows must come back, the lock must hold whatever
// the spelling, and an error must name the file as the user sees it.
#include "testutil.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

using namespace dbftest;
using dbf::FieldType;
using dbf::OpenMode;
using dbf::Table;

namespace {

std::string utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// Cyrillic, CJK and a character outside the Basic Multilingual Plane: none of them is in
// Windows-1252, so a file layer that went through the ANSI code page would lose them.
const char8_t* const kFolderName = u8"Сэмплы 鼓 \U0001F941 Müller";

std::unique_ptr<Table> makeTable(const fs::path& path)
{
    auto t = Table::create(path, {{"Id", FieldType::AutoIncrement, 4}, {"Title", FieldType::Character, 20}});
    t->addIndex({"IDXID", "ID", true, true});
    return t;
}

void appendTitles(Table& t, const std::vector<std::string>& titles)
{
    for (const std::string& title : titles) {
        auto row = t.blankRow();
        row.setText(t.fieldIndex("Title"), title);
        t.append(row);
    }
}

}  // namespace

TEST(FileNames, ATableInAFolderNamedOutsideTheAnsiCodePageKeepsItsRowsAndNamesItInErrors)
{
    TempDir dir;
    const fs::path folder = dir.path() / fs::path(kFolderName);
    fs::create_directories(folder);
    const fs::path table = folder / "Disk.dbf";
    {
        auto t = makeTable(table);
        appendTitles(*t, {"one", "two", "Ärger"});
    }
    ASSERT_TRUE(fs::exists(folder / "Disk.mdx"));

    auto t = Table::open(table, OpenMode::Exclusive, {{"IDXID", "ID", true, true}});
    ASSERT_EQ(t->recordCount(), 3u);
    EXPECT_EQ(t->text(3, t->fieldIndex("Title")), "Ärger");
    EXPECT_EQ(t->findByKey("ID", *t->integer(2, t->fieldIndex("Id"))), 2u);
    EXPECT_TRUE(t->check().ok);

    const std::string msg = errorOf([&] { Table::open(table, OpenMode::ReadOnly); });
    EXPECT_NE(msg.find(utf8(kFolderName)), std::string::npos) << msg;
    EXPECT_NE(msg.find("Disk.dbf is in use by another program"), std::string::npos) << msg;

    const std::string missing = errorOf([&] { Table::open(folder / "Song2.dbf", OpenMode::ReadOnly); });
    EXPECT_NE(missing.find(utf8(kFolderName)), std::string::npos) << missing;
}

// However the path is spelled, it is one file: a second open is refused, never let through
// to write beside the first.
TEST(FileNames, EverySpellingOfAnOpenTablesPathIsLockedOut)
{
    TempDir dir;
    fs::create_directories(dir.path() / "data");
    makeTable(dir.path() / "data" / "Disk.dbf");
    const fs::path plain = dir.path() / "data" / "Disk.dbf";

    std::vector<fs::path> spellings = {
        dir.path() / "data" / "." / "Disk.dbf",
        dir.path() / "data" / ".." / "data" / "Disk.dbf",
    };
    // Relative to the working folder, when that is on the same drive.
    if (const fs::path relative = fs::relative(plain); !relative.empty())
        spellings.push_back(relative);
#ifdef _WIN32
    std::wstring upper = plain.wstring();
    for (wchar_t& c : upper)
        c = wchar_t(towupper(c));
    spellings.push_back(upper);                              // letter case
    spellings.push_back(fs::path(plain.generic_wstring()));  // forward slashes
    spellings.push_back(fs::path(L"\\\\?\\" + plain.wstring()));  // long-path prefix
#endif

    auto owner = Table::open(plain, OpenMode::Exclusive);
    for (const fs::path& other : spellings) {
        for (OpenMode mode : {OpenMode::Exclusive, OpenMode::ReadOnly}) {
            const std::string msg = errorOf([&] { Table::open(other, mode); });
            EXPECT_NE(msg.find("is in use by another program"), std::string::npos) << other.string() << ": " << msg;
        }
    }
    owner.reset();
    for (const fs::path& other : spellings)
        EXPECT_EQ(Table::open(other, OpenMode::ReadOnly)->recordCount(), 0u) << other.string();
}

// The lock keeps other writers and the engine's own opens out, not plain readers: a file copy
// or the start's backup reads a table the program holds, on every platform.
TEST(FileNames, ATableHeldForExclusiveUseCanStillBeCopied)
{
    TempDir dir;
    const fs::path table = dir.path() / "Disk.dbf";
    auto t = makeTable(table);
    appendTitles(*t, {"one"});
    const auto bytes = readBytes(table);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[4], 1);  // the header's row count, on disk once append returns
    fs::copy_file(table, dir.path() / "copy.dbf");
    fs::copy_file(dir.path() / "Disk.mdx", dir.path() / "copy.mdx");
    EXPECT_EQ(readBytes(dir.path() / "copy.dbf"), bytes);
}
