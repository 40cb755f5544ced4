#pragma once

// The main window: the frame and pages of ui/mainform.ui, the catalogue, the
// settings copy and the thin handlers. Every handler body runs inside guard(),
// so an error that leaves it goes to the default error report.

#include <QWidget>

#include <functional>
#include <memory>

#include "browse/cataloguefilters.h"
#include "browse/postrules.h"
#include "catalogue/catalogue.h"
#include "catalogue/settingsfile.h"
#include "import/sampleimport.h"
#include "ui/datasource.h"
#include "reports/preparedreport.h"
#include "ui/memorunlog.h"
#include "ui/userdialogs.h"

class MpcKitsPage;
class RunProgress;

namespace Ui {
class TMainForm;
}

class TMainForm : public QWidget {
    Q_OBJECT

    // Declared first, so that they are built before the references and data
    // sources below that are bound to them.
    std::unique_ptr<Ui::TMainForm> m_ui;
    std::unique_ptr<UserDialogs> m_dialogs;
    Catalogue m_catalogue;
    PostRules m_postRules{m_catalogue};

public:
    // Builds the window from its stored description and runs FormCreate. Without
    // dialogs of its own the window uses the real message boxes and folder dialogs.
    explicit TMainForm(std::unique_ptr<UserDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    Ui::TMainForm* ui() const { return m_ui.get(); }
    Catalogue& catalogue() { return m_catalogue; }
    SettingsFile& settings() { return m_settings; }
    UserDialogs& dialogs() { return *m_dialogs; }

    // Set when start-up created a new catalogue and asked the program to end: the
    // window is then neither shown nor closed through FormClose.
    bool terminateRequested() const { return m_terminateRequested; }

    // Keeps the post rules from running on their own second post.
    bool& ISEDIT;

    // The data sources that join the bound controls to the tables. They go before
    // the catalogue does (members are destroyed in reverse order).
    const std::unique_ptr<DataSource> DiskDataSource;
    const std::unique_ptr<DataSource> DiskTypeDataSource;
    const std::unique_ptr<DataSource> SongDataSource;
    const std::unique_ptr<DataSource> SampleDataSource;
    const std::unique_ptr<DataSource> SampleTypeDataSource;
    const std::unique_ptr<DataSource> InstrumentDataSource;

    // Runs a handler's body. An error leaving it shows the default error report:
    // OK returns here (false) with nothing rolled back, Abort ends the process.
    bool guard(const std::function<void()>& body);
    // The default error report for an error that left a step: flushes what the
    // step posted, then shows the report (Abort ends the process).
    void reportError(QString message);

    // The progress of a long run counting `unit` ("files", "rows"): the modal
    // progress dialog with Cancel. Tests may put their own in.
    std::function<std::unique_ptr<RunProgress>(const QString& unit)> makeRunProgress;

    // Binds a control's signal to a handler, run inside guard().
    template <typename Sender, typename Signal>
    void bindHandler(Sender* sender, Signal signal, void (TMainForm::*handler)(QObject*))
    {
        connect(sender, signal, this, [this, sender, handler] { guard([&] { (this->*handler)(sender); }); });
    }

    void FormCreate(QObject* sender);
    void FormClose(QObject* sender);

    // Table events: errors reach whoever posted (a handler's guard or a bound control).
    void SampleDbfAfterPost(Dataset* sender);
    void SongDbfAfterPost(Dataset* sender);
    // Shows the waveform picture of the new current sample, or none.
    void SampleDbfAfterScroll(Dataset* sender);

    // The Samples page's Play button: plays the file MPCDBEdit shows.
    void PlaySampleButtonClick(QObject* sender);
    // The Samples page's "Chop…" button: the current sample's break cut into
    // hits in a dialog; on OK the hits are catalogued (and the kit written).
    void ChopSampleButtonClick(QObject* sender);
    // Shows the chop dialog modally; true on OK. Tests may put their own in.
    std::function<bool(class ChopDialog&)> execChopDialog;

    // The filter panel's toggles.
    void DiskToggleBoxChange(QObject* sender);
    void ArtistToggleBoxChange(QObject* sender);
    void SongFilterToggleBoxChange(QObject* sender);
    void FilterInstrumentToggleBoxChange(QObject* sender);
    void SampleTypeToggleBoxChange(QObject* sender);
    void MPCToggleBoxChange(QObject* sender);

    // The "Sample -> MPC" page.
    void SelectRootDirButtonClick(QObject* sender);
    void SelectTargetDirButtonClick(QObject* sender);
    void ConvertSampleButtonClick(QObject* sender);
    void UpdateSampleButtonClick(QObject* sender);
    void FindFile(const QString& DIR);
    void updateFile(const QString& DIR);
    void updateSampleDB(const QString& FILENAME, const QString& ORIG);
    QString ReplaceFileNameToMPC(const QString& ORIG);
    QString getSampleType(const QString& ORIG);

    // Copies the tables for the backup and compresses the copy into the archive
    // beside the open window; a failure reaches the user as an error report.
    void saveData(const QString& dataDirectory, const QString& programFolder);
    // Waits for the backup's archive, if one is being written, and raises its failure.
    void finishBackup();
    void createSampleDB();
    void createSongDB();
    void createDiskDB();
    void createInstrumentTypeDB();
    void createDiskTypeDB();
    void createSampleTypeDB();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createTable(const QString& fileName);
    DataSource::Guard handlerGuard();
    void bindControls();
    void showPictures();
    void fitLabelsToText();

    CatalogueFilters m_filters{m_catalogue};
    SettingsFile m_settings;
    std::unique_ptr<MemoRunLog> m_runLog;
    std::unique_ptr<SampleImport> m_import;
    std::unique_ptr<class BackgroundBackup> m_backup;
    bool m_terminateRequested = false;
    std::function<void(const QString&)> m_previousErrorHandler;

    // The "Tools" page: the program report and the sample report.
public:
    void Button7Click(QObject* sender);
    void GenerateProgramReportButtonClick(QObject* sender);
    void GenerateSampleReportButtonClick(QObject* sender);
    // Shows a prepared sample report in the modal preview and returns when it has
    // been closed. Tests may put their own in.
    std::function<void(PreparedReport&)> showSampleReportPreview;

private:
    void bindToolsPage();
    std::unique_ptr<MemoRunLog> m_programReportLog;

    // The "MPC Kits" page, after Tools: a form of its own (ui/mpckitspage.ui).
public:
    MpcKitsPage* mpcKitsPage() const { return m_mpcKitsPage; }

private:
    MpcKitsPage* m_mpcKitsPage = nullptr;  // owned by the page control
};
