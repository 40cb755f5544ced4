#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "import/sampleimport.h"
#include "runlog/runlog.h"
#include "testcatalogue.h"
#include "toolfile.h"

// Creates a file (and its folders), empty unless given content.
void touchFile(const QString& path, const QByteArray& content = {});

// Stand-in tools: the converter copies its input to its output and the
// renderer writes an empty picture, both silently. An input whose name holds
// "Broken" makes the converter print "partial", complain on standard error and exit 2.
void installStandInTools(const QString& programFolder);

// A tool's program as the run log names it (native, ".exe" on Windows).
inline QString toolProgram(const QString& path)
{
    return native(toolFile(path));
}

// A catalogue in a temporary program folder with stand-in tools, a root and a
// target folder, and a working directory (holding wave/images) made current for
// the test's life. The catalogue holds:
//   song 0 "Funky Song", BPM 98
//   Id 12 "Funky Break"  sample type Drumloop, instrument Drumloop -> DL00012
//   Id 13 "Horn Stab"    no sample type                            -> SO00013
//   Id 14 "Loop"         Drumloop / Drumloop                       -> DL00014
//   Id 15 "_Funky"       Drumloop / Kick                           -> KI00015
class RunFixture {
public:
    RunFixture();
    ~RunFixture();

    QString root() const;    // no trailing separator
    QString target() const;  // no trailing separator
    QString workDir() const;
    // As a run logs and stores them: in the platform's separators, with a trailing one.
    QString R() const { return QDir::toNativeSeparators(root()) + QDir::separator(); }
    QString T() const { return QDir::toNativeSeparators(target()) + QDir::separator(); }
    QString P() const { return db.programFolder(); }
    QString soxLine(const QString& src, const QString& out) const;
    QString waveLine(const QString& out, const QString& tempName) const;

    QString sampleField(const QString& title, const QString& field) const;

    TestCatalogue db;
    StringListRunLog log;
    SampleImport import{db.catalogue, log, db.programFolder()};

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
};
