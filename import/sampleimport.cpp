#include "import/sampleimport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <deque>
#include <optional>

#include "catalogue/catalogue.h"
#include "catalogue/programfolder.h"
#include "import/folderidentity.h"
#include "import/namingrules.h"
#include "import/toolpool.h"
#include "import/toolrunner.h"
#include "runlog/runlog.h"

// What the handling of one file entry does, in the order it does it. The same
// description of a file's handling runs twice when tools run ahead: once to plan
// (what the tools will be asked to do, with no line logged and no row written),
// and once in walk order to do it.
class SampleImport::FileSteps {
public:
    virtual ~FileSteps() = default;
    virtual void visited(const QString& FILENAME) = 0;
    virtual QString sampleType(const QString& ORIG) = 0;
    virtual void log(const QString& line) = 0;
    virtual void updateRow(const QString& FILENAME, const QString& ORIG) = 0;
    virtual void tool(const QString& program, const QStringList& arguments) = 0;
};

namespace {

class DiscardingRunLog final : public RunLog {
public:
    void appendLine(const QString&) override {}
    void clear() override {}
};

// Runs a folder's walk and appends its closing line when the walk ends, also
// when an error ends it: open folders then close innermost first.
template <typename Walk>
void walkFolder(RunLog& log, const QString& closingLine, Walk walk)
{
    try {
        walk();
    } catch (...) {
        log.appendLine(closingLine);
        throw;
    }
    log.appendLine(closingLine);
}

bool passesExtensionTest(const QString& FILENAME)
{
    return FILENAME.contains(QStringLiteral(".wav")) || FILENAME.contains(QStringLiteral(".WAV"));
}

// Keeps a folder on the list of folders the walk is inside for as long as its walk runs.
class OpenFolder {
public:
    OpenFolder(std::vector<FolderIdentity>& open, const QString& DIR) : m_open(open)
    {
        if (const auto identity = FolderIdentity::of(DIR)) {
            m_open.push_back(*identity);
            m_pushed = true;
        }
    }
    ~OpenFolder()
    {
        if (m_pushed)
            m_open.pop_back();
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

private:
    std::vector<FolderIdentity>& m_open;
    bool m_pushed = false;
};

// A path as the tools will meet it, for telling whether two files' tools touch the same file.
QString comparablePath(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    return absolute.toLower();
#else
    return absolute;
#endif
}

}  // namespace

// A file entry between the listing and its lines in the log.
struct SampleImport::PendingFile {
    QString entry;
    bool planned = false;
    std::vector<ToolCall> calls;
    QStringList paths;  // every file its tools read or write
    std::shared_ptr<ToolJob> job;
};

// Walks one folder's entries in listing order. With more than one job, the tools
// of the files ahead run while earlier files are being handled; every line, row
// and decision is still made here, in walk order, exactly as without them.
class SampleImport::FolderWalk {
public:
    using HandleFile = void (SampleImport::*)(const QString& DIR, const QString& entry, FileSteps& steps);
    using WalkFolder = void (SampleImport::*)(QString DIR);

