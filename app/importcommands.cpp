#include "app/importcommands.h"

#include <QTextStream>

#include <cstdio>
#include <exception>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#define MPC_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define MPC_ISATTY(fd) isatty(fd)
#endif

#include "browse/postrules.h"
#include "catalogue/catalogue.h"
#include "catalogue/programfolder.h"
#include "catalogue/settingsfile.h"
#include "catalogue/startup.h"
#include "import/folderchoice.h"
#include "import/importerror.h"
#include "import/sampleimport.h"
#include "runlog/runlog.h"

namespace {

constexpr int kToolFailed = 3;

struct Options {
    std::optional<QString> root;
    std::optional<QString> target;
    int jobs = SampleImport::defaultJobs();
};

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

// As start-up opens an existing catalogue. A missing catalogue is an error
// here: a headless run creates nothing before it knows there is one.
void openCatalogue(Catalogue& catalogue)
{
    const QString dataDirectory = Catalogue::dataDirectory();
    if (!startup::catalogueExists(dataDirectory))
        throw ImportError(QStringLiteral("No catalogue: %1 is missing (mpctamboro-cli init creates a new one)")
                              .arg(dataDirectory + nativeSeparator() + QStringLiteral("Sample2.dbf")));
    startup::createInstrumentTypeTableIfMissing(dataDirectory);
    catalogue.setDataDirectory(dataDirectory);
    catalogue.openAll();
}

}  // namespace

int runImportCommand(const QString& command, const QStringList& args, QTextStream& out, QTextStream& err)
{
    const std::optional<Options> options = parseOptions(args);
    if (!options || (command != QLatin1String("convert") && command != QLatin1String("update"))) {
        err << "usage: mpctamboro-cli convert|update [--root DIR] [--target DIR] [--jobs N]\n";
        err.flush();
        return 2;
    }

    try {
        SettingsFile settings;
        settings.load();
        const QString folder = programFolder();
        const QString root = options->root.value_or(storedRootDir(settings, folder));
        const QString target = options->target.value_or(storedTargetDir(settings, folder));

        Catalogue catalogue;
        openCatalogue(catalogue);
        PostRules rules(catalogue);
        rules.bind();

        StreamRunLog log(out);
        SampleImport import(catalogue, log, folder);
        import.setJobs(options->jobs);
        const bool showProgress = MPC_ISATTY(2);
        int files = 0;
        if (showProgress) {
            import.fileVisited = [&](const QString&) {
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
        if (import.toolFailures() > 0) {
            out.flush();
            err << "mpctamboro-cli " << command << ": " << import.toolFailures()
                << (import.toolFailures() == 1 ? " tool run" : " tool runs") << " failed (see the run log)\n";
            err.flush();
            return kToolFailed;
        }
        return 0;
    } catch (const std::exception& e) {
        out.flush();
        err << "mpctamboro-cli " << command << ": " << e.what() << '\n';
        err.flush();
        return 1;
    }
}
