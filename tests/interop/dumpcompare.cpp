// Compares what our engine reads with what the reference engine's dbfdump reads.
//
//   dumpcompare export OURS.csv DUMP.tsv
//       our export (RFC 4180 CSV, header of field names, null as empty) shows the
//       same fields and the same live rows, in the same order, as the dump
//       (TSV with _recno and _deleted columns, \N for null)
//   dumpcompare expect EXPECT.tsv TABLE DUMP.tsv
//       every value the driver stored in TABLE (lines: table, Id, field, value)
//       reads back the same through the reference engine
//
// Exit 0 when all agree, 1 with one line per difference, 2 on bad input.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;

constexpr const char* kNull = "\\N";
// Only the first 20 differences are printed; the rest are still counted, and the total is reported
// at the end.
constexpr int kMaxReported = 20;

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file is read in binary mode, so CR bytes reach the parsers unchanged and each parser handles
// them itself.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError(path + ": cannot read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits each line at every tab, with no quoting. The line a<TAB><TAB>b gives the three fields a,
// empty and b, and an empty line gives one empty field.
std::vector<Row> parseTsv(const std::string& path)
{
    std::vector<Row> rows;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // A file written as text on Windows ends its lines in CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Row row;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // On the last field, tab is npos, so tab - start is huge and substr takes the rest of
            // the line.
            row.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// RFC 4180; accepts CRLF or LF line ends.
std::vector<Row> parseCsv(const std::string& path)
{
    const std::string text = readFile(path);
    std::vector<Row> rows;
    Row row;
    std::string field;
    bool quoted = false;
    bool fieldStarted = false;
    // Runs a state machine over the characters. quoted is true inside a quoted field, and
    // fieldStarted records that the current row has begun even while its field is still empty.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote; a single quote ends the quoting
            // but not the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
            fieldStarted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            fieldStarted = true;
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as one line end, and a lone CR ends a line too.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        throw InputError(path + ": a quoted field is not closed");
    // Keeps a last row that has no line end, while a file ending in a line end adds no empty row.
    // fieldStarted keeps a last row whose final field is empty: x, with no line end gives the row
    // x plus an empty field.
    if (fieldStarted || !field.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string upper(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 within the range std::toupper accepts; in
    // the default C locale only ASCII letters change.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

struct Dump {
    Row fields;                 // without _recno and _deleted
    std::vector<Row> live;      // values, \N turned into ""
    std::vector<Row> deleted;
};

Dump readDump(const std::string& path)
{
    const std::vector<Row> rows = parseTsv(path);
    // The first two columns must be _recno and _deleted, and at least one field must follow them.
    if (rows.empty() || rows[0].size() < 3 || rows[0][0] != "_recno" || rows[0][1] != "_deleted")
        throw InputError(path + ": not a dbfdump table (no _recno/_deleted header)");
    Dump dump;
    dump.fields.assign(rows[0].begin() + 2, rows[0].end());
    for (size_t r = 1; r < rows.size(); ++r) {
        // A data line with another column count is bad input (exit 2), not a difference.
        if (rows[r].size() != rows[0].size())
            throw InputError(path + ": line " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                             " columns, the header " + std::to_string(rows[0].size()));
        // values drops _recno and _deleted, and \N becomes empty. A * in the _deleted column files
        // the row as deleted; any other value files it as live.
        Row values(rows[r].begin() + 2, rows[r].end());
        for (std::string& v : values)
            if (v == kNull)
                v.clear();
        (rows[r][1] == "*" ? dump.deleted : dump.live).push_back(std::move(values));
    }
    return dump;
}

class Differences {
public:
    void add(const std::string& line)
    {
        // m_count keeps growing past the limit, so exitCode can report the total.
        if (m_count++ < kMaxReported)
            std::printf("%s\n", line.c_str());
    }
    int exitCode() const
    {
        if (m_count > kMaxReported)
            std::printf("... %d differences in all\n", m_count);
        return m_count == 0 ? 0 : 1;
    }

private:
    int m_count = 0;
};

int compareExport(const std::string& csvPath, const std::string& tsvPath)
{
    const Dump dump = readDump(tsvPath);
    const std::vector<Row> ours = parseCsv(csvPath);
    Differences diff;
    if (ours.empty()) {
        diff.add(csvPath + ": empty, not even a header");
        return diff.exitCode();
    }
    const Row& header = ours[0];
    // With different field counts the positions would not line up, so the comparison stops at this
    // one difference.
    if (header.size() != dump.fields.size()) {
        diff.add(csvPath + ": " + std::to_string(header.size()) + " fields, the reference engine sees " +
                 std::to_string(dump.fields.size()));
        return diff.exitCode();
    }
    // Field names match regardless of case.
    for (size_t f = 0; f < header.size(); ++f)
        if (upper(header[f]) != upper(dump.fields[f]))
            diff.add(csvPath + ": field " + std::to_string(f + 1) + " is '" + header[f] + "', the reference engine has '" +
                     dump.fields[f] + "'");
    const size_t ourRows = ours.size() - 1;
    if (ourRows != dump.live.size())
        diff.add(csvPath + ": " + std::to_string(ourRows) + " live rows, the reference engine sees " +
                 std::to_string(dump.live.size()));
    // Only rows that both sides have are compared value by value; a row count mismatch was already
    // reported once above.
    for (size_t r = 0; r < std::min(ourRows, dump.live.size()); ++r) {
        const Row& row = ours[r + 1];
        if (row.size() != header.size()) {
            diff.add(csvPath + ": row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) + " values");
            continue;
        }
        // Values must match exactly. An empty CSV value and a \N that readDump turned into empty
        // count as equal.
        for (size_t f = 0; f < row.size(); ++f)
            if (row[f] != dump.live[r][f])
                diff.add(csvPath + ": row " + std::to_string(r + 1) + " " + dump.fields[f] + ": ours '" + row[f] +
                         "', reference '" + dump.live[r][f] + "'");
    }
    return diff.exitCode();
}

int compareExpected(const std::string& expectPath, const std::string& table, const std::string& tsvPath)
{
    const Dump dump = readDump(tsvPath);
    // Maps each upper-cased field name to its position, so expectation lines may name fields in
    // any case.
    std::map<std::string, size_t> column;
    for (size_t f = 0; f < dump.fields.size(); ++f)
        column[upper(dump.fields[f])] = f;
    const auto idColumn = column.find("ID");
    if (idColumn == column.end())
        throw InputError(tsvPath + ": no ID field");

    // Ids are unique among live rows; a deleted row may share its Id with none.
    std::map<std::string, const Row*> liveById;
    std::map<std::string, const Row*> deletedById;
    for (const Row& r : dump.live)
        liveById[r[idColumn->second]] = &r;
    for (const Row& r : dump.deleted)
        deletedById[r[idColumn->second]] = &r;

    Differences diff;
    int checked = 0;
    for (const Row& e : parseTsv(expectPath)) {
        // Any line with other than four columns is bad input, even a line for another table.
        if (e.size() != 4)
            throw InputError(expectPath + ": a line without four columns");
        if (e[0] != table)
            continue;
        ++checked;
        const std::string& id = e[1];
        const std::string where = table + " Id " + id;
        // A deleted row passes when its Id is not live and is among the reference's deleted rows.
        if (e[2] == "_deleted") {
            if (liveById.count(id))
                diff.add(where + ": deleted by us, live for the reference engine");
            else if (!deletedById.count(id))
                diff.add(where + ": deleted by us, missing for the reference engine");
            continue;
        }
        const auto row = liveById.find(id);
        if (row == liveById.end()) {
            diff.add(where + ": written by us, no live row for the reference engine");
            continue;
        }
        const auto f = column.find(upper(e[2]));
        if (f == column.end()) {
            diff.add(where + ": no field " + e[2] + " for the reference engine");
            continue;
        }
        // An expectation of \N means null, which the dump shows as an empty value.
        const std::string expected = e[3] == kNull ? std::string() : e[3];
        if ((*row->second)[f->second] != expected)
            diff.add(where + " " + e[2] + ": we wrote '" + e[3] + "', the reference engine reads '" +
                     (*row->second)[f->second] + "'");
    }
    // An expectations file with no line for the table counts as a difference, so a wrong table
    // name does not pass silently.
    if (checked == 0)
        diff.add(expectPath + ": nothing expected of " + table);
    return diff.exitCode();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // The mode and the argument count must both match; anything else falls through to the
        // usage line and exit 2.
        if (args.size() == 3 && args[0] == "export")
            return compareExport(args[1], args[2]);
        if (args.size() == 4 && args[0] == "expect")
            return compareExpected(args[1], args[2], args[3]);
    } catch (const InputError& e) {
        std::fprintf(stderr, "dumpcompare: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: dumpcompare export OURS.csv DUMP.tsv | expect EXPECT.tsv TABLE DUMP.tsv\n");
    return 2;
}
