// The headless program: the catalogue's start-up and maintenance steps without a window.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <memory>

#include "app/commandtable.h"
#include "backup/backuparchive.h"
#include "catalogue/programfolder.h"

namespace {

// Prints one line per table entry, in the table's order.
void printUsage(QTextStream& err)
{
    err << "usage:\n";
    for (const cli::Command& command : cli::commands())
        err << "  mpctamboro-cli " << command.usage << "\n";
}

// The help goes to standard output, while the bare usage printed on errors goes to standard error.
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
    // The command is looked up in raw argv before any application exists, because it decides which
    // application class to build.
    const cli::Command* command = argc > 1 ? cli::findCommand(QString::fromLocal8Bit(argv[1])) : nullptr;
    std::unique_ptr<QCoreApplication> application;
    if (command && command->guiApplication) {
        // Without a display the GUI application runs on the offscreen platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drops the program name; takeFirst then removes the command name, leaving only the command's
    // own arguments.
    QStringList args = application->arguments().mid(1);
    if (args.isEmpty()) {
        printUsage(err);
        return cli::kUsage;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        printHelp(out);
        return cli::kOk;
    }
    if (!command) {
        err << "mpctamboro-cli: unknown command \"" << name << "\"\n";
        printUsage(err);
        return cli::kUsage;
    }
    // Backup and run share one error path. An exception from saveData prints the command's error
    // and gives exit code 1 without running the command.
    return cli::runReportingErrors(name, out, err, [&] {
        // As every start of the window does: a failed backup stops the command
        // before anything is changed.
        if (command->backUpFirst) {
            // For example, "check --repair DIR" backs up DIR first, while plain "check DIR" gets
            // an empty folder and no backup.
            const QString dataDirectory = command->backUpFirst(args);
            if (!dataDirectory.isEmpty())
                saveData(dataDirectory, programFolder());
        }
        return command->run(args, out, err);
    });
}
