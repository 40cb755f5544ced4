#include "import/sampleimport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

#include "catalogue/catalogue.h"
#include "catalogue/programfolder.h"
#include "import/folderidentity.h"
#include "import/namingrules.h"
#include "import/runlog.h"
#include "import/toolrunner.h"

namespace {

// Entries one by one in the order the file system returns them; sub-folders are
// walked at once by the caller, before the next entry is read.
template <typename HandleFile, typename HandleFolder>
void listFolder(const QString& DIR, HandleFile handleFile, HandleFolder handleFolder)
{
    QDirIterator it(DIR.isEmpty() ? QStringLiteral(".") : DIR,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isDir())
            handleFolder(it.fileName());
        else
            handleFile(it.fileName());
    }
}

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

// The tool's output as one entry and, when it failed, a line that says so.
// Returns whether it failed.
bool runLoggedTool(RunLog& log, const QString& program, const QStringList& arguments)
{
    const ToolResult result = runTool(program, arguments);
    log.appendLine(result.standardOutput);
    if (result.failed())
        log.appendLine(toolFailureLine(program, result));
    return result.failed();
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

}  // namespace

QString withTrailingSeparator(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        return path;
    return path + nativeSeparator();
}

SampleImport::SampleImport(Catalogue& catalogue, RunLog& log, QString programFolder)
    : m_catalogue(catalogue), m_log(log), m_programFolder(std::move(programFolder))
{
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
    const QString ROOTSOX = soxFolder(m_programFolder);
    const QString ROOTWAVE = waveFolder(m_programFolder);
    DIR = withTrailingSeparator(DIR);
    TARGETPATH = withTrailingSeparator(TARGETPATH);

    const auto convertFile = [&](const QString& entry) {
        const QString FILENAME = DIR + entry;
        if (fileVisited)
            fileVisited(FILENAME);
        const QString TEMPNAME = ReplaceFileNameToMPC(entry);
        QString OUTFILENAME = TARGETPATH + getSampleType(entry);
        // One level only; a folder that cannot be made shows later as a
        // converter that cannot write its file.
        if (!OUTFILENAME.isEmpty() && !QFileInfo(OUTFILENAME).isDir())
            QDir().mkdir(OUTFILENAME);
        OUTFILENAME = withTrailingSeparator(OUTFILENAME) + TEMPNAME;

        if (!passesExtensionTest(FILENAME))
            return;
        if (TEMPNAME.startsWith(QLatin1Char('_'))) {
            m_log.appendLine(QStringLiteral("Not Processing ") + FILENAME);
            return;
        }
        m_log.appendLine(QStringLiteral("Processing ") + FILENAME + QStringLiteral(" -> ") + OUTFILENAME);
        updateSampleDB(OUTFILENAME, entry);

        const QString sox = soxProgram(m_programFolder);
        m_log.appendLine(ROOTSOX + toolFileName(QStringLiteral("sox")) + QLatin1Char(' ') + SOXPRE + FILENAME +
                         SOXIN + OUTFILENAME + SOXPOST);
        m_toolFailures += runLoggedTool(m_log, sox,
                      {QStringLiteral("--norm"), toolFileArgument(FILENAME), QStringLiteral("-b"), QStringLiteral("16"),
                       toolFileArgument(OUTFILENAME),
                       QStringLiteral("rate"), QStringLiteral("44100")});

        const QString picture = picturePath(TEMPNAME);
        m_log.appendLine(ROOTWAVE + toolFileName(QStringLiteral("waveform")) + QLatin1Char(' ') + OUTFILENAME +
                         QLatin1Char(' ') + picture);
        m_toolFailures += runLoggedTool(m_log, waveformProgram(m_programFolder), {toolFileArgument(OUTFILENAME), toolFileArgument(picture)});
    };

    walkFolder(m_log, QStringLiteral("Processing finished"), [&] {
        const OpenFolder open(m_openFolders, DIR);
        listFolder(DIR, convertFile, [&](const QString& folder) {
            if (!isOpenFolder(DIR + folder))
                FindFile(DIR + folder);
        });
    });
}

void SampleImport::updateFile(QString DIR)
{
    const QString ROOTDIR = waveFolder(m_programFolder);
    DIR = withTrailingSeparator(DIR);
    TARGETPATH = withTrailingSeparator(TARGETPATH);

    const auto updateOneFile = [&](const QString& entry) {
        const QString FILENAME = DIR + entry;
        if (fileVisited)
            fileVisited(FILENAME);
        const QString TEMPNAME = ReplaceFileNameToMPC(entry);
        const QString SAMPLETYPE = getSampleType(entry);
        const QString OUTFILENAME = withTrailingSeparator(TARGETPATH + SAMPLETYPE) + TEMPNAME;

        if (!passesExtensionTest(FILENAME))
            return;
        if (SAMPLETYPE.isEmpty()) {
            m_log.appendLine(QStringLiteral("Not Updating ") + FILENAME);
            return;
        }
        m_log.appendLine(QStringLiteral("Updating ") + FILENAME + QStringLiteral(" -> ") + OUTFILENAME);
        updateSampleDB(OUTFILENAME, entry);

        const QString picture = picturePath(TEMPNAME);
        m_log.appendLine(ROOTDIR + toolFileName(QStringLiteral("waveform")) + QLatin1Char(' ') + OUTFILENAME +
                         QLatin1Char(' ') + picture);
        m_toolFailures += runLoggedTool(m_log, waveformProgram(m_programFolder), {toolFileArgument(OUTFILENAME), toolFileArgument(picture)});
    };

    walkFolder(m_log, QStringLiteral("Update finished"), [&] {
        const OpenFolder open(m_openFolders, DIR);
        listFolder(DIR, updateOneFile, [&](const QString& folder) {
            if (!isOpenFolder(DIR + folder))
                updateFile(DIR + folder);
        });
    });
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
