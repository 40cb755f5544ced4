/*
 * Runs the headless table commands: each run*Command checks its arguments, then exports one table
 * as CSV, checks or repairs every table in a folder, creates a catalogue, or writes a backup now.
 * The check goes from checkDataFolder, which lists the folder's .dbf files by name, to checkTable
 * for each. checkTable opens a table read-only to check it. Only when repair is asked and no key
 * is shared, it reopens the table for repair, rebuilds an index that still disagrees, flushes, and
 * reopens it read-only to compare header figures. Each TableOutcome's faults and repairs are
 * printed, and its unrepaired flag raises the exit code to 1.
 */
#include "app/tablecommands.h"

#include "app/commandtable.h"
#include "backup/backuparchive.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogueerror.h"
#include "catalogue/fspath.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"

#include "dbf/dbftable.h"
#include "catalogue/tablecreation.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

// Quotes only a value holding a comma, quote, CR or LF, doubling its quotes: a"b becomes "a""b".
// Any other value, an empty one included, is written as it is.
QString csvField(const QString& value)
{
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"'))
                       || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
    if (!quote)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The size is passed, so the whole string is decoded, embedded NUL bytes included.
QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Faults of one table, found with check() and, with `repair`, mended.
struct TableOutcome {
    // What check() reported, plus "not repaired" lines for what a repair left.
    QStringList faults;
    // What the repair open and rebuild did, then the header figures that changed.
    QStringList repairs;
    // True when faults remain: after a look without repair, whenever check() found any.
    bool unrepaired = false;
};

// The tags a catalogue table is created with and opened with: what a repair
// restores when its index is lost. Other tables keep what their index held.
std::vector<dbf::IndexDef> knownTags(const std::filesystem::path& path)
{
    // Matched to the catalogue's file names case-insensitively, so "SAMPLE2.DBF" finds the same
    // entry as "Sample2.dbf".
    const QString name = QString::fromStdU16String(path.filename().u16string());
    for (const CatalogueTableInfo& info : catalogueTables())
        if (info.fileName.compare(name, Qt::CaseInsensitive) == 0)
            return {{info.creationIndex.toUpper().toStdString(), "ID", true, true},
                    {info.declaredIndex.toUpper().toStdString(), "ID", true, true}};
    // A table outside the catalogue gets no tags.
    return {};
}

// The tag a catalogue table has from its creation on: a look finds it missing a fault.
// (The tag the window declares is added by its first open.)
std::vector<dbf::IndexDef> creationTags(const std::filesystem::path& path)
{
    std::vector<dbf::IndexDef> tags = knownTags(path);
    // Drops the second (declared) tag and keeps the creation tag; a table outside the catalogue
    // stays without tags.
    if (!tags.empty())
        tags.pop_back();
    return tags;
}

// One line per figure that differs. A missing counter is printed as 0, so a counter appearing at 5
// reads "0 -> 5".
QStringList headerChanges(const QString& name, const dbf::HeaderFigures& before, const dbf::HeaderFigures& after)
{
    QStringList lines;
    if (before.recordCount != after.recordCount)
        lines << QStringLiteral("%1: record count %2 -> %3").arg(name).arg(before.recordCount).arg(after.recordCount);
    if (before.counter != after.counter)
        lines << QStringLiteral("%1: autoincrement counter %2 -> %3").arg(name).arg(before.counter.value_or(0)).arg(after.counter.value_or(0));
    if (before.inProgress != after.inProgress)
        lines << (after.inProgress ? QStringLiteral("%1: in-progress mark set (the index is rebuilt at the next open)").arg(name)
                                   : QStringLiteral("%1: in-progress mark cleared").arg(name));
    return lines;
}

// The first open closes at the end of its block before any repair open, and each open reports
// through its own OpenReport. `before` comes from that first open, so the header changes listed
// cover the whole repair.
TableOutcome checkTable(const std::filesystem::path& path, bool repair)
{
    TableOutcome outcome;
    const QString name = QString::fromStdU16String(path.filename().u16string());
    // A look that writes nothing; only a table with faults is opened for a mend.
    // It sees the rows as an exclusive open would leave them, so what it finds is
    // what is left to mend after that open.
    dbf::CheckResult result;
    dbf::HeaderFigures before;
    {
        dbf::OpenReport report;
        auto table = dbf::Table::open(path, dbf::OpenMode::ReadOnly, creationTags(path), &report);
        result = table->check();
        before = report.header;
    }
    for (const std::string& problem : result.problems)
        outcome.faults << fromUtf8(problem);
    // Without repair, or when nothing is wrong, the outcome holds only the faults found.
    if (result.ok || !repair) {
        outcome.unrepaired = !result.ok;
        return outcome;
    }
    if (result.duplicateKeys) {
        // Which of the rows is right is the user's call: nothing is written until then.
        outcome.faults << QStringLiteral("not repaired: rows share a key that must be unique; "
                                         "change or delete one of them, then repair again");
        outcome.unrepaired = true;
        return outcome;
    }
    {
        dbf::OpenReport report;
        // The repair open is given both known tags, so a lost catalogue tag is added back;
        // report.tagsAdded lists those.
        auto table = dbf::Table::open(path, dbf::OpenMode::Repair, knownTags(path), &report);
        for (const std::string& mend : report.mended)
            outcome.repairs << fromUtf8(mend);
        if (report.indexRebuilt)
            outcome.repairs << QStringLiteral("index rebuilt from the rows on opening");
        for (const std::string& tag : report.tagsAdded)
            outcome.repairs << QStringLiteral("tag %1 restored").arg(fromUtf8(tag));
        result = table->check();
        // A rebuild is tried only when the index disagrees with the rows. When it throws, `result`
        // still holds the check made after the open, so its problems are listed below as not
        // repaired.
        if (!result.ok && result.indexDisagrees) {
            try {
                table->rebuildIndexes();
                outcome.repairs << QStringLiteral("index rebuilt from the rows");
                result = table->check();
            } catch (const dbf::Error& e) {
                outcome.faults << QStringLiteral("not repaired: ") + fromUtf8(e.what());
            }
        }
        // Flushed inside the block, before the table is closed and reopened to read the header.
        table->flush();
    }
    dbf::OpenReport after;
    // Opened with no tags only to read the header figures as they now stand on disk.
    dbf::Table::open(path, dbf::OpenMode::ReadOnly, {}, &after);
    outcome.repairs << headerChanges(name, before, after.header);
    // The problems of the last check are what the repair could not mend.
    for (const std::string& problem : result.problems)
        outcome.faults << QStringLiteral("not repaired: ") + fromUtf8(problem);
    outcome.unrepaired = !result.ok;
    return outcome;
}

}  // namespace

