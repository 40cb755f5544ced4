// A fixed set of changes to a catalogue folder, and a dump of what a catalogue holds: the
// same program built for two platforms shows that both engines write the same bytes and read
// the same rows (scripts/windows/test.sh runs one under Wine, the other natively).
//   dbf_scenario write DIR   appends, edits and deletes rows in each of the six tables
//   dbf_scenario read DIR    checks each table and prints its rows as TSV
// Exit code 0 done, 1 a table failed its check or an error, 2 usage.
#include "dbf/dbftable.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<std::pair<std::string, std::string>> kTables = {
    {"Sample2", "IDXSAMPLEID"}, {"Song2", "IDXSONGID"},       {"Disk", "IDXDISKID"},
    {"InstrumentType", "INSTRUMENTTYPEID"}, {"disktype", "DISKTYPEID"}, {"sampletype", "SAMPLETYPEID"}};

dbf::IndexDef idIndex(const std::string& tag)
{
    return {tag, "ID", true, true};
}

void write(const std::filesystem::path& dir)
{
    for (const auto& [name, tag] : kTables) {
        auto t = dbf::Table::open(dir / (name + ".dbf"), dbf::OpenMode::Exclusive, {idIndex(tag)});
        const int text = 1;  // the first field after Id is a title in every table
        for (int i = 0; i < 150; ++i) {  // enough to split the index's root leaf
            auto row = t->blankRow();
            // Windows-1252 holds é and €, not Ж: that one is stored as '?'.
            row.setText(text, "Ajouté € Ж " + std::to_string(i));
            t->append(row);
        }
        auto row = t->row(2);
        row.setText(text, "Édité");
        t->update(2, row);
        t->remove(5);
        t->remove(t->recordCount() - 1);
    }
}

int read(const std::filesystem::path& dir)
{
    int failed = 0;
    for (const auto& [name, tag] : kTables) {
        auto t = dbf::Table::open(dir / (name + ".dbf"), dbf::OpenMode::ReadOnly);
        const auto check = t->check();
        for (const std::string& problem : check.problems)
            std::fprintf(stderr, "%s\n", problem.c_str());
        if (!check.ok)
            ++failed;
        std::string line = name + "\t" + t->languageDriver();
        for (const auto& index : t->indexes())
            line += "\t" + index.name + "=" + index.expression;
        std::printf("%s\n", line.c_str());
        for (uint32_t recno = 1; recno <= t->recordCount(); ++recno) {
            line = std::to_string(recno) + (t->isDeleted(recno) ? "\t*" : "\t");
            for (int f = 0; f < int(t->fields().size()); ++f) {
                const auto value = t->text(recno, f);
                line += "\t" + (value ? *value : std::string("\\N"));
            }
            std::printf("%s\n", line.c_str());
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "read")) {
        std::fprintf(stderr, "usage: dbf_scenario write|read DIR\n");
        return 2;
    }
    try {
        // An ASCII folder name: what is outside ASCII is the file tests' business.
        const std::filesystem::path dir(argv[2]);
        if (std::string(argv[1]) == "write") {
            write(dir);
            return 0;
        }
        return read(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dbf_scenario: %s\n", e.what());
        return 1;
    }
}
