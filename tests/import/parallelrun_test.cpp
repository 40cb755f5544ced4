// Runs with several jobs show the user exactly what a one-job run shows: the same
// log, line for line, the same rows posted in the same order, the same files, the
// same failure lines, also when an error ends the run. Stand-in tools sleep
// differently per file, so that tools started later often end first.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

#include <functional>
#include <utility>

#include "import/importerror.h"
#include "runfixture.h"
#include "standin.h"

namespace {

// The converter copies its input and says so; the renderer writes the name of its
// input into the picture. Names with "slow" or "mid" sleep first; "Broken" fails.
void installSleepyTools(const QString& programFolder)
{
    installStandIn(programFolder + QStringLiteral("sox/sox"), "sleepy-converter");
    installStandIn(programFolder + QStringLiteral("wave/waveform"), "sleepy-renderer");
}

// Everything a run leaves that a user can see, with the fixture's own folders
// replaced by fixed names so that two fixtures compare.
struct Outcome {
    QStringList log;
    QStringList posts;   // Id and File of every sample post, in order
    QStringList files;   // every file under the target and wave/images, with its content
    QStringList rows;    // the sample table afterwards
    QString error;       // the message of the error that ended the run

    bool operator==(const Outcome&) const = default;
};

QString neutral(const RunFixture& f, QString text)
{
    // The log writes paths in the platform's separators, a listing with '/'.
    for (const QString& form : {f.P(), QDir::fromNativeSeparators(f.P())})
        text.replace(form, QStringLiteral("<prog>/"));
    for (const auto& [folder, name] : {std::pair{f.root(), "<root>"}, {f.target(), "<target>"}, {f.workDir(), "<work>"}})
        text.replace(folder, QLatin1String(name)).replace(QDir::toNativeSeparators(folder), QLatin1String(name));
    return text;
}

QStringList filesUnder(const RunFixture& f, const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files << neutral(f, path) + QStringLiteral(": ") + neutral(f, QString::fromUtf8(file.readAll()));
    }
    files.sort();
    return files;
}

// The tree: files in an order where a slow tool comes before quick ones; a failing
// converter; files left alone; two entries of one sample in one folder (one target);
// the same file name in two folders (one target, the later wins).
using Prepare = std::function<void(RunFixture&)>;

void makeTree(RunFixture& f)
{
    const char* files[] = {"slow one.wav", "Funky Break.wav", "mid two.wav", "notes.txt", "Broken.wav",
                           "_skip.wav",    "quick three.wav", "Loop.wav",    "Loop.wav.wav", "slow four.wav",
                           "Horn Stab.wav", "sub/Funky Break.wav", "sub/slow five.wav", "sub/deeper/mid six.wav",
                           "seven.wav",    "_Funky.wav"};
    for (const char* name : files)
        touchFile(f.R() + QString::fromLatin1(name), QByteArray("from ") + name);
}

Outcome runWith(int jobs, bool convert, const Prepare& setUp = {})
{
    RunFixture f;
    installSleepyTools(f.P());
    makeTree(f);
    if (setUp)
        setUp(f);
    Outcome outcome;
    Dataset& sample = f.db.catalogue.SampleDbf;
    const auto rule = sample.afterPost;
    sample.afterPost = [&](Dataset& d) {
        outcome.posts << d.asString(QStringLiteral("Id")) + QLatin1Char(' ') + neutral(f, d.asString(QStringLiteral("File")));
        rule(d);
    };
    f.import.setJobs(jobs);
    try {
        if (convert)
            f.import.ConvertSampleButtonClick(f.root(), f.target());
        else
            f.import.UpdateSampleButtonClick(f.root(), f.target());
    } catch (const std::exception& e) {
        outcome.error = neutral(f, QString::fromUtf8(e.what()));
    }
    sample.afterPost = rule;
    for (const QString& line : f.log.lines())
        outcome.log << neutral(f, line);
    outcome.files = filesUnder(f, f.target()) + filesUnder(f, f.workDir() + QStringLiteral("/wave/images"));
    sample.setFiltered(false);
    for (sample.first(); !sample.eof(); sample.next())
        outcome.rows << QStringList{sample.asString(QStringLiteral("Id")), sample.asString(QStringLiteral("MPC")),
                                    neutral(f, sample.asString(QStringLiteral("File"))),
                                    sample.asString(QStringLiteral("BPM"))}
                            .join(QLatin1Char('|'));
    return outcome;
}

void expectSame(const Outcome& one, const Outcome& many, const char* what)
{
    EXPECT_EQ(many.log, one.log) << what;
    EXPECT_EQ(many.posts, one.posts) << what;
    EXPECT_EQ(many.files, one.files) << what;
    EXPECT_EQ(many.rows, one.rows) << what;
    EXPECT_EQ(many.error, one.error) << what;
}

TEST(ParallelRun, ShowsWhatTheOneJobRunShows)
{
    for (const bool convert : {true, false}) {
        const Outcome one = runWith(1, convert);
        // The case must be able to show a fault: files processed, a failure logged.
        ASSERT_GE(one.posts.size(), 5);
        if (convert) {
            ASSERT_TRUE(one.log.join(QLatin1Char('\n')).contains(QStringLiteral("sox failed (exit code 2)")));
            // The later of the two entries with one target wins (the listing's order says which).
            const QString log = one.log.join(QLatin1Char('\n'));
            const QString sep = QDir::separator();
            const qsizetype top = log.indexOf(QStringLiteral("Processing <root>") + sep + QStringLiteral("Funky Break.wav"));
            const qsizetype sub = log.indexOf(QStringLiteral("Processing <root>") + sep + QStringLiteral("sub") + sep +
                                              QStringLiteral("Funky Break.wav"));
            ASSERT_TRUE(top >= 0 && sub >= 0) << log.toStdString() << "\n" << one.error.toStdString();
            const QString winner = sub > top ? QStringLiteral("sub/Funky Break.wav") : QStringLiteral("Funky Break.wav");
            EXPECT_TRUE(one.files.contains(QStringLiteral("<target>/Drumloop/DL00012.wav: from ") + winner))
                << one.files.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(one.files.contains(QStringLiteral("<target>/Drumloop/DL00014.wav: from Loop.wav.wav")) ||
                        one.files.contains(QStringLiteral("<target>/Drumloop/DL00014.wav: from Loop.wav")));
        }
        for (const int jobs : {2, 4})
            expectSame(one, runWith(jobs, convert), convert ? "convert" : "update");
    }
}

TEST(ParallelRun, ARunEndedByAnErrorShowsNoMoreThanTheOneJobRun)
{
    const struct {
        const char* what;
        Prepare setUp;
    } cases[] = {
        {"a sample whose type does not exist, mid-folder",
         [](RunFixture& f) {
             f.db.addSample(QStringLiteral("quick three"), 99, seeded::kInstrumentKick, 0);
         }},
        {"a renderer that cannot start",
         [](RunFixture& f) { QFile::remove(toolProgram(f.P() + QStringLiteral("wave/waveform"))); }},
    };
    for (const auto& c : cases) {
        for (const bool convert : {true, false}) {
            const Outcome one = runWith(1, convert, c.setUp);
            ASSERT_FALSE(one.error.isEmpty()) << c.what;
            const Outcome many = runWith(3, convert, c.setUp);
            EXPECT_EQ(many.log, one.log) << c.what;
            EXPECT_EQ(many.posts, one.posts) << c.what;
            EXPECT_EQ(many.rows, one.rows) << c.what;
            EXPECT_EQ(many.error, one.error) << c.what;
        }
    }
}

}  // namespace
