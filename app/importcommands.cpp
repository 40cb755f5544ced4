/*
 * Runs the convert and update commands. It parses the options, then takes the root and target
 * folders from the options or from the stored settings. It opens the catalogue, binds the post
 * rules and runs SampleImport with the run log written to out. When standard error is a terminal,
 * a running file count is shown there and closed with a newline whether the run ends normally or
 * by an exception. Tool failures do not stop the run; they are counted afterwards and give exit
 * code 3.
 */
#include "app/importcommands.h"

#include <QTextStream>

#include <cstdio>
#include <exception>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
// Maps the terminal test to the platform's function name, so the code below calls one macro
// everywhere.
#define MPC_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define MPC_ISATTY(fd) isatty(fd)
#endif

#include "app/commandtable.h"
#include "browse/postrules.h"
#include "catalogue/catalogue.h"
#include "catalogue/programfolder.h"
#include "catalogue/settingsfile.h"
#include "import/folderchoice.h"
#include "import/sampleimport.h"
#include "runlog/runlog.h"

namespace {

// The exit code for a run that ended while some tool run failed; it differs from 1 and 2 in
// commandtable.h.
constexpr int kToolFailed = 3;

struct Options {
    std::optional<QString> root;
    std::optional<QString> target;
    int jobs = SampleImport::defaultJobs();
};

// A repeated --root, --target or --jobs is accepted, and the last one wins. An unknown word or a
// missing value gives nullopt, and so does a jobs value that is not a whole number of at least 1,
// such as "--jobs 0" or "--jobs x".
std::optional<Options> parseOptions(const QStringList& args)
{
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if ((arg == QLatin1String("--root") || arg == QLatin1String("--target")) && i + 1 < args.size()) {
            (arg == QLatin1String("--root") ? options.root : options.target) = args[++i];
        } else if (arg == QLatin1String("--jobs") && i + 1 < args.size()) {
            bool ok = false;
            options.jobs = args[++i].toInt(&ok);
            if (!ok || options.jobs < 1)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}


}  // namespace

int runImportCommand(const QString& command, const QStringList& args, QTextStream& out, QTextStream& err)
{
    const std::optional<Options> options = parseOptions(args);
    // Rejects any command name other than convert and update, so the helper cannot run an unknown
    // mode.
    if (!options || (command != QLatin1String("convert") && command != QLatin1String("update"))) {
        return cli::usageError(err, command);
    }

    try {
        SettingsFile settings;
        settings.load();
        const QString folder = programFolder();
        // The stored folders are read from the settings even when both options are given, because
        // value_or evaluates its argument first.
        const QString root = options->root.value_or(storedRootDir(settings, folder));
        const QString target = options->target.value_or(storedTargetDir(settings, folder));

        Catalogue catalogue;
        cli::openCatalogue(catalogue);
        PostRules rules(catalogue);
        // The post rules are bound before the import so that they apply to the rows it writes.
        rules.bind();

        StreamRunLog log(out);
        SampleImport import(catalogue, log, folder);
        import.setJobs(options->jobs);
        // File descriptor 2 is standard error, so the progress count is shown only on a terminal
        // and is kept out of redirected logs.
        const bool showProgress = MPC_ISATTY(2);
        int files = 0;
        if (showProgress) {
            import.fileVisited = [&](const QString&) {
                // The leading '\r' rewrites the same line on each file, so it reads "convert: 1
                // files", then "convert: 2 files", and so on.
                err << '\r' << command << ": " << ++files << " files";
                err.flush();
            };
        }
        const auto endProgress = [&] {
            if (showProgress && files > 0) {
                err << '\n';
                err.flush();
            }
        };
        // The inner catch ends the progress line before rethrowing, so the error message printed
        // by the outer catch starts on a fresh line.
        try {
            if (command == QLatin1String("convert"))
                import.ConvertSampleButtonClick(root, target);
            else
                import.UpdateSampleButtonClick(root, target);
        } catch (...) {
            endProgress();
            throw;
        }
        endProgress();
        // Reached only when the run itself ended. Flushing out first keeps the run log ahead of
        // the failure count on err.
        if (import.toolFailures() > 0) {
            out.flush();
            err << "mpctamboro-cli " << command << ": " << import.toolFailures()
                << (import.toolFailures() == 1 ? " tool run" : " tool runs") << " failed (see the run log)\n";
            err.flush();
            return kToolFailed;
        }
        return 0;
    } catch (const std::exception& e) {
        return cli::reportError(command, QString::fromUtf8(e.what()), out, err);
    }
}

int runConvertCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    return runImportCommand(QStringLiteral("convert"), args, out, err);
}

int runUpdateCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    return runImportCommand(QStringLiteral("update"), args, out, err);
}