    FolderWalk(SampleImport& import, const QString& DIR, HandleFile handleFile, WalkFolder walkFolder)
        : m_import(import),
          m_DIR(DIR),
          m_handleFile(handleFile),
          m_walkFolder(walkFolder),
          m_ahead(import.m_jobs > 1),
          m_pool(import.m_jobs),
          m_listing(DIR.isEmpty() ? QStringLiteral(".") : DIR,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
    {
    }

    void run()
    {
        for (;;) {
            fill();
            if (!m_window.empty()) {
                commit(m_window.front());
                m_window.pop_front();
            } else if (m_folder) {
                // Sub-folders are walked where the listing meets them, after every
                // file before them is done.
                const QString path = m_DIR + *std::exchange(m_folder, std::nullopt);
                if (!m_import.isOpenFolder(path))
                    (m_import.*m_walkFolder)(path);
            } else if (m_listingDone) {
                return;
            }
        }
    }

private:
    // Forms the plan of a file entry: its tool calls, with nothing logged or written.
    class PlanSteps final : public FileSteps {
    public:
        PlanSteps(const Catalogue& catalogue) : m_catalogue(catalogue) {}
        void visited(const QString&) override {}
        QString sampleType(const QString& ORIG) override { return ::getSampleType(m_catalogue, m_discard, ORIG); }
        void log(const QString&) override {}
        void updateRow(const QString&, const QString&) override {}
        void tool(const QString& program, const QStringList& arguments) override { calls.push_back({program, arguments}); }

        std::vector<ToolCall> calls;

    private:
        const Catalogue& m_catalogue;
        DiscardingRunLog m_discard;
    };

    // Reads entries ahead, plans them and starts their tools while there is room.
    void fill()
    {
        const std::size_t limit = m_ahead ? std::size_t(2 * m_pool.jobs()) : 1;
        while (!m_folder && !m_listingDone && m_window.size() < limit) {
            if (!m_listing.hasNext()) {
                m_listingDone = true;
                break;
            }
            m_listing.next();
            if (m_listing.fileInfo().isDir())
                m_folder = m_listing.fileName();
            else
                m_window.emplace_back().entry = m_listing.fileName();
        }
        if (!m_ahead)
            return;
        // Plan in walk order, up to the first entry whose plan could change before
        // its turn: one whose sample an earlier file's row update may still change.
        for (std::size_t i = 0; i < m_window.size(); ++i) {
            PendingFile& file = m_window[i];
            if (file.planned)
                continue;
            const QString base = sampleBaseName(file.entry);
            const bool sameSampleEarlier = std::any_of(m_window.begin(), m_window.begin() + qsizetype(i), [&](const PendingFile& f) {
                return sampleBaseName(f.entry) == base;
            });
            if (sameSampleEarlier || !plan(file))
                break;
        }
        // Start in walk order, never beside an unfinished earlier job that touches
        // one of the same files, so the later entry writes last.
        for (std::size_t i = 0; i < m_window.size() && m_pool.running() < m_pool.jobs(); ++i) {
            PendingFile& file = m_window[i];
            if (!file.planned)
                break;
            if (file.job || file.calls.empty())
                continue;
            const bool clash = std::any_of(m_window.begin(), m_window.begin() + qsizetype(i), [&](const PendingFile& f) {
                return f.job && !f.job->finished() &&
                       std::any_of(f.paths.begin(), f.paths.end(), [&](const QString& p) { return file.paths.contains(p); });
            });
            if (clash)
                break;
            file.job = m_pool.start(file.calls);
        }
    }

    // False when no plan could be formed (the handling itself will then raise the error).
    bool plan(PendingFile& file)
    {
        PlanSteps steps(m_import.m_catalogue);
        try {
            (m_import.*m_handleFile)(m_DIR, file.entry, steps);
        } catch (...) {
            return false;
        }
        file.calls = std::move(steps.calls);
        // File arguments hold a separator always (toolFileArgument), options never.
        for (const ToolCall& call : file.calls)
            for (const QString& argument : call.arguments)
                if (argument.contains(QDir::separator()) || argument.contains(QLatin1Char('/')))
                    file.paths << comparablePath(argument);
        file.planned = true;
        return true;
    }

    class CommitSteps final : public FileSteps {
    public:
        CommitSteps(FolderWalk& walk, PendingFile& file) : m_walk(walk), m_file(file), m_import(walk.m_import) {}
        void visited(const QString& FILENAME) override
        {
            if (m_import.fileVisited)
                m_import.fileVisited(FILENAME);
        }
        QString sampleType(const QString& ORIG) override { return m_import.getSampleType(ORIG); }
        void log(const QString& line) override { m_import.m_log.appendLine(line); }
        void updateRow(const QString& FILENAME, const QString& ORIG) override { m_import.updateSampleDB(FILENAME, ORIG); }
        void tool(const QString& program, const QStringList& arguments) override
        {
            const ToolResult result = m_walk.resultOf(m_file, m_call++, {program, arguments});
            m_import.m_log.appendLine(result.standardOutput);
            if (result.failed()) {
                m_import.m_log.appendLine(toolFailureLine(program, result));
                ++m_import.m_toolFailures;
            }
        }

    private:
        FolderWalk& m_walk;
        PendingFile& m_file;
        SampleImport& m_import;
        std::size_t m_call = 0;
    };

    void commit(PendingFile& file)
    {
        CommitSteps steps(*this, file);
        (m_import.*m_handleFile)(m_DIR, file.entry, steps);
    }

    // The result of the file's call i, from the tools started ahead when they were
    // asked to do just this, else from a run now.
    ToolResult resultOf(PendingFile& file, std::size_t i, const ToolCall& call)
    {
        if (m_ahead && file.planned && i < file.calls.size() && file.calls[i] == call) {
            while (!file.job) {  // not started yet: it is the first in line now
                fill();
                if (!file.job)
                    m_pool.waitForProgress();
            }
            while (!file.job->callDone(i)) {
                m_pool.waitForProgress();
                fill();
            }
            return file.job->result(i);
        }
        // Not planned, or planned otherwise than it turned out: nothing else may
        // run beside it, since its files were not known.
        file.calls.clear();
        m_pool.waitForAll();
        return runTool(call.program, call.arguments);
    }

    SampleImport& m_import;
    const QString m_DIR;
    const HandleFile m_handleFile;
    const WalkFolder m_walkFolder;
    const bool m_ahead;
    ToolPool m_pool;  // declared before the window: its jobs end after the window lets go of them
    std::deque<PendingFile> m_window;
    QDirIterator m_listing;
    std::optional<QString> m_folder;  // a sub-folder the listing met, walked once the window is done
    bool m_listingDone = false;
};

int SampleImport::defaultJobs()
{
    return std::max(1, QThread::idealThreadCount());
}

SampleImport::SampleImport(Catalogue& catalogue, RunLog& log, QString programFolder)
    : m_catalogue(catalogue), m_log(log), m_programFolder(std::move(programFolder)), m_jobs(defaultJobs())
{
}

void SampleImport::setJobs(int jobs)
{
    m_jobs = std::max(1, jobs);
}

QString SampleImport::ReplaceFileNameToMPC(const QString& ORIG) const
{
    return ::ReplaceFileNameToMPC(m_catalogue, ORIG);
}

QString SampleImport::getSampleType(const QString& ORIG)
{
    return ::getSampleType(m_catalogue, m_log, ORIG);
}

void SampleImport::ConvertSampleButtonClick(const QString& rootDir, const QString& targetDir)
{
    m_log.clear();
    m_toolFailures = 0;
    SOXPRE = QStringLiteral("--norm ");
    SOXIN = QStringLiteral(" -b 16 ");
    SOXPOST = QStringLiteral(" rate 44100");
    TARGETPATH = targetDir;
    FindFile(rootDir);
}

void SampleImport::UpdateSampleButtonClick(const QString& rootDir, const QString& targetDir)
{
    m_log.clear();
    m_toolFailures = 0;
    TARGETPATH = targetDir;
    updateFile(rootDir);
}

void SampleImport::FindFile(QString DIR)
{
    DIR = withTrailingSeparator(DIR);
    TARGETPATH = withTrailingSeparator(TARGETPATH);
    walkFolder(m_log, QStringLiteral("Processing finished"), [&] {
        const OpenFolder open(m_openFolders, DIR);
        FolderWalk(*this, DIR, &SampleImport::convertFile, &SampleImport::FindFile).run();
    });
}

void SampleImport::convertFile(const QString& DIR, const QString& entry, FileSteps& steps)
{
    const QString ROOTSOX = soxFolder(m_programFolder);
    const QString ROOTWAVE = waveFolder(m_programFolder);
    const QString FILENAME = DIR + entry;
    steps.visited(FILENAME);
    const QString TEMPNAME = ReplaceFileNameToMPC(entry);
    QString OUTFILENAME = TARGETPATH + steps.sampleType(entry);
    // One level only; a folder that cannot be made shows later as a converter
    // that cannot write its file. Made when planned too: the converter may start then.
    if (!OUTFILENAME.isEmpty() && !QFileInfo(OUTFILENAME).isDir())
        QDir().mkdir(OUTFILENAME);
    OUTFILENAME = withTrailingSeparator(OUTFILENAME) + TEMPNAME;

    if (!passesExtensionTest(FILENAME))
        return;
    if (TEMPNAME.startsWith(QLatin1Char('_'))) {
        steps.log(QStringLiteral("Not Processing ") + FILENAME);
        return;
    }
    steps.log(QStringLiteral("Processing ") + FILENAME + QStringLiteral(" -> ") + OUTFILENAME);
    steps.updateRow(OUTFILENAME, entry);

    steps.log(ROOTSOX + toolFileName(QStringLiteral("sox")) + QLatin1Char(' ') + SOXPRE + FILENAME + SOXIN +
              OUTFILENAME + SOXPOST);
    steps.tool(soxProgram(m_programFolder),
               {QStringLiteral("--norm"), toolFileArgument(FILENAME), QStringLiteral("-b"), QStringLiteral("16"),
                toolFileArgument(OUTFILENAME), QStringLiteral("rate"), QStringLiteral("44100")});

    const QString picture = picturePath(TEMPNAME);
    steps.log(ROOTWAVE + toolFileName(QStringLiteral("waveform")) + QLatin1Char(' ') + OUTFILENAME +
              QLatin1Char(' ') + picture);
    steps.tool(waveformProgram(m_programFolder), {toolFileArgument(OUTFILENAME), toolFileArgument(picture)});
}

void SampleImport::updateFile(QString DIR)
{
    DIR = withTrailingSeparator(DIR);
    TARGETPATH = withTrailingSeparator(TARGETPATH);
    walkFolder(m_log, QStringLiteral("Update finished"), [&] {
        const OpenFolder open(m_openFolders, DIR);
        FolderWalk(*this, DIR, &SampleImport::updateOneFile, &SampleImport::updateFile).run();
    });
}

void SampleImport::updateOneFile(const QString& DIR, const QString& entry, FileSteps& steps)
{
    const QString ROOTDIR = waveFolder(m_programFolder);
    const QString FILENAME = DIR + entry;
    steps.visited(FILENAME);
    const QString TEMPNAME = ReplaceFileNameToMPC(entry);
    const QString SAMPLETYPE = steps.sampleType(entry);
    const QString OUTFILENAME = withTrailingSeparator(TARGETPATH + SAMPLETYPE) + TEMPNAME;

    if (!passesExtensionTest(FILENAME))
        return;
    if (SAMPLETYPE.isEmpty()) {
        steps.log(QStringLiteral("Not Updating ") + FILENAME);
        return;
    }
    steps.log(QStringLiteral("Updating ") + FILENAME + QStringLiteral(" -> ") + OUTFILENAME);
    steps.updateRow(OUTFILENAME, entry);

    const QString picture = picturePath(TEMPNAME);
    steps.log(ROOTDIR + toolFileName(QStringLiteral("waveform")) + QLatin1Char(' ') + OUTFILENAME + QLatin1Char(' ') +
              picture);
    steps.tool(waveformProgram(m_programFolder), {toolFileArgument(OUTFILENAME), toolFileArgument(picture)});
}

bool SampleImport::isOpenFolder(const QString& path) const
{
    const auto identity = FolderIdentity::of(path);
    return identity && std::find(m_openFolders.begin(), m_openFolders.end(), *identity) != m_openFolders.end();
}

void SampleImport::updateSampleDB(const QString& FILENAME, const QString& ORIG)
{
    Dataset& sample = m_catalogue.SampleDbf;
    Dataset& song = m_catalogue.SongDbf;
    if (!sample.locate(QStringLiteral("SampleTitle"), sampleBaseName(ORIG)))
        return;
    // A sample whose song does not exist keeps its BPM: the song table's current
    // row belongs to another song.
    const bool songFound = song.locate(QStringLiteral("Id"), sample.asInteger(QStringLiteral("SongID")));
    sample.edit();
    sample.setAsString(QStringLiteral("File"), FILENAME);
    if (songFound)
        sample.setAsString(QStringLiteral("BPM"), song.asString(QStringLiteral("BPM")));
    sample.post();
}
