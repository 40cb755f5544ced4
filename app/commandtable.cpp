/*
 * Holds the fixed table that main searches by command name, together with the helpers every
 * command shares: the usage line, the error printer and opening the catalogue. Each entry pairs a
 * name with its usage text and run function, says whether a GUI application is needed, and may
 * name a function that gives the folder to back up. main calls that function with the arguments
 * after the name and saves the folder before calling run. Errors reach standard error only through
 * usageError or reportError, which return exit codes 2 and 1.
 */
#include "app/commandtable.h"

#include <QDir>

#include <algorithm>
#include <iterator>

#include "app/chopcommands.h"
#include "app/importcommands.h"
#include "app/mpccommands.h"
#include "app/reportcommands.h"
#include "app/tablecommands.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogueerror.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"

namespace cli {

namespace {

// convert and update always back up the catalogue's own data folder.
QString theDataFolder(const QStringList&) { return Catalogue::dataDirectory(); }

// Only the exact line "--repair DIR" gives a folder: DIR, cleaned and with native separators, so
// "a/b/../c" becomes "a/c" (on Windows, "a\c"). Any other line gives an empty string and so no
// backup.
QString theRepairedFolder(const QStringList& args)
{
    if (args.size() != 2 || args[0] != QLatin1String("--repair"))
        return {};
    return QDir::toNativeSeparators(QDir::cleanPath(args.back()));
}

// Entries without a fifth field have a null backUpFirst, so main never backs up for them. This
// order is the order of the usage listing.
const Command kCommands[] = {
    {"init", "init [DIR]", &runInitCommand},
    {"backup", "backup", &runBackupCommand},
    {"export", "export TABLE.dbf", &runExportCommand},
    {"check", "check [--repair] DIR", &runCheckCommand, false, &theRepairedFolder},
    {"convert", "convert [--root DIR] [--target DIR] [--jobs N]", &runConvertCommand, false, &theDataFolder},
    {"update", "update [--root DIR] [--target DIR] [--jobs N]", &runUpdateCommand, false, &theDataFolder},
    {"program-report", "program-report [--bank 12|16] DIR|FILE.pgm", &runProgramReportCommand},
    {"sample-report", "sample-report [--template FILE] OUT.pdf", &runSampleReportCommand, true},
    {"credits", "credits [--bank 12|16] FILE.pgm OUT.pdf", &runCreditsCommand, true},
    {"mpc-check", "mpc-check DIR [--memory 16M|128M|BYTES] [--bank 12|16] [--fix OUTDIR]", &runMpcCheckCommand},
    {"kit",
     "kit (--filter EXPR | --mpc NAME...) --out DIR [--bank 12|16] [--memory 16M|128M|BYTES] "
     "[--template FILE.pgm] [--notes drums|chromatic] [--by-instrument] [--convert]",
     &runKitCommand},
    // Backs up by itself: only with --sample, and only once its break is read.
    {"chop",
     "chop (FILE.wav | --sample ID) [--slices N | --sensitivity S] [--list] [--out DIR] [--bank 12|16] "
     "[--notes drums|chromatic] [--target DIR]",
     &runChopCommand},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

// A linear, case-sensitive search for an exact name match.
const Command* findCommand(const QString& name)
{
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const Command& command) { return name == QLatin1String(command.name); });
    return it == std::end(kCommands) ? nullptr : &*it;
}

int usageError(QTextStream& err, const QString& command)
{
    const Command* found = findCommand(command);
    // An unknown name is printed as given, in place of a usage line.
    err << "usage: mpctamboro-cli " << (found ? QString::fromLatin1(found->usage) : command) << '\n';
    err.flush();
    return kUsage;
}

int reportError(const QString& command, const QString& message, QTextStream& out, QTextStream& err)
{
    // Flushing out first puts whatever was already printed ahead of the error message.
    out.flush();
    err << "mpctamboro-cli " << command << ": " << message << '\n';
    err.flush();
    return kFailed;
}

void openCatalogue(Catalogue& catalogue)
{
    const QString dataDirectory = Catalogue::dataDirectory();
    // A missing catalogue throws before anything is created in the data folder.
    if (!startup::catalogueExists(dataDirectory))
        throw CatalogueError(QStringLiteral("No catalogue: %1 is missing (mpctamboro-cli init creates a new one)")
                                 .arg(dataDirectory + nativeSeparator() + QStringLiteral("Sample2.dbf")));
    // The instrument type table is made before openAll, so opening an older catalogue finds every
    // table it opens.
    startup::createInstrumentTypeTableIfMissing(dataDirectory);
    catalogue.setDataDirectory(dataDirectory);
    catalogue.openAll();
}

}  // namespace cli
