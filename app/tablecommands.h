#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// The table commands of the headless program. Both return its exit code: 0 all
// well, 1 a fault found (or left unrepaired), 2 a usage error or a failure, with
// a message on `err` naming the file.

// Writes the live rows of a level 7 table as CSV (RFC 4180, CRLF line ends,
// UTF-8, a header of the field names, null as an empty field) in physical order.
// The table is opened read-only.
int exportTableCsv(const QString& dbfPath, QTextStream& out, QTextStream& err);

// Checks every table (.dbf with its .mdx) in a folder, one line per table and per
// fault found. With `repair` the tables are opened for exclusive use and indexes
// that disagree with their rows are rebuilt from the rows.
int checkDataFolder(const QString& dir, bool repair, QTextStream& out, QTextStream& err);

// The table commands of the command table (app/commandtable.cpp): init [DIR] creates a
// catalogue as the first start does, without the message box (the instrument type
// table when missing and, when "Sample2.dbf" is missing, every missing table; an
// existing table file is never touched); backup writes the backup archive now;
// export and check call the two above.
int runInitCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runBackupCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runExportCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runCheckCommand(const QStringList& args, QTextStream& out, QTextStream& err);
