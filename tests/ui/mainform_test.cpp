/*
 * Tests the main window's start-up against a program folder built in a temporary directory:
 * reading settings from the working directory, creating missing tables, opening them, writing the
 * backup archive and saving settings on close. Startup::SetUp lays out the folders and makes the
 * working directory current; each test then prepares tables or obstacles and calls start(), which
 * builds a TMainForm whose FakeDialogs write into a shared DialogLog. The log outlives the form,
 * so a test can check what was asked after the window is closed or gone. libzip helpers read the
 * archive back, and further tests cover the error-report text, the real abort and the window's
 * layout.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include "backup/backuparchive.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "catalogue/tablecreation.h"
#include "tests/ui/testprogramfolder.h"
#include "ui/errorreport.h"
#include "ui/mainform.h"
#include "ui/mpckitspage.h"
#include "ui_mainform.h"

namespace {

// The folder of an archive entry: the path without its root (or drive).
QString entryFolder(const QString& folder)
{
    // Cleans the path, drops everything up to and including its first slash and appends a slash.
    // For example, "/tmp/x/MPC/data" gives "tmp/x/MPC/data/", and "C:/tmp/data" gives "tmp/data/";
    // a path with no slash is kept whole, because indexOf returns -1 and mid(0) is the entire
    // string.
    const QString clean = QDir::cleanPath(folder);
    return clean.mid(clean.indexOf(QLatin1Char('/')) + 1) + QLatin1Char('/');
}

const QString kInitializedMessage = QStringLiteral("Database initialized ... start application again");
// This begins with the full stop that errorReportText adds, so an endsWith check also proves the
// stop was added. The ErrorReport test drops that stop with mid(1) because its expected texts
// already end in one.
const QString kReportEnd =
    QStringLiteral(".\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");

// What the window asked of the user; the test keeps it after the window is gone.
struct DialogLog {
    // Every text passed to showMessage, in call order.
    QStringList messages;
    QStringList errorReports;
    // Counts abortProgram calls; the fake never ends the process.
    int aborts = 0;
    // Returned from every showErrorReport call; start() copies it from the fixture's m_choice.
    UserDialogs::ErrorChoice choice = UserDialogs::ErrorChoice::Ok;
};

// Records messages and error reports instead of showing them. Choosing a folder yields an empty
// string, as if no folder was picked, and every confirmation is answered yes.
class FakeDialogs final : public UserDialogs {
public:
    explicit FakeDialogs(std::shared_ptr<DialogLog> log) : m_log(std::move(log)) {}
    void showMessage(const QString& text) override { m_log->messages << text; }
    ErrorChoice showErrorReport(const QString& text) override
    {
        m_log->errorReports << text;
        return m_log->choice;
    }
    QString chooseFolder(const QString&) override { return {}; }
    bool confirm(const QString&) override { return true; }
    void abortProgram() override { ++m_log->aborts; }

private:
    std::shared_ptr<DialogLog> m_log;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one, since one check expects an empty
    // settings file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Reads one entry, looked up by its exact name, from a zip file. Each failure returns its own
// marker text, so a failing comparison shows which step failed.
QByteArray archiveEntry(const QString& path, const QString& name)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return "<cannot open>";
    QByteArray bytes = "<no entry>";
    zip_stat_t stat;
    if (zip_stat(archive, name.toUtf8().constData(), 0, &stat) == 0) {
        zip_file_t* file = zip_fopen_index(archive, stat.index, 0);
        // The buffer is sized from the entry's stat before reading; a short read replaces the
        // whole result with a marker.
        bytes.resize(qsizetype(stat.size));
        if (!file || zip_fread(file, bytes.data(), stat.size) != zip_int64_t(stat.size))
            bytes = "<cannot read>";
        if (file)
            zip_fclose(file);
    }
    // Reached on every path once the archive has opened, so it is always closed.
    zip_close(archive);
    return bytes;
}

// Lists entry names in the archive's index order, or a single marker if the zip cannot be opened.
QStringList archiveEntries(const QString& path)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return {"<cannot open>"};
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_close(archive);
    return names;
}

// A program folder with data/ and backup/, and a separate working directory that
// is the current one while the test runs.
class Startup : public ::testing::Test {
protected:
    // Layout: root/MPC/ holds data and backup, and root/work becomes the current directory.
    // m_program keeps its trailing slash, so the paths built from it need no separator.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_program = m_root.path() + "/MPC/";
        m_data = m_program + "data";
        m_working = m_root.path() + "/work";
        ASSERT_TRUE(QDir().mkpath(m_data));
        ASSERT_TRUE(QDir().mkpath(m_program + "backup"));
        ASSERT_TRUE(QDir().mkpath(m_working));
        m_previousDirectory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_working));
        setProgramFolder(m_program);
    }

    void TearDown() override
    {
        // Resets the program folder and restores the working directory so the next test starts
        // from the process's own state.
        setProgramFolder(QString());
        QDir::setCurrent(m_previousDirectory);
    }

    std::unique_ptr<TMainForm> start()
    {
        // A fresh log for each start, so a test that starts twice checks only what the second
        // window asked. m_choice must be set before this call.
        m_log = std::make_shared<DialogLog>();
        m_log->choice = m_choice;
        return std::make_unique<TMainForm>(std::make_unique<FakeDialogs>(m_log));
    }

    void makeCatalogue() { startup::createMissingTables(m_data); }

    void removeTable(const QString& fileName)
    {
        // The table file must exist; its .mdx index is removed only if present, and that removal
        // is not checked.
        ASSERT_TRUE(QFile::remove(m_data + "/" + fileName));
        QFile::remove(m_data + "/" + QFileInfo(fileName).completeBaseName() + ".mdx");
    }

    QStringList archives() const
    {
        // Hidden files are included, so no archive escapes the count.
        return QDir(m_program + "backup").entryList(QDir::Files | QDir::Hidden);
    }

    static std::vector<bool> activeTables(TMainForm& form)
    {
        Catalogue& c = form.catalogue();
        // The order here is the order every expected vector in the tests follows: instrument type,
        // song, disk, sample, sample type, disk type.
        return {c.InstrumentTypeDbf.active(), c.SongDbf.active(),       c.DiskDbf.active(),
                c.SampleDbf.active(),         c.SampleTypeDbf.active(), c.DiskTypeDbf.active()};
    }

    QTemporaryDir m_root;
    QString m_program;
    QString m_data;
    QString m_working;
    QString m_previousDirectory;
    std::shared_ptr<DialogLog> m_log;
    UserDialogs::ErrorChoice m_choice = UserDialogs::ErrorChoice::Ok;
};

const std::vector<bool> kAllOpen(6, true);
const std::vector<bool> kAllClosed(6, false);

}  // namespace

// The first start of a newcomer creates the catalogue and ends; the second opens it.
TEST_F(Startup, NewCatalogueIsCreatedThenOpenedAtTheNextStart)
{
    {
        // The block destroys the first window before the settings file is checked, so any save on
        // close would already have happened.
        auto form = start();
        EXPECT_EQ(m_log->messages, QStringList{kInitializedMessage});
        EXPECT_TRUE(m_log->errorReports.isEmpty()) << m_log->errorReports.join("|").toStdString();
        EXPECT_TRUE(form->terminateRequested());
        EXPECT_EQ(activeTables(*form), kAllClosed);
        EXPECT_TRUE(startup::missingTables(m_data).isEmpty());
        EXPECT_TRUE(archives().isEmpty()) << "the backup ran before the tables were created";
        form->close();
    }
    EXPECT_FALSE(QFile::exists(m_working + "/MPCTamboro.ini")) << "FormClose ran on the first start";

    auto form = start();
    EXPECT_TRUE(m_log->messages.isEmpty());
    EXPECT_TRUE(m_log->errorReports.isEmpty()) << m_log->errorReports.join("|").toStdString();
    EXPECT_FALSE(form->terminateRequested());
    EXPECT_FALSE(form->ISEDIT);
    EXPECT_EQ(activeTables(*form), kAllOpen);
    EXPECT_TRUE(form->catalogue().DiskTypeDbf.readOnly());
    EXPECT_EQ(form->catalogue().SampleTypeDbf.asString("Type"), "Song");
    EXPECT_EQ(form->ui()->rootDirEdit->text(), native(m_program));
    EXPECT_EQ(form->ui()->targetDirEdit->text(), native(m_program));

    form->finishBackup();  // the archive is written beside the open window
    ASSERT_EQ(archives().size(), 1);
    // Only one archive exists, so its name is taken from the listing.
    const QStringList entries = archiveEntries(m_program + "backup/" + archives()[0]);
    EXPECT_EQ(entries.size(), 12) << entries.join(" ").toStdString();
    // Entries are stored under the data folder's own path without its root, so expected names are
    // built from m_data.
    const QString dataEntry = entryFolder(m_data);
    EXPECT_TRUE(entries.contains(dataEntry + "Sample2.dbf")) << entries.join(" ").toStdString();
    EXPECT_TRUE(entries.contains(dataEntry + "disktype.mdx")) << entries.join(" ").toStdString();

    EXPECT_TRUE(form->close());
    EXPECT_EQ(readAll(m_working + "/MPCTamboro.ini"), "") << "no folder was chosen";
}

// The settings file is the working directory's, not the program folder's; a folder
// typed by hand is not saved.
TEST_F(Startup, SettingsComeFromTheWorkingDirectoryWithoutQuotes)
{
    makeCatalogue();
    // Quoted value in a mixed-case section; the window must show it without quotes.
    const QByteArray settings = "[Samples]\nOrig=\"/music/in\"\n";
    QFile file(m_working + "/MPCTamboro.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    QFile other(m_program + "MPCTamboro.ini");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // Upper-case keys with a wrong value: if this file were read, both edits would show /wrong.
    other.write("[SAMPLES]\nORIG=/wrong\nMPC=/wrong\n");
    other.close();

    auto form = start();
    EXPECT_EQ(activeTables(*form), kAllOpen);
    EXPECT_EQ(form->ui()->rootDirEdit->text(), "/music/in");
    EXPECT_EQ(form->ui()->targetDirEdit->text(), native(m_program));
    form->ui()->rootDirEdit->setText("/typed/by/hand");
    EXPECT_TRUE(form->close());
    // The file equals the original settings line by line, so the hand-typed folder was not
    // written.
    EXPECT_EQ(readAll(m_working + "/MPCTamboro.ini"), textLines(settings));
    EXPECT_EQ(readAll(m_program + "MPCTamboro.ini"), "[SAMPLES]\nORIG=/wrong\nMPC=/wrong\n");
}

TEST_F(Startup, OnlyTheInstrumentTypeTableMissingIsCreatedAndAllOpen)
{
    makeCatalogue();
    removeTable(tablefile::kInstrumentType);
    auto form = start();
    EXPECT_TRUE(m_log->messages.isEmpty());
    EXPECT_TRUE(m_log->errorReports.isEmpty()) << m_log->errorReports.join("|").toStdString();
    EXPECT_EQ(activeTables(*form), kAllOpen);
    EXPECT_EQ(form->catalogue().InstrumentTypeDbf.recordCount(), 17);
}

TEST_F(Startup, MissingSampleTableIsCreatedAloneAndTheProgramEnds)
{
    makeCatalogue();
    removeTable(tablefile::kSample);
    // Snapshot of every remaining file, to prove afterwards that creating the sample table left
    // the existing tables byte for byte unchanged.
    QMap<QString, QByteArray> before;
    for (const QString& name : QDir(m_data).entryList(QDir::Files))
        before[name] = readAll(m_data + "/" + name);

    {
        auto form = start();
        EXPECT_EQ(m_log->messages, QStringList{kInitializedMessage});
        EXPECT_TRUE(form->terminateRequested());
        EXPECT_EQ(activeTables(*form), kAllClosed);
        form->close();
    }
    EXPECT_FALSE(QFile::exists(m_working + "/MPCTamboro.ini")) << "FormClose ran";
    EXPECT_TRUE(startup::catalogueExists(m_data));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(readAll(m_data + "/" + it.key()), it.value()) << it.key().toStdString();

    auto form = start();
    EXPECT_EQ(activeTables(*form), kAllOpen);
}

// Opening stops at the record table: the two opened before it stay open.
TEST_F(Startup, MissingDiskTableStopsOpeningWithAnErrorReport)
{
    makeCatalogue();
    ASSERT_TRUE(QFile::remove(m_data + "/Disk.dbf"));
    auto form = start();
    ASSERT_EQ(m_log->errorReports.size(), 1);
    EXPECT_TRUE(m_log->errorReports[0].contains("Disk.dbf")) << m_log->errorReports[0].toStdString();
    EXPECT_TRUE(m_log->errorReports[0].endsWith(kReportEnd)) << m_log->errorReports[0].toStdString();
    EXPECT_EQ(m_log->aborts, 0);
    EXPECT_TRUE(m_log->messages.isEmpty());
    EXPECT_FALSE(form->terminateRequested());
    // By the order of activeTables: instrument type and song opened, then the disk table failed
    // and nothing after it was opened.
    EXPECT_EQ(activeTables(*form), (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_FALSE(QFile::exists(m_data + "/Disk.dbf")) << "a table was created for an existing catalogue";
}

// The tables are copied before any is opened and compressed beside the open
// window: a row posted at once is not in the archive, which holds the tables as
// they were, under their own paths; the copy is gone afterwards.
TEST_F(Startup, TheArchiveHoldsTheTablesAsTheyWereBeforeTheyOpened)
{
    makeCatalogue();
    // Disk.dbf as it was before the window started.
    const QByteArray before = readAll(m_data + "/Disk.dbf");
    auto form = start();
    ASSERT_EQ(activeTables(*form), kAllOpen);
    Dataset& disks = form->catalogue().DiskDbf;
    disks.append();
    disks.setAsString("DiskTitle", "Posted while the backup runs");
    disks.post();
    // Flushing writes the posted row to disk; the assertion after it proves the file changed, so
    // an archive entry equal to the snapshot must come from the copy taken earlier.
    form->catalogue().flush();
    ASSERT_NE(readAll(m_data + "/Disk.dbf"), before);

    form->finishBackup();
    EXPECT_TRUE(m_log->errorReports.isEmpty()) << m_log->errorReports.join("|").toStdString();
    ASSERT_EQ(archives().size(), 1);
    const QString archive = m_program + "backup/" + archives()[0];
    EXPECT_EQ(archiveEntries(archive).size(), 12);
    EXPECT_EQ(archiveEntry(archive, entryFolder(m_data) + "Disk.dbf"), before);
    // Nothing but the archive is left in the backup folder, hidden entries included.
    EXPECT_EQ(QDir(m_program + "backup").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              archives()) << "the copy of the tables is removed";
}

// An archive that cannot be put in place (a folder of its name is in the way)
// fails after the tables are open: the window works, and the failure reaches the
// user as the backup's error report once the compression ends.
TEST_F(Startup, ABackupThatFailsAfterTheCopyIsReportedWithTheTablesOpen)
{
    makeCatalogue();
    const QDateTime now = QDateTime::currentDateTime();
    QStringList inTheWay;
    // The archive path depends on the time, so the names for this minute and the next are both
    // blocked by directories.
    for (int minute : {0, 1}) {  // the start may fall into the next minute
        inTheWay << backupArchivePath(m_program, now.addSecs(60 * minute));
        ASSERT_TRUE(QDir().mkpath(inTheWay.last()));
    }
    auto form = start();
    EXPECT_EQ(activeTables(*form), kAllOpen);
    // The report comes through the event loop once the compression has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_log->errorReports.isEmpty(); }, 30000));
    ASSERT_EQ(m_log->errorReports.size(), 1);
    const QString& report = m_log->errorReports[0];
    EXPECT_TRUE(report.contains(native(inTheWay[0])) || report.contains(native(inTheWay[1]))) << report.toStdString();
    EXPECT_TRUE(report.endsWith(kReportEnd)) << report.toStdString();
    EXPECT_TRUE(form->close());
    // Closing the window must not report the backup failure a second time.
    EXPECT_EQ(m_log->errorReports.size(), 1) << "reported once";
}

TEST_F(Startup, MissingBackupFolderStopsStartUpBeforeAnyTable)
{
    // Without the backup folder, start-up must stop before touching the data folder.
    ASSERT_TRUE(QDir(m_program + "backup").removeRecursively());
    {
        auto form = start();  // a new catalogue: nothing may be created
        ASSERT_EQ(m_log->errorReports.size(), 1);
        EXPECT_TRUE(m_log->errorReports[0].contains(native(m_program + "/backup/")))
            << m_log->errorReports[0].toStdString();
        EXPECT_TRUE(m_log->messages.isEmpty());
        EXPECT_FALSE(form->terminateRequested());
        EXPECT_EQ(form->ui()->rootDirEdit->text(), native(m_program)) << "the settings were read first";
        // All six tables are still missing: nothing was created.
        EXPECT_EQ(startup::missingTables(m_data).size(), 6);
    }
    // Even with a full catalogue, the missing backup folder is reported again and no table opens;
    // the folder is not recreated.
    makeCatalogue();
    auto form = start();
    EXPECT_EQ(m_log->errorReports.size(), 1);
    EXPECT_EQ(activeTables(*form), kAllClosed);
    EXPECT_FALSE(QDir(m_program + "backup").exists());
}

#ifndef Q_OS_WIN
TEST_F(Startup, AnUnreadableEntryInTheDataFolderStopsStartUpNamingIt)
{
    makeCatalogue();
    // A dangling symbolic link named like a table file; reading it fails because its target does
    // not exist.
    const QString link = m_data + "/Sample2.old.dbf";
    ASSERT_TRUE(QFile::link(m_data + "/gone.dbf", link));
    auto form = start();
    ASSERT_EQ(m_log->errorReports.size(), 1);
    // The report names the entry in quotes.
    EXPECT_TRUE(m_log->errorReports[0].contains("\"" + link + "\"")) << m_log->errorReports[0].toStdString();
    EXPECT_EQ(activeTables(*form), kAllClosed);
    EXPECT_TRUE(archives().isEmpty());
}
#endif

TEST_F(Startup, AbortInTheErrorReportEndsTheProgram)
{
    ASSERT_TRUE(QDir(m_program + "backup").removeRecursively());
    // Set before start() so the fake returns Abort for the first error report.
    m_choice = UserDialogs::ErrorChoice::Abort;
    auto form = start();
    EXPECT_EQ(m_log->errorReports.size(), 1);
    EXPECT_EQ(m_log->aborts, 1);
}

TEST(ErrorReport, RealAbortEndsTheProcessAtOnce)
{
    // The threadsafe style re-executes the test binary for the death test instead of only forking
    // the running process with its Qt application.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(QtUserDialogs().abortProgram(), ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

TEST_F(Startup, SettingsThatCannotBeWrittenKeepTheWindowOpen)
{
    makeCatalogue();
    auto form = start();
    // A directory with the settings file's name makes the save fail, so closing is refused and
    // reported.
    ASSERT_TRUE(QDir().mkpath(m_working + "/MPCTamboro.ini"));
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(m_log->errorReports.size(), 1);
    EXPECT_TRUE(m_log->errorReports[0].contains("MPCTamboro.ini")) << m_log->errorReports[0].toStdString();
}

TEST(ErrorReport, TextEndsTheErrorWithAFullStopThenTheChoices)
{
    // An error gets a full stop unless it already ends with one; an empty error becomes just the
    // stop.
    const struct {
        const char* error;
        const char* text;
    } cases[] = {
        {"Cannot open \"Disk.dbf\"", "Cannot open \"Disk.dbf\"."},
        {"Already ends.", "Already ends."},
        {"", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorReportText(c.error), c.text + kReportEnd.mid(1)) << c.error;
}

TEST_F(Startup, WindowFrameAndTheSampleToMpcPage)
{
    makeCatalogue();
    auto form = start();
    EXPECT_EQ(form->objectName(), "MainForm");
    EXPECT_EQ(form->windowTitle(), "MPC - Tamboro Version 0.99a");
    EXPECT_EQ(form->pos(), QPoint(264, 134));
    EXPECT_EQ(form->size(), QSize(1024, 508));
    EXPECT_EQ(form->minimumSize(), QSize(1024, 508));
    EXPECT_EQ(form->maximumSize(), QSize(1024, 508));
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::black));

    const Ui::TMainForm& ui = *form->ui();
    EXPECT_EQ(ui.MainPageControl->geometry(), QRect(16, 9, 832, 488));
    // Expected tab order; the MPC Kits page is looked up through the form rather than the
    // generated ui.
    const std::pair<QWidget*, const char*> pages[] = {
        {ui.DisksTabSheet, "Records"},   {ui.SongTabSheet, "Songs"}, {ui.SampleTabSheet, "Samples"},
        {ui.ConvertTabSheet, "Sample -> MPC"}, {ui.TabSheet1, "Tools"},
        {form->mpcKitsPage(), "MPC Kits"}, {ui.AboutTabSheet, "About"},
    };
    ASSERT_EQ(ui.MainPageControl->count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ui.MainPageControl->widget(i), pages[i].first) << i;
        EXPECT_EQ(ui.MainPageControl->tabText(i), pages[i].second) << i;
    }
    // The records page is the one shown first.
    EXPECT_EQ(ui.MainPageControl->currentWidget(), ui.DisksTabSheet);

    const struct {
        QWidget* control;
        QRect geometry;
        const char* caption;
    } controls[] = {
        {ui.rootDirEdit, {16, 40, 536, 23}, ""},
        {ui.SelectRootDirButton, {576, 38, 232, 25}, "Select root Dir"},
        {ui.targetDirEdit, {16, 80, 536, 23}, ""},
        {ui.SelectTargetDirButton, {576, 78, 232, 25}, "Select target Dir"},
        {ui.UpdateSampleButton, {477, 120, 75, 25}, "Update"},
        {ui.ConvertSampleButton, {576, 120, 232, 25}, "Convert"},
        {ui.Memo1, {16, 160, 792, 290}, ""},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(c.control->parentWidget(), ui.ConvertTabSheet);
        EXPECT_EQ(c.control->geometry(), c.geometry);
        // Only buttons have their captions checked; the edits and the memo carry an empty caption
        // that is not compared.
        if (auto* button = qobject_cast<QPushButton*>(c.control)) {
            EXPECT_EQ(button->text(), c.caption);
        }
    }
    EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(ui.Memo1->tabChangesFocus());

    QStringList keyboardOrder;
    // Walks the focus chain from the root edit and keeps the Convert page's tab-focusable controls
    // until seven are found. The expected order puts the Update button last, although it sits
    // before the Convert button on screen.
    for (QWidget* w = ui.rootDirEdit; keyboardOrder.size() < 7; w = w->nextInFocusChain()) {
        if (w->parentWidget() == ui.ConvertTabSheet && (w->focusPolicy() & Qt::TabFocus))
            keyboardOrder << w->objectName();
    }
    EXPECT_EQ(keyboardOrder, QStringList({"rootDirEdit", "SelectRootDirButton", "targetDirEdit",
                                          "SelectTargetDirButton", "ConvertSampleButton", "Memo1",
                                          "UpdateSampleButton"}));
}
