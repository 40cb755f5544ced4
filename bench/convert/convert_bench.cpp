// Drives the convert run for run.sh.
//   convert_bench prepare DATA_DIR ROOT TARGET JOBS_FILE
//     creates a new catalogue in DATA_DIR with one sample per distinct WAV name
//     under ROOT, and writes the converter and renderer jobs a plain loop would
//     run for the same tree (source, target path, picture path; tab-separated).
//   convert_bench run PROGRAM_FOLDER DATA_DIR ROOT TARGET LOG_FILE [JOBS]
//     opens that catalogue, binds the post rules, runs the convert run with the
//     tools of PROGRAM_FOLDER on JOBS jobs (default: one per core) and writes its log.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <exception>

#include "browse/postrules.h"
#include "catalogue/catalogue.h"
#include "catalogue/programfolder.h"
#include "catalogue/tablecreation.h"
#include "import/namingrules.h"
#include "import/sampleimport.h"
#include "import/toolrunner.h"
#include "runlog/runlog.h"

namespace {

// A run log that drops every line; prepare needs one for getSampleType but uses none of its
// output.
class DiscardingRunLog final : public RunLog {
public:
    void appendLine(const QString&) override {}
    void clear() override {}
};

// Every *.wav below root, subfolders included, in the iterator's order rather than sorted.
QStringList wavFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void prepare(const QString& data, const QString& root, const QString& target, const QString& jobsFile)
{
    QDir().mkpath(data);
    // Creates the six tables in data before the catalogue is opened on that folder.
    for (auto create : {createDiskTypeDB, createDiskDB, createSongDB, createInstrumentTypeDB, createSampleTypeDB,
                        createSampleDB})
        create(data);
    Catalogue catalogue;
    catalogue.setDataDirectory(data);
    catalogue.openAll();
    PostRules rules(catalogue);
    rules.bind();

    // The song below points at DiskID 0 and every sample at SongID 0, so these two records are
    // posted first.
    catalogue.DiskDbf.append();
    catalogue.DiskDbf.setAsString(QStringLiteral("DiskTitle"), QStringLiteral("Hydrogen drum kits"));
    catalogue.DiskDbf.post();
    catalogue.SongDbf.append();
    catalogue.SongDbf.setAsString(QStringLiteral("SongTitle"), QStringLiteral("Kit"));
    catalogue.SongDbf.setAsString(QStringLiteral("BPM"), QStringLiteral("120"));
    catalogue.SongDbf.setAsInteger(QStringLiteral("DiskID"), 0);
    catalogue.SongDbf.post();

    const QStringList files = wavFiles(root);
    QSet<QString> titles;
    int n = 0;
    // Files sharing a base name give one sample: the first in iterator order adds it, and the rest
    // are skipped.
    for (const QString& path : files) {
        const QString title = sampleBaseName(QFileInfo(path).fileName());
        if (titles.contains(title))
            continue;
        titles.insert(title);
        Dataset& sample = catalogue.SampleDbf;
        sample.append();
        sample.setAsString(QStringLiteral("SampleTitle"), title);
        // n cycles the ids: the ninth sample, with n = 8, gets SampleTypeID 1 and InstrumentTypeID
        // 9.
        sample.setAsInteger(QStringLiteral("SampleTypeID"), 1 + n % 8);  // every type but "Song"
        sample.setAsInteger(QStringLiteral("InstrumentTypeID"), 1 + n % 16);
        sample.setAsInteger(QStringLiteral("SongID"), 0);
        sample.post();
        ++n;
    }

    QFile jobs(jobsFile);
    if (!jobs.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + jobsFile.toStdString());
    QTextStream out(&jobs);
    DiscardingRunLog log;
    // Unlike the samples, the jobs cover every WAV, repeated names included. Each one is written
    // as a tab-separated line of source, target path and picture path.
    for (const QString& path : files) {
        const QString entry = QFileInfo(path).fileName();
        const QString tempName = ReplaceFileNameToMPC(catalogue, entry);
        // The target folder is target, then the sample type, each ending in a separator.
        const QString folder = withTrailingSeparator(withTrailingSeparator(target) + getSampleType(catalogue, log, entry));
        out << path << '\t' << folder + tempName << '\t' << picturePath(tempName) << '\n';
    }
    // files.size() is cast so that it matches the %lld format on every build.
    fprintf(stderr, "prepared %d samples for %lld files\n", n, static_cast<long long>(files.size()));
}

void run(const QString& programFolder, const QString& data, const QString& root, const QString& target,
         const QString& logFile, int jobs)
{
    // run opens a catalogue that prepare has already made; it creates no tables.
    Catalogue catalogue;
    catalogue.setDataDirectory(data);
    catalogue.openAll();
    PostRules rules(catalogue);
    rules.bind();
    StringListRunLog log;
    SampleImport import(catalogue, log, withTrailingSeparator(programFolder));
    // A count of 0 or less keeps SampleImport's own default.
    if (jobs > 0)
        import.setJobs(jobs);
    import.ConvertSampleButtonClick(root, target);

    QFile file(logFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + logFile.toStdString());
    // The log is written as UTF-8 lines, each ending in a newline.
    file.write(log.lines().join(QLatin1Char('\n')).toUtf8() + '\n');
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        // args includes the program name, so prepare with its four paths makes six.
        if (args.size() == 6 && args[1] == QLatin1String("prepare")) {
            prepare(args[2], args[3], args[4], args[5]);
            return 0;
        }
        if ((args.size() == 7 || args.size() == 8) && args[1] == QLatin1String("run")) {
            // A JOBS that is not a number reads as 0, which keeps the default.
            run(args[2], args[3], args[4], args[5], args[6], args.size() == 8 ? args[7].toInt() : 0);
            return 0;
        }
    } catch (const std::exception& e) {
        // Errors from prepare or run, such as a file that cannot be written, end with exit 1.
        fprintf(stderr, "convert_bench: %s\n", e.what());
        return 1;
    }
    // Any other argument list prints the usage and exits 2.
    fprintf(stderr,
            "usage: convert_bench prepare DATA_DIR ROOT TARGET JOBS_FILE\n"
            "       convert_bench run PROGRAM_FOLDER DATA_DIR ROOT TARGET LOG_FILE [JOBS]\n");
    return 2;
}
