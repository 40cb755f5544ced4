/*
 * Holds takeBankOption, which the chop, credits, mpc-check and kit commands also use, and the
 * program-report and sample-report commands. Each report command checks its line before anything
 * is opened, then opens the catalogue inside runReportingErrors, so errors reach reportError. The
 * program report writes through the run log to out. The sample report writes a PDF and prints its
 * page count.
 */
#include "app/reportcommands.h"

#include <QFileInfo>
#include <QTextStream>

#include <exception>

#include "app/commandtable.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogueerror.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "reports/programreport.h"
#include "sampler/mpc500.h"
#include "sampler/programtrace.h"
#include "reports/reportpainter.h"
#include "reports/samplereport.h"
#include "runlog/runlog.h"

namespace {

}  // namespace

// Gives the default bank when --bank is absent, 0 for any error, and otherwise the value, with the
// pair removed from args.
int takeBankOption(QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--bank"));
    if (at < 0)
        return mpc::kDefaultBankSize;
    if (at + 1 >= args.size())
        return 0;
    const int bank = args[at + 1].toInt();
    // The value must read back exactly as written, so "012" and "+12" fail even though they
    // convert to 12. Only the two supported sizes pass.
    if (args[at + 1] != QString::number(bank) || (bank != mpc::kDefaultBankSize && bank != mpc::kWideBankSize))
        return 0;
    args.remove(at, 2);
    // A second --bank makes the whole line unusable.
    return args.contains(QStringLiteral("--bank")) ? 0 : bank;
}

int runProgramReportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList args = arguments;
    const int bank = takeBankOption(args);
    if (args.size() != 1 || bank == 0) {
        return cli::usageError(err, QStringLiteral("program-report"));
    }
    // A program name that names no file is a mistake, not an empty folder report.
    const QFileInfo named(args[0]);
    // A name ending in .pgm, in any case, that is neither a file nor a folder gives exit code 2
    // before the catalogue is opened.
    if (named.suffix().compare(QLatin1String("pgm"), Qt::CaseInsensitive) == 0 && !named.isFile() && !named.isDir()) {
        err << "mpctamboro-cli program-report: " << args[0] << ": no such program file\n";
        return cli::kUsage;
    }
    return cli::runReportingErrors("program-report", out, err, [&] {
        Catalogue catalogue;
        cli::openCatalogue(catalogue);
        StreamRunLog log(out);
        runProgramReportFor(catalogue.SampleDbf, args[0], bank, log);
    });
}

int runSampleReportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    // A repeated --template is accepted, and the last one wins.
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
        return cli::usageError(err, QStringLiteral("sample-report"));
    }
    return cli::runReportingErrors("sample-report", out, err, [&] {
        Catalogue catalogue;
        cli::openCatalogue(catalogue);
        // The report is built from the sample table and the template. A failure here or in writing
        // the PDF goes through reportError.
        const PreparedReport report = prepareSampleReport(catalogue.SampleDbf, templateFile);
        writeReportPdf(report, pdf);
        out << "Sample report written to " << pdf << ": " << report.pageCount()
            << (report.pageCount() == 1 ? " page\n" : " pages\n");
    });
}
