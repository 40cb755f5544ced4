#include "app/reportcommands.h"

#include <QTextStream>

#include <exception>

#include "catalogue/catalogue.h"
#include "catalogue/catalogueerror.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "import/runlog.h"
#include "reports/programreport.h"
#include "reports/reportpainter.h"
#include "reports/samplereport.h"

namespace {

// As start-up opens an existing catalogue; a missing one is an error here.
void openCatalogue(Catalogue& catalogue)
{
    const QString dataDirectory = Catalogue::dataDirectory();
    if (!startup::catalogueExists(dataDirectory))
        throw CatalogueError(QStringLiteral("No catalogue: %1 is missing (mpctamboro-cli init creates a new one)")
                                 .arg(dataDirectory + nativeSeparator() + QStringLiteral("Sample2.dbf")));
    catalogue.setDataDirectory(dataDirectory);
    catalogue.openAll();
}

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

int runProgramReportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() != 1) {
        err << "usage: mpctamboro-cli program-report DIR\n";
        return 2;
    }
    return reportErrors("program-report", out, err, [&] {
        Catalogue catalogue;
        openCatalogue(catalogue);
        StreamRunLog log(out);
        runProgramReport(catalogue.SampleDbf, args[0], log);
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
