#pragma once

// The convert run and the update run of the "Sample -> MPC" page. Both walk the
// root folder depth first, in the order the file system lists its entries, and
// meet each file by its bare name (see namingrules.h).
//
// The handling of each file entry is a plan (fileplan.h), formed without a side
// effect, which the walk then carries out in walk order: it makes the folders,
// logs the lines, runs the tools and posts the rows the plan names.
//
// With more than one job, the outside tools of the next files of a folder run
// while the earlier ones are handled, each file's tools on a thread of their own,
// started from plans formed ahead (the folders those tools need are made when they
// start). All else (the catalogue, the log, every decision) stays on the calling
// thread and in walk order: at its turn a file's plan is formed again and carried
// out, taking the results of the tools started ahead only when they were asked to
// do just what that plan asks. So the log, the rows posted and the files written
// are those of a one-job run; when an error ends the run, nothing is logged or
// posted beyond what a one-job run shows (files converted ahead, and the folders
// made for them, may stay). Tools that touch the same file never run at once, and
// the later entry in walk order writes last.

#include <QString>

#include <functional>
#include <vector>

#include "import/fileplan.h"
#include "import/folderidentity.h"

class Catalogue;
class RunLog;
class RunProgress;

class SampleImport {
public:
    // programFolder ends in a separator; the tools lie in its "sox" and "wave" folders.
    SampleImport(Catalogue& catalogue, RunLog& log, QString programFolder);

    // Clears the log, sets the converter's option texts and TARGETPATH, and
    // converts the tree under rootDir. Texts are used as they stand: an empty
    // one is the working directory.
    void ConvertSampleButtonClick(const QString& rootDir, const QString& targetDir);
    // Clears the log, sets TARGETPATH and updates the rows and pictures of the
    // tree under rootDir from the files a convert run put into the target.
    void UpdateSampleButtonClick(const QString& rootDir, const QString& targetDir);

    // Walks one folder of the convert run and, depth first, its sub-folders. Each
    // folder ends with "Processing finished", also when an error ends the run.
    // Links to folders are followed, but never into a folder the walk is already
    // inside (a link back up the tree): such a sub-folder is passed over without a line.
    void FindFile(QString DIR);
    // The same walk for the update run, ending each folder with "Update finished".
    void updateFile(QString DIR);
    // Writes the target path into File, and the song's BPM into BPM, of the
    // visible sample whose title is ORIG less ".wav", and posts the row (the post
    // rule then runs). No such sample: nothing is written.
    void updateSampleDB(const QString& FILENAME, const QString& ORIG);

    // The handling of one file entry DIR + entry of each run, as a plan formed from
    // the catalogue and the run state (TARGETPATH, the option texts) with no side
    // effect. In the convert run, making the sample type folder is a step of its
    // own and a need of the converter's step. throws what getSampleType throws.
    FilePlan planConvert(const QString& DIR, const QString& entry) const;
    FilePlan planUpdate(const QString& DIR, const QString& entry) const;

    QString ReplaceFileNameToMPC(const QString& ORIG) const;
    QString getSampleType(const QString& ORIG);

    // Run state; kept after a run ends.
    QString TARGETPATH;
    // The converter's options before its input, between input and output, and after
    // its output, as words apart by spaces; both the arguments the converter gets and
    // its line in the log are made from them.
    QString SOXPRE;   // "--norm "
    QString SOXIN;    // " -b 16 "
    QString SOXPOST;  // " rate 44100"

    // Called with FILENAME for every file entry a walk meets (progress display).
    std::function<void(const QString&)> fileVisited;

    // When set, the runs count the files below the root first, tell it of every
    // file entry before handling it, and stop between two files once it is
    // cancelled: the files whose tools are under way are finished and their rows
    // posted, no other starts, every open folder logs its closing line and the log
    // ends with runStoppedLine(). Not owned.
    RunProgress* progress = nullptr;

    // How many files' tools may run at once; 1 runs each tool in turn as the
    // walk meets it. Default: the number of cores.
    void setJobs(int jobs);
    int jobs() const { return m_jobs; }
    static int defaultJobs();

    // How many tool runs of the last run exited with an error or crashed.
    int toolFailures() const { return m_toolFailures; }

private:
    struct PendingFile;
    class FolderWalk;

    bool isOpenFolder(const QString& path) const;
    // Runs a walk of the whole tree, and logs how far it got when it was stopped.
    void walkTree(const QString& rootDir, void (SampleImport::*walk)(QString DIR));
    void tellProgress(const QString& FILENAME);
    bool stopRequested() const;

    Catalogue& m_catalogue;
    RunLog& m_log;
    QString m_programFolder;
    int m_jobs;
    int m_toolFailures = 0;
    int m_filesDone = 0;
    int m_filesFound = 0;
    std::vector<FolderIdentity> m_openFolders;  // the folders whose walk is running, outermost first
};
