/*
 * Backs two text commands over dbf tables: one writes a table as CSV, the other checks every .dbf
 * file in a folder and can repair it. Both write results to out and messages to err, then return
 * an exit code. The code is 0 on success, 1 when faults remain (check only), and 2 for bad usage,
 * an unreadable exported table or a missing folder. checkTable handles one table: it gathers what
 * opening rebuilt and what check() finds, and in repair mode it rebuilds the indexes once and
 * checks again.
 */
#include "tablecommands.h"

#include "dbf/dbftable.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

QString csvField(const QString& value)
{
    // Standard CSV quoting: a field with a comma, quote or line break is enclosed in quotes with
    // each quote doubled, so a"b becomes "a""b".
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"'))
                       || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
    if (!quote)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

std::filesystem::path toPath(const QString& path)
{
    // Built from UTF-16 so that non-ASCII names reach the native path form intact.
    return std::filesystem::path(path.toStdU16String());
}

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Faults of one table, found with check() and, with `repair`, mended.
struct TableOutcome {
    QStringList faults;
    QStringList repairs;
    bool unrepaired = false;
};

TableOutcome checkTable(const std::filesystem::path& path, bool repair)
{
    TableOutcome outcome;
    dbf::OpenReport report;
    // Only repair opens the table for exclusive use; a plain check opens it read-only.
    auto table = dbf::Table::open(path, repair ? dbf::OpenMode::Exclusive : dbf::OpenMode::ReadOnly, {}, &report);
    // Open notes count as faults only when opening rebuilt the index. That rebuild is listed as a
    // repair even without `repair`.
    if (report.indexRebuilt) {
        for (const std::string& note : report.notes)
            outcome.faults << fromUtf8(note);
        outcome.repairs << QStringLiteral("index rebuilt from the rows on opening");
    }
    dbf::CheckResult result = table->check();
    for (const std::string& problem : result.problems)
        outcome.faults << fromUtf8(problem);
    // One rebuild is tried and then judged by a second check. A rebuild error becomes a fault
    // rather than escaping.
    if (!result.ok && repair) {
        try {
            table->rebuildIndexes();
            outcome.repairs << QStringLiteral("index rebuilt from the rows");
            result = table->check();
        } catch (const dbf::Error& e) {
            outcome.faults << QStringLiteral("not repaired: ") + fromUtf8(e.what());
        }
    }
    // Problems from the first check stay in faults even when the second check passes; only this
    // flag reflects the final state.
    outcome.unrepaired = !result.ok;
    return outcome;
}

}  // namespace

int exportTableCsv(const QString& dbfPath, QTextStream& out, QTextStream& err)
{
    if (dbfPath.isEmpty()) {
        err << "usage: export TABLE.dbf\n";
        return 2;
    }
    try {
        auto table = dbf::Table::open(toPath(dbfPath), dbf::OpenMode::ReadOnly);
        const auto& fields = table->fields();
        QStringList line;
        for (const dbf::FieldDef& field : fields)
            line << csvField(fromUtf8(field.name));
        // The header row holds the field names; every line ends in CRLF.
        out << line.join(QLatin1Char(',')) << "\r\n";
        // Records are numbered from 1. Deleted ones are skipped, and a field with no text is
        // written as an empty field.
        for (uint32_t r = 1; r <= table->recordCount(); ++r) {
            if (table->isDeleted(r))
                continue;
            line.clear();
            for (int f = 0; f < int(fields.size()); ++f)
                line << csvField(fromUtf8(table->text(r, f).value_or(std::string())));
            out << line.join(QLatin1Char(',')) << "\r\n";
        }
        out.flush();
    } catch (const dbf::Error& e) {
        err << fromUtf8(e.what()) << '\n';
        return 2;
    }
    return 0;
}

int checkDataFolder(const QString& dir, bool repair, QTextStream& out, QTextStream& err)
{
    if (dir.isEmpty()) {
        err << "usage: check [--repair] DIR\n";
        return 2;
    }
    const QDir folder(dir);
    if (!folder.exists()) {
        err << QDir::toNativeSeparators(dir) << ": no such folder\n";
        return 2;
    }
    QFileInfoList tables;
    // Only plain files whose suffix is dbf in any letter case, in name order; subfolders are not
    // entered.
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name))
        if (info.suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0)
            tables << info;
    if (tables.isEmpty())
        out << QDir::toNativeSeparators(dir) << ": no tables\n";
    int code = 0;
    for (const QFileInfo& info : tables) {
        const QString name = info.fileName();
        TableOutcome outcome;
        try {
            // Errors from opening escape checkTable and land here; rebuild errors are caught
            // inside it.
            outcome = checkTable(toPath(info.filePath()), repair);
        } catch (const dbf::Error& e) {
            // A table that cannot be opened at all is a fault this command cannot mend.
            out << name << ": cannot be read\n  " << fromUtf8(e.what()) << '\n';
            err << fromUtf8(e.what()) << '\n';
            code = std::max(code, 1);
            continue;
        }
        if (outcome.faults.isEmpty())
            out << name << ": ok\n";
        else
            out << name << ": " << outcome.faults.size() << (outcome.faults.size() == 1 ? " fault\n" : " faults\n");
        for (const QString& fault : outcome.faults)
            out << "  " << fault << '\n';
        for (const QString& repaired : outcome.repairs)
            out << "  repaired: " << repaired << '\n';
        // Without --repair any fault makes the code 1; with it, only a table that still fails its
        // check does. std::max keeps the worst code across all tables.
        if (outcome.unrepaired || (!repair && !outcome.faults.isEmpty()))
            code = std::max(code, 1);
    }
    out.flush();
    return code;
}
