/*
 * Implements the credits, mpc-check and kit commands. Each copies its arguments and takes its
 * options out with the take helpers, which remove what they consume. The line is accepted only
 * when what remains is the expected positional words and no leftover "--" word. Only then does
 * runReportingErrors run the body, which opens the catalogue or reads the folder and calls the
 * sampler code. A thrown error ends the command with exit code 1.
 */
#include "app/mpccommands.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <exception>

#include "app/commandtable.h"
#include "app/reportcommands.h"
#include "catalogue/catalogue.h"
#include "catalogue/fspath.h"
#include "catalogue/programfolder.h"
#include "sampler/samplerfix.h"
#include "sampler/mpcerror.h"
#include "sampler/precheck.h"
#include "sampler/programfile.h"
#include "sampler/samplenames.h"
#include "sampler/kitbuilder.h"
#include "sampler/programtrace.h"
#include "reports/reportpainter.h"
#include "runlog/runlog.h"

namespace {

// Takes "NAME VALUE" from anywhere in `args`; false when NAME is there without a
// value or more than once.
bool takeValue(QStringList& args, const QString& name, QString& value)
{
    // Only the first occurrence is taken. When the name is absent the result is true and value is
    // left as it was.
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return true;
    // A following word that starts with "--" counts as a missing value, so "--out --filter X"
    // fails.
    if (at + 1 >= args.size() || args[at + 1].startsWith(QLatin1String("--")))
        return false;
    value = args[at + 1];
    args.remove(at, 2);
    // A second occurrence fails; for example, "--out A --out B" takes A and then returns false.
    return !args.contains(name);
}

// "--memory 16M|128M|BYTES"; 0 for a value that cannot be read.
bool takeMemory(QStringList& args, unsigned long long& memory)
{
    // An empty text means --memory was absent, and memoryBytes keeps its default.
    QString text;
    if (!takeValue(args, QStringLiteral("--memory"), text))
        return false;
    if (text.isEmpty())
        return true;
    // parseMemorySize gives 0 for text it cannot read, so the line is rejected.
    memory = mpc::parseMemorySize(text.toStdString());
    return memory != 0;
}

// Runs after every known option has been taken, so any "--" word still here is unknown or was
// given twice.
bool hasOptionLeft(const QStringList& args)
{
    for (const QString& arg : args) {
        if (arg.startsWith(QLatin1String("--")))
            return true;
    }
    return false;
}

// Takes a lone flag from anywhere in `args`.
bool takeFlag(QStringList& args, const QString& name)
{
    // removeAll drops every copy, so a repeated flag is accepted.
    const bool there = args.contains(name);
    args.removeAll(name);
    return there;
}

// The credits sheet never overwrites its own input or any program or WAV: a
// mistyped line such as "credits X.pgm X.pgm" would destroy the program.
void refuseSampleFileAsOutput(const QString& input, const QString& output)
{
    // An output that does not exist yet has nothing to protect.
    const QFileInfo out(output);
    if (!out.exists())
        return;
    const QFileInfo in(input);
    // Canonical paths catch the same file under two spellings, such as "X.pgm" and "./X.pgm".
    const bool same = in.exists() && in.canonicalFilePath() == out.canonicalFilePath();
    const QString suffix = out.suffix().toLower();
    // The suffix is tested first. For an existing file with another suffix, the first twelve bytes
    // are read to look for a RIFF or RF64 header with "WAVE" at offset 8.
    bool sampleFile = suffix == QLatin1String("pgm") || suffix == QLatin1String("wav");
    QFile file(output);
    if (!sampleFile && out.isFile() && file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(12);
        sampleFile = ((head.startsWith("RIFF") || head.startsWith("RF64")) && head.mid(8, 4) == "WAVE") ||
                     head.mid(4, 16).startsWith("MPC1000 PGM");
    }
    // The throw comes before the catalogue is opened or any PDF is written.
    if (same || sampleFile)
        throw mpc::MpcError(output.toStdString() + ": exists and is " +
                            (same ? std::string("the program itself") : std::string("a program or WAV file")) +
                            "; the credits sheet is not written over it");
}

}  // namespace

int runCreditsCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList args = arguments;
    const int bank = takeBankOption(args);
    // After --bank is taken, exactly the program and the PDF path must remain.
    if (args.size() != 2 || bank == 0 || hasOptionLeft(args)) {
        return cli::usageError(err, QStringLiteral("credits"));
    }
    return cli::runReportingErrors("credits", out, err, [&] {
        // The output is checked before anything else, so a refused path leaves every file as it
        // was.
        refuseSampleFileAsOutput(args[0], args[1]);
        Catalogue catalogue;
        cli::openCatalogue(catalogue);
        const mpc::ProgramFile program = mpc::ProgramFile::readFile(toFsPath(args[0]));
        const std::vector<SampleCredit> credits = programCredits(catalogue, program);
        const PreparedReport sheet = prepareCreditsSheet(QFileInfo(args[0]).completeBaseName(), credits, bank);
        writeReportPdf(sheet, args[1]);
        out << "Credits sheet written to " << args[1] << ": " << credits.size() << " samples, "
            << sheet.pageCount() << (sheet.pageCount() == 1 ? " page\n" : " pages\n");
        return 0;
    });
}

int runMpcCheckCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList args = arguments;
    mpc::CheckOptions options;
    options.bankSize = takeBankOption(args);
    QString fixFolder;
    // Short-circuit order: the bank value, then --memory, then --fix, and then exactly one folder
    // left with no stray option.
    if (options.bankSize == 0 || !takeMemory(args, options.memoryBytes) ||
        !takeValue(args, QStringLiteral("--fix"), fixFolder) || args.size() != 1 || hasOptionLeft(args)) {
        return cli::usageError(err, QStringLiteral("mpc-check"));
    }
    return cli::runReportingErrors("mpc-check", out, err, [&] {
        // With --fix, the copy folder goes to checkSamplerCopyFolder before the check runs. An
        // exception there ends the command with no faults listed.
        if (!fixFolder.isEmpty())
            checkSamplerCopyFolder(args[0], fixFolder);
        mpc::FolderTotals totals;
        const std::vector<mpc::CheckFault> faults = mpc::checkFolder(toFsPath(args[0]), options, &totals);
        for (const mpc::CheckFault& fault : faults)
            out << QString::fromStdString(fault.line()) << '\n';
        if (const std::string loadAll = mpc::loadAllLine(totals, options.memoryBytes); !loadAll.empty())
            out << QString::fromStdString(loadAll) << '\n';
        // Without --fix, listing even one fault gives exit code 1.
        if (fixFolder.isEmpty())
            return faults.empty() ? 0 : 1;
        StreamRunLog log(out);
        log.appendLine(QStringLiteral("Writing a mended copy into ") + fixFolder);
        // With --fix, the exit code follows the faults left in the copy, not those found in the
        // original folder.
        const std::vector<mpc::CheckFault> left = writeSamplerCopy(args[0], fixFolder, options, programFolder(), log);
        for (const mpc::CheckFault& fault : left)
            log.appendLine(QStringLiteral("not mended: ") + QString::fromStdString(fault.line()));
        log.appendLine(left.empty() ? QStringLiteral("The copy is clean")
                                    : QStringLiteral("%1 faults left in the copy").arg(left.size()));
        return left.empty() ? 0 : 1;
    });
}

int runKitCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList args = arguments;
    KitOptions options;
    options.bankSize = takeBankOption(args);
    QString filter;
    QString notes;
    options.byInstrument = takeFlag(args, QStringLiteral("--by-instrument"));
    options.convert = takeFlag(args, QStringLiteral("--convert"));
    options.programFolder = programFolder();
    // --out is required. Short-circuiting stops at the first option that fails, so the later
    // takeValue calls may leave their words in args. Those words then fail the isEmpty test below.
    bool ok = options.bankSize != 0 && takeMemory(args, options.memoryBytes) &&
              takeValue(args, QStringLiteral("--out"), options.outDir) &&
              takeValue(args, QStringLiteral("--filter"), filter) &&
              takeValue(args, QStringLiteral("--template"), options.templateFile) &&
              takeValue(args, QStringLiteral("--notes"), notes) && !options.outDir.isEmpty();
    // chromatic sets the layout, while drums or no --notes keeps the default. Any other word
    // fails.
    if (notes == QLatin1String("chromatic"))
        options.notes = mpc::NoteLayout::Chromatic;
    else
        ok = ok && (notes.isEmpty() || notes == QLatin1String("drums"));
    QStringList names;
    // --mpc must be the first word left, and every word after it is a name. For example, "kit
    // --out K --mpc A B" leaves names A and B.
    if (ok && args.value(0) == QLatin1String("--mpc")) {
        names = args.mid(1);
        args.clear();
    }
    // Exactly one of --filter and --mpc must be given, and a name may not look like an option.
    ok = ok && args.isEmpty() && (filter.isEmpty() != names.isEmpty()) && !hasOptionLeft(names);
    if (!ok) {
        return cli::usageError(err, QStringLiteral("kit"));
    }
    return cli::runReportingErrors("kit", out, err, [&] {
        Catalogue catalogue;
        cli::openCatalogue(catalogue);
        StreamRunLog log(out);
        std::vector<KitRow> rows;
        if (!filter.isEmpty()) {
            // The filter is set on the sample table, and shownSampleRows then reads the rows it
            // shows.
            catalogue.SampleDbf.setFilter(filter);
            catalogue.SampleDbf.setFiltered(true);
            rows = shownSampleRows(catalogue);
        } else {
            rows = sampleRowsByMpc(catalogue, names, log);
        }
        // Names with no row. For example, three names that find two rows give 1.
        const int missing = names.isEmpty() ? 0 : int(names.size()) - int(rows.size());
        const int leftOut = buildKit(catalogue, rows, options, log);
        // Exit code 0 needs at least one row, no row left out by buildKit and every --mpc name
        // found.
        return leftOut + missing == 0 && !rows.empty() ? 0 : 1;
    });
}
