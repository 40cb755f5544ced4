// The headless program: the catalogue's start-up and maintenance steps without a window.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <memory>

#include "backup/backuparchive.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogueerror.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "app/tablecommands.h"
#include "app/importcommands.h"
#include "app/chopcommands.h"
#include "app/mpccommands.h"
#include "app/reportcommands.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// What a command returns for a command line it cannot take: usage, exit code kUsage.
constexpr int kBadArguments = -1;

struct Command {
    const char* name;
    const char* usage;
    // Returns an exit code or kBadArguments; errors leave as exceptions.
    int (*run)(const QStringList& args, QTextStream& out, QTextStream& err);
};

// Creates a new catalogue as the first start does, without the message box: the
// instrument type table when missing, and, when "Sample2.dbf" is missing, every
// missing table. An existing table file is never touched.
int initCommand(const QStringList& args, QTextStream& out, QTextStream&)
{
    if (args.size() > 1)
        return kBadArguments;
    QString dataDirectory = args.isEmpty() ? Catalogue::dataDirectory() : QDir::toNativeSeparators(args[0]);
    while (dataDirectory.size() > 1 && dataDirectory.endsWith(QDir::separator()))
        dataDirectory.chop(1);
    if (!QFileInfo(dataDirectory).isDir())
        throw CatalogueError(QStringLiteral("The data folder \"%1\" does not exist").arg(dataDirectory));

    QStringList created;
    if (startup::createInstrumentTypeTableIfMissing(dataDirectory))
        created << QStringLiteral("InstrumentType.dbf");
    if (startup::catalogueExists(dataDirectory)) {
        out << "A catalogue exists in " << dataDirectory << "; "
            << (created.isEmpty() ? QStringLiteral("nothing created") : "created " + created.join(", ")) << "\n";
        return kOk;
    }
    created << startup::createMissingTables(dataDirectory);
    out << "Database initialized in " << dataDirectory << ": created " << created.join(", ") << "\n";
    return kOk;
}

// The commands that change the tables back them up first, as every start of the
// window does: a failed backup stops the command before anything is changed.
void backUpBeforeChanging(const QString& dataDirectory)
{
    saveData(dataDirectory, programFolder());
}

int backupCommand(const QStringList& args, QTextStream& out, QTextStream&)
{
    if (!args.isEmpty())
        return kBadArguments;
    const QString dataDirectory = Catalogue::dataDirectory();
    const QString archivePath = backupArchivePath(programFolder(), QDateTime::currentDateTime());
    const QStringList files = backupFileList(dataDirectory);
    writeBackupArchive(files, archivePath);
    if (files.isEmpty())
        out << "Nothing to back up in " << dataDirectory << "\n";
    else
        out << "Backup written to " << archivePath << "\n";
    return kOk;
}

int exportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() != 1)
        return kBadArguments;
    return exportTableCsv(args[0], out, err);
}

int checkCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    const bool repair = !args.isEmpty() && args[0] == QLatin1String("--repair");
    if (args.size() != (repair ? 2 : 1))
        return kBadArguments;
    if (repair)
        backUpBeforeChanging(QDir::toNativeSeparators(QDir::cleanPath(args.back())));
    return checkDataFolder(args.back(), repair, out, err);
}

int convertCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    backUpBeforeChanging(Catalogue::dataDirectory());
    return runImportCommand(QStringLiteral("convert"), args, out, err);
}

int updateCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    backUpBeforeChanging(Catalogue::dataDirectory());
    return runImportCommand(QStringLiteral("update"), args, out, err);
}

int programReportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    return runProgramReportCommand(args, out, err);
}

int sampleReportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    return runSampleReportCommand(args, out, err);
}

const Command kCommands[] = {
    {"init", "init [DIR]", &initCommand},
    {"backup", "backup", &backupCommand},
    {"export", "export TABLE.dbf", &exportCommand},
    {"check", "check [--repair] DIR", &checkCommand},
    {"convert", "convert [--root DIR] [--target DIR] [--jobs N]", &convertCommand},
    {"update", "update [--root DIR] [--target DIR] [--jobs N]", &updateCommand},
    {"program-report", "program-report [--bank 12|16] DIR|FILE.pgm", &programReportCommand},
    {"sample-report", "sample-report [--template FILE] OUT.pdf", &sampleReportCommand},
    {"credits", "credits [--bank 12|16] FILE.pgm OUT.pdf", &runCreditsCommand},
    {"mpc-check", "mpc-check DIR [--memory 16M|128M|BYTES] [--bank 12|16] [--fix OUTDIR]", &runMpcCheckCommand},
    {"kit", "kit (--filter EXPR | --mpc NAME...) --out DIR [--bank 12|16] [--memory 16M|128M|BYTES]", &runKitCommand},
    {"chop",
     "chop (FILE.wav | --sample ID) [--slices N | --sensitivity S] [--list] [--out DIR] [--bank 12|16] "
     "[--notes drums|chromatic] [--target DIR]",
     &runChopCommand},
};

void printUsage(QTextStream& err)
{
    err << "usage:\n";
    for (const Command& command : kCommands)
        err << "  mpctamboro-cli " << command.usage << "\n";
}

void printHelp(QTextStream& out)
{
    printUsage(out);
    out << "exit codes:\n"
           "  0  done\n"
           "  1  an error ended the command (its message on standard error);\n"
           "     check: a fault found, or left unrepaired; mpc-check: a fault listed (with --fix:\n"
           "     one that could not be mended); kit: a row left out\n"
           "  2  bad command line; export, check: the table could not be read\n"
           "  3  convert, update: the run ended, but a tool failed on some file (see the run log)\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // Fonts and the PDF writer need a GUI application; without a display it
    // runs on the offscreen platform.
    std::unique_ptr<QCoreApplication> application;
    if (argc > 1 && (QByteArray(argv[1]) == "sample-report" || QByteArray(argv[1]) == "credits")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printUsage(err);
        return kUsage;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        printHelp(out);
        return kOk;
    }
    for (const Command& command : kCommands) {
        if (name != QLatin1String(command.name))
            continue;
        try {
            const int code = command.run(args, out, err);
            if (code != kBadArguments)
                return code;
            out.flush();
            err << "usage: mpctamboro-cli " << command.usage << "\n";
            return kUsage;
        } catch (const std::exception& e) {
            out.flush();
            err << "mpctamboro-cli " << name << ": " << QString::fromUtf8(e.what()) << "\n";
            return kFailed;
        }
    }
    err << "mpctamboro-cli: unknown command \"" << name << "\"\n";
    printUsage(err);
    return kUsage;
}
