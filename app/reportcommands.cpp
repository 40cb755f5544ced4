#include "app/reportcommands.h"

#include <QFileInfo>
#include <QTextStream>

#include <exception>

#include "catalogue/catalogue.h"
#include "catalogue/catalogueerror.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "reports/programreport.h"
#include "sampler/programtrace.h"
#include "reports/reportpainter.h"
#include "reports/samplereport.h"
#include "runlog/runlog.h"

void openCatalogue(Catalogue& catalogue)
{
    const QString dataDirectory = Catalogue::dataDirectory();
    if (!startup::catalogueExists(dataDirectory))
        throw CatalogueError(QStringLiteral("No catalogue: %1 is missing (mpctamboro-cli init creates a new one)")
                                 .arg(dataDirectory + nativeSeparator() + QStringLiteral("Sample2.dbf")));
    catalogue.setDataDirectory(dataDirectory);
    catalogue.openAll();
}

namespace {

template <typename Body>
int reportErrors(const char* command, QTextStream& out, QTextStream& err, Body body)
{
    try {
        body();
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        out.flush();
        err << "mpctamboro-cli " << command << ": " << QString::fromUtf8(e.what()) << '\n';
        err.flush();
        return 1;
    }
}

}  // namespace

int takeBankOption(QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--bank"));
    if (at < 0)
        return kDefaultBankSize;
    if (at + 1 >= args.size() || (args[at + 1] != QLatin1String("12") && args[at + 1] != QLatin1String("16")))
        return 0;
    const int bank = args[at + 1].toInt();
    args.remove(at, 2);
    return args.contains(QStringLiteral("--bank")) ? 0 : bank;
}

int runProgramReportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList args = arguments;
    const int bank = takeBankOption(args);
    if (args.size() != 1 || bank == 0) {
        err << "usage: mpctamboro-cli program-report [--bank 12|16] DIR|FILE.pgm\n";
        return 2;
    }
    // A program name that names no file is a mistake, not an empty folder report.
    const QFileInfo named(args[0]);
    if (named.suffix().compare(QLatin1String("pgm"), Qt::CaseInsensitive) == 0 && !named.isFile() && !named.isDir()) {
        err << "mpctamboro-cli program-report: " << args[0] << ": no such program file\n";
        return 2;
    }
    return reportErrors("program-report", out, err, [&] {
        Catalogue catalogue;
        openCatalogue(catalogue);
        StreamRunLog log(out);
        runProgramReportFor(catalogue.SampleDbf, args[0], bank, log);
    });
}

int runSampleReportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QString templateFile = kSampleReportTemplate;
    QString pdf;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--template") && i + 1 < args.size()) {
            templateFile = args[++i];
        } else if (pdf.isEmpty() && !args[i].startsWith(QLatin1String("--"))) {
            pdf = args[i];
        } else {
            pdf.clear();
            break;
        }
    }
    if (pdf.isEmpty()) {
        err << "usage: mpctamboro-cli sample-report [--template FILE] OUT.pdf\n";
        return 2;
    }
    return reportErrors("sample-report", out, err, [&] {
        Catalogue catalogue;
        openCatalogue(catalogue);
        const PreparedReport report = prepareSampleReport(catalogue.SampleDbf, templateFile);
        writeReportPdf(report, pdf);
        out << "Sample report written to " << pdf << ": " << report.pageCount()
            << (report.pageCount() == 1 ? " page\n" : " pages\n");
    });
}
