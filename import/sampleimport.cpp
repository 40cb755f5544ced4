#include "import/sampleimport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <variant>

#include "catalogue/catalogue.h"
#include "catalogue/programfolder.h"
#include "import/folderidentity.h"
#include "import/namingrules.h"
#include "import/toolpool.h"
#include "import/toolrunner.h"
#include "runlog/runlog.h"
#include "runlog/runprogress.h"

namespace {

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

// Makes the folder, one level only, unless one is there. A failure is not raised:
// it shows as a converter that cannot write its file.
void makeFolder(const QString& folder)
{
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        QDir().mkdir(folder);
}

// The option words of one of the converter's option texts.
std::vector<ToolArgument> optionWords(const QString& text)
{
    std::vector<ToolArgument> words;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.push_back(ToolArgument::option(word));
    return words;
}

// The sample type of the entry; the line getSampleType writes becomes a step of the plan.
QString plannedSampleType(const Catalogue& catalogue, FilePlan& plan, const QString& ORIG)
{
    StringListRunLog lines;
    const QString type = getSampleType(catalogue, lines, ORIG);
    for (const QString& line : lines.lines())
        plan.steps.emplace_back(std::in_place_type<fileplan::Log>, line);
    return type;
}

ToolCall toolCall(const fileplan::RunTool& tool)
{
    return {tool.program, toolArguments(tool.arguments)};
}

std::vector<ToolCall> toolCalls(const FilePlan& plan)
{
    std::vector<ToolCall> calls;
    for (const fileplan::RunTool& tool : plan.tools())
        calls.push_back(toolCall(tool));
    return calls;
}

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
    std::optional<FilePlan> plan;  // formed ahead
    std::vector<ToolCall> calls;   // the tools to start ahead: the plan's, none once it turned out otherwise
    QStringList paths;             // every file its tools read or write
    std::shared_ptr<ToolJob> job;
};

// Walks one folder's entries in listing order. With more than one job, the tools
// of the files ahead run while earlier files are being handled; every line, row
// and decision is still made here, in walk order, exactly as without them.
class SampleImport::FolderWalk {
public:
    using PlanFile = FilePlan (SampleImport::*)(const QString& DIR, const QString& entry) const;
    using WalkFolder = void (SampleImport::*)(QString DIR);

    FolderWalk(SampleImport& import, const QString& DIR, PlanFile planFile, WalkFolder walkFolder)
        : m_import(import),
          m_DIR(DIR),
          m_planFile(planFile),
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
            // Asked between two files: no entry is read and no tool started after
            // this, and of the files read ahead only those under way are finished.
            if (!m_stopping && m_import.stopRequested())
                m_stopping = true;
            fill();
            if (!m_window.empty()) {
                PendingFile& file = m_window.front();
                if (!m_stopping) {
                    // The user's click on Cancel is taken here, before the file starts.
                    m_import.tellProgress(m_DIR + file.entry);
                    m_stopping = m_import.stopRequested();
                }
                if (m_stopping && !underWay(file))
                    throw RunCancelled();
                commit(file);
                m_window.pop_front();
                ++m_import.m_filesDone;
            } else if (m_stopping) {
                throw RunCancelled();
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
    // Reads entries ahead, plans them and starts their tools while there is room.
    void fill()
    {
        if (m_stopping)
            return;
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
            if (file.plan)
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
            if (!file.plan)
                break;
            if (file.job || file.calls.empty())
                continue;
            const bool clash = std::any_of(m_window.begin(), m_window.begin() + qsizetype(i), [&](const PendingFile& f) {
                return f.job && !f.job->finished() &&
                       std::any_of(f.paths.begin(), f.paths.end(), [&](const QString& p) { return file.paths.contains(p); });
            });
            if (clash)
                break;
            for (const fileplan::RunTool& tool : file.plan->tools())
                for (const QString& folder : tool.folders)
                    makeFolder(folder);
            file.job = m_pool.start(file.calls);
        }
    }

    // Whether the file's tools have started ahead, or it needs none.
    static bool underWay(const PendingFile& file) { return file.job || (file.plan && file.calls.empty()); }