int exportTableCsv(const QString& dbfPath, QTextStream& out, QTextStream& err)
{
    if (dbfPath.isEmpty()) {
        return cli::usageError(err, QStringLiteral("export"));
    }
    try {
        auto table = dbf::Table::open(toFsPath(dbfPath), dbf::OpenMode::ReadOnly);
        const auto& fields = table->fields();
        QStringList line;
        for (const dbf::FieldDef& field : fields)
            line << csvField(fromUtf8(field.name));
        out << line.join(QLatin1Char(',')) << "\r\n";
        // Records are numbered from 1 to recordCount, and deleted ones are skipped, so the rows
        // come out in physical order.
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
        // An open or read failure goes to `err` and ends with 2. Rows already streamed to `out`
        // stay there.
        err << fromUtf8(e.what()) << '\n';
        return 2;
    }
    return 0;
}

int checkDataFolder(const QString& dir, bool repair, QTextStream& out, QTextStream& err)
{
    if (dir.isEmpty()) {
        return cli::usageError(err, QStringLiteral("check"));
    }
    const QDir folder(dir);
    if (!folder.exists()) {
        err << QDir::toNativeSeparators(dir) << ": no such folder\n";
        return 2;
    }
    QFileInfoList tables;
    // Only files with a .dbf suffix in any case, in name order; the .mdx files are not listed on
    // their own.
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name))
        if (info.suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0)
            tables << info;
    // An empty folder is reported but is not a fault: the code stays 0.
    if (tables.isEmpty())
        out << QDir::toNativeSeparators(dir) << ": no tables\n";
    // Each table can only raise the code, so it ends as the worst table's.
    int code = 0;
    for (const QFileInfo& info : tables) {
        const QString name = info.fileName();
        TableOutcome outcome;
        try {
            outcome = checkTable(toFsPath(info.filePath()), repair);
        } catch (const dbf::Error& e) {
            // A table that cannot be opened at all is a fault this command cannot mend.
            out << name << ": cannot be read\n  " << fromUtf8(e.what()) << '\n';
            // The message goes both to the report on `out` and to `err`.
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
        // Without repair any fault gives 1; with repair only what was left unrepaired does.
        if (outcome.unrepaired || (!repair && !outcome.faults.isEmpty()))
            code = std::max(code, 1);
    }
    out.flush();
    return code;
}

int runInitCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() > 1)
        return cli::usageError(err, QStringLiteral("init"));
    // A given folder is turned to native separators so that the trailing-separator trim below
    // matches it.
    QString dataDirectory = args.isEmpty() ? Catalogue::dataDirectory() : QDir::toNativeSeparators(args[0]);
    // Trims trailing separators but never the last character, so "/" stays "/" while "data//"
    // becomes "data".
    while (dataDirectory.size() > 1 && dataDirectory.endsWith(QDir::separator()))
        dataDirectory.chop(1);
    // A missing folder is thrown as a CatalogueError, not returned as an exit code.
    if (!QFileInfo(dataDirectory).isDir())
        throw CatalogueError(QStringLiteral("The data folder \"%1\" does not exist").arg(dataDirectory));

    QStringList created;
    // The instrument type table is made first, even when the rest of the catalogue exists.
    if (startup::createInstrumentTypeTableIfMissing(dataDirectory))
        created << QStringLiteral("InstrumentType.dbf");
    // With a catalogue present, nothing else is created and the command still succeeds.
    if (startup::catalogueExists(dataDirectory)) {
        out << "A catalogue exists in " << dataDirectory << "; "
            << (created.isEmpty() ? QStringLiteral("nothing created") : "created " + created.join(", ")) << "\n";
        return cli::kOk;
    }
    created << startup::createMissingTables(dataDirectory);
    out << "Database initialized in " << dataDirectory << ": created " << created.join(", ") << "\n";
    return cli::kOk;
}

int runBackupCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (!args.isEmpty())
        return cli::usageError(err, QStringLiteral("backup"));
    const QString dataDirectory = Catalogue::dataDirectory();
    const QString archivePath = backupArchivePath(programFolder(), QDateTime::currentDateTime());
    // The list is walked once and serves both the archive and the message. An empty list writes no
    // archive, and failures are thrown.
    const QStringList files = backupFileList(dataDirectory);
    writeBackupArchive(files, archivePath);
    if (files.isEmpty())
        out << "Nothing to back up in " << dataDirectory << "\n";
    else
        out << "Backup written to " << archivePath << "\n";
    return cli::kOk;
}

int runExportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() != 1)
        return cli::usageError(err, QStringLiteral("export"));
    return exportTableCsv(args[0], out, err);
}

int runCheckCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    // "--repair" counts only as the first argument: "check DIR --repair" has two arguments without
    // repair and is a usage error.
    const bool repair = !args.isEmpty() && args[0] == QLatin1String("--repair");
    if (args.size() != (repair ? 2 : 1))
        return cli::usageError(err, QStringLiteral("check"));
    return checkDataFolder(args.back(), repair, out, err);
}
