#pragma once

// The headless program's command table, and what every command shares: the exit
// codes, the usage line, the one error printer, the one way to open the catalogue.

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <exception>
#include <span>
#include <type_traits>

class Catalogue;

namespace cli {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Command {
    const char* name;
    const char* usage;  // the command line after "mpctamboro-cli "
    // Returns the exit code; errors leave as exceptions or through reportError.
    int (*run)(const QStringList& args, QTextStream& out, QTextStream& err);
    // Writes a PDF: fonts and the PDF writer need a GUI application (offscreen
    // without a display), which the others do without.
    bool guiApplication = false;
    // The data folder to back up before the command changes the tables, or empty
    // for none (null: never). A failed backup stops the command before it changes anything.
    QString (*backUpFirst)(const QStringList& args) = nullptr;
};

std::span<const Command> commands();
// Null for a name that is no command.
const Command* findCommand(const QString& name);

// "usage: mpctamboro-cli " + the command's usage line, on `err`; returns kUsage.
int usageError(QTextStream& err, const QString& command);

// The one error printer: what `out` holds first, then "mpctamboro-cli COMMAND: MESSAGE"
// on `err`; returns kFailed.
int reportError(const QString& command, const QString& message, QTextStream& out, QTextStream& err);

// Runs `body` (which returns the exit code, or nothing for kOk); an error it raises
// goes through reportError.
template <typename Body>
int runReportingErrors(const QString& command, QTextStream& out, QTextStream& err, Body body)
{
    try {
        int code = kOk;
        if constexpr (std::is_void_v<decltype(body())>)
            body();
        else
            code = body();
        out.flush();
        return code;
    } catch (const std::exception& e) {
        return reportError(command, QString::fromUtf8(e.what()), out, err);
    }
}

// As start-up opens an existing catalogue: the instrument type table created when it
// is missing. A missing catalogue raises CatalogueError: a headless run creates no
// catalogue before it knows there is one (init does that).
void openCatalogue(Catalogue& catalogue);

}  // namespace cli