    // False when no plan could be formed (forming it at the entry's turn will then raise the error).
    bool plan(PendingFile& file)
    {
        try {
            file.plan = (m_import.*m_planFile)(m_DIR, file.entry);
        } catch (...) {
            return false;
        }
        file.calls = toolCalls(*file.plan);
        for (const fileplan::RunTool& tool : file.plan->tools())
            for (const QString& path : tool.files())
                file.paths << comparablePath(path);
        return true;
    }

    // Carries out the entry's plan, formed now, at its turn in walk order.
    void commit(PendingFile& file)
    {
        if (m_import.fileVisited)
            m_import.fileVisited(m_DIR + file.entry);
        const FilePlan plan = (m_import.*m_planFile)(m_DIR, file.entry);
        const std::vector<ToolCall> calls = toolCalls(plan);
        // The tools started ahead serve only when they were asked to do just this.
        const bool ahead = m_ahead && file.plan && !file.calls.empty() && file.calls == calls;
        if (!ahead)
            file.calls.clear();  // nor will they start now
        RunLog& log = m_import.m_log;
        std::size_t call = 0;
        for (const fileplan::Step& step : plan.steps) {
            if (const auto* line = std::get_if<fileplan::Log>(&step)) {
                log.appendLine(line->line);
            } else if (const auto* folder = std::get_if<fileplan::MakeFolder>(&step)) {
                makeFolder(folder->folder);
            } else if (const auto* row = std::get_if<fileplan::UpdateRow>(&step)) {
                m_import.updateSampleDB(row->FILENAME, row->ORIG);
            } else if (const auto* tool = std::get_if<fileplan::RunTool>(&step)) {
                log.appendLine(tool->commandLine());
                const ToolResult result = ahead ? resultAhead(file, call) : runNow(calls[call]);
                ++call;
                log.appendLine(result.standardOutput);
                if (result.failed()) {
                    log.appendLine(toolFailureLine(tool->program, result));
                    ++m_import.m_toolFailures;
                }
            }
        }
    }

    // The result of the file's call i from the tools started ahead.
    ToolResult resultAhead(PendingFile& file, std::size_t i)
    {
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

    // Not planned ahead, or planned otherwise than it turned out: nothing else may
    // run beside it, since its files were not known when later entries' tools started.
    ToolResult runNow(const ToolCall& call)
    {
        m_pool.waitForAll();
        return runTool(call.program, call.arguments);
    }

    SampleImport& m_import;
    const QString m_DIR;
    const PlanFile m_planFile;
    const WalkFolder m_walkFolder;
    const bool m_ahead;
    ToolPool m_pool;  // declared before the window: its jobs end after the window lets go of them
    std::deque<PendingFile> m_window;
    QDirIterator m_listing;
    std::optional<QString> m_folder;  // a sub-folder the listing met, walked once the window is done
    bool m_listingDone = false;
    bool m_stopping = false;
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
    walkTree(rootDir, &SampleImport::FindFile);
}

void SampleImport::UpdateSampleButtonClick(const QString& rootDir, const QString& targetDir)
{
    m_log.clear();
    m_toolFailures = 0;
    TARGETPATH = targetDir;
    walkTree(rootDir, &SampleImport::updateFile);
}

void SampleImport::walkTree(const QString& rootDir, void (SampleImport::*walk)(QString DIR))
{
    m_filesDone = 0;
    m_filesFound = 0;
    if (progress) {
        // Links are followed as the walk follows them; Qt's iterator enters no
        // folder twice through a link.
        QDirIterator files(rootDir.isEmpty() ? QStringLiteral(".") : rootDir,
                           QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (files.hasNext()) {
            files.next();
            ++m_filesFound;
        }
    }
    try {
        (this->*walk)(rootDir);
    } catch (const RunCancelled&) {
        m_log.appendLine(runStoppedLine(m_filesDone, std::max(m_filesFound, m_filesDone)));
    }
}

void SampleImport::tellProgress(const QString& FILENAME)
{
    if (progress)
        progress->step(m_filesDone, std::max(m_filesFound, m_filesDone + 1), FILENAME.toStdString());
}

bool SampleImport::stopRequested() const
{
    return progress && progress->cancelled();
}

void SampleImport::FindFile(QString DIR)
{
    // Folders as given (a folder dialog gives '/' on Windows too) are written in the
    // platform's separators, so that logged and stored paths are of one kind.
    DIR = withTrailingSeparator(QDir::toNativeSeparators(DIR));
    TARGETPATH = withTrailingSeparator(QDir::toNativeSeparators(TARGETPATH));
    walkFolder(m_log, QStringLiteral("Processing finished"), [&] {
        const OpenFolder open(m_openFolders, DIR);
        FolderWalk(*this, DIR, &SampleImport::planConvert, &SampleImport::FindFile).run();
    });
}

FilePlan SampleImport::planConvert(const QString& DIR, const QString& entry) const
{
    using namespace fileplan;
    FilePlan plan;
    const QString FILENAME = DIR + entry;
    const QString TEMPNAME = ReplaceFileNameToMPC(entry);
    const QString typeFolder = TARGETPATH + plannedSampleType(m_catalogue, plan, entry);
    if (!typeFolder.isEmpty())
        plan.steps.push_back(MakeFolder{typeFolder});
    const QString OUTFILENAME = withTrailingSeparator(typeFolder) + TEMPNAME;

    if (!passesExtensionTest(FILENAME))
        return plan;
    if (TEMPNAME.startsWith(QLatin1Char('_'))) {
        plan.steps.push_back(Log{QStringLiteral("Not Processing ") + FILENAME});
        return plan;
    }
    plan.steps.push_back(Log{QStringLiteral("Processing ") + FILENAME + QStringLiteral(" -> ") + OUTFILENAME});
    plan.steps.push_back(UpdateRow{OUTFILENAME, entry});

    std::vector<ToolArgument> convert = optionWords(SOXPRE);
    convert.push_back(ToolArgument::file(FILENAME));
    std::ranges::move(optionWords(SOXIN), std::back_inserter(convert));
    convert.push_back(ToolArgument::file(OUTFILENAME));
    std::ranges::move(optionWords(SOXPOST), std::back_inserter(convert));
    plan.steps.push_back(RunTool{soxProgram(m_programFolder), std::move(convert),
                                 typeFolder.isEmpty() ? QStringList() : QStringList{typeFolder}});

    plan.steps.push_back(RunTool{waveformProgram(m_programFolder),
                                 {ToolArgument::file(OUTFILENAME), ToolArgument::file(picturePath(TEMPNAME))},
                                 {}});
    return plan;
}

void SampleImport::updateFile(QString DIR)
{
    DIR = withTrailingSeparator(QDir::toNativeSeparators(DIR));
    TARGETPATH = withTrailingSeparator(QDir::toNativeSeparators(TARGETPATH));
    walkFolder(m_log, QStringLiteral("Update finished"), [&] {
        const OpenFolder open(m_openFolders, DIR);
        FolderWalk(*this, DIR, &SampleImport::planUpdate, &SampleImport::updateFile).run();
    });
}

FilePlan SampleImport::planUpdate(const QString& DIR, const QString& entry) const
{
    using namespace fileplan;
    FilePlan plan;
    const QString FILENAME = DIR + entry;
    const QString TEMPNAME = ReplaceFileNameToMPC(entry);
    const QString SAMPLETYPE = plannedSampleType(m_catalogue, plan, entry);
    const QString OUTFILENAME = withTrailingSeparator(TARGETPATH + SAMPLETYPE) + TEMPNAME;

    if (!passesExtensionTest(FILENAME))
        return plan;
    if (SAMPLETYPE.isEmpty()) {
        plan.steps.push_back(Log{QStringLiteral("Not Updating ") + FILENAME});
        return plan;
    }
    plan.steps.push_back(Log{QStringLiteral("Updating ") + FILENAME + QStringLiteral(" -> ") + OUTFILENAME});
    plan.steps.push_back(UpdateRow{OUTFILENAME, entry});
    plan.steps.push_back(RunTool{waveformProgram(m_programFolder),
                                 {ToolArgument::file(OUTFILENAME), ToolArgument::file(picturePath(TEMPNAME))},
                                 {}});
    return plan;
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
