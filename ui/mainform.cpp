#include "ui/mainform.h"

#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <array>
#include <exception>
#include <utility>

#include "backup/backuparchive.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "catalogue/tablecreation.h"
#include "browse/sampleplayback.h"
#include "browse/samplepreview.h"
#include "breaks/breakchopper.h"
#include "import/folderchoice.h"
#include "ui/backgroundbackup.h"
#include "ui/chopdialog.h"
#include "ui/datasource.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dblookupcombobox.h"
#include "ui/dbnavigator.h"
#include "ui/decorpictures.h"
#include "ui/mpckitspage.h"
#include "reports/previewdialog.h"
#include "reports/programreport.h"
#include "sampler/mpc500.h"
#include "sampler/programtrace.h"
#include "reports/samplereport.h"
#include "ui/errorreport.h"
#include "ui/controlsstill.h"
#include "ui/guardedapplication.h"
#include "ui/typeselector.h"
#include "ui/windowrunprogress.h"
#include "ui_mainform.h"

namespace {
// uic applies only the size of a top-level form, so its place is set here.
constexpr QPoint kWindowPosition(264, 134);

const QString kSamplesSection = QStringLiteral("SAMPLES");

// The form names "MS Sans Serif" and "Courier New", the faces its widths were
// measured in. Windows also has the first as "Microsoft Sans Serif" (TrueType,
// the same design); where they are missing (Linux), installed faces of the same pixel
// height take their place. Liberation Sans, measured against the form's label
// widths, runs narrowest of those at hand (bold 16 px: 0.93 of the form's widths
// on average, against 0.96 for DejaVu Sans Condensed and 1.07 for DejaVu Sans);
// Liberation Mono has Courier New's metrics. DejaVu is the fallback.
void substituteMissingFonts()
{
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("DejaVu Sans Condensed")});
        QFont::insertSubstitutions(QStringLiteral("Courier New"),
                                   {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
        return true;
    }();
    (void)done;
}


std::unique_ptr<UserDialogs> orRealDialogs(std::unique_ptr<UserDialogs> dialogs, QWidget* parent)
{
    return dialogs ? std::move(dialogs) : std::make_unique<QtUserDialogs>(parent);
}
}  // namespace

TMainForm::TMainForm(std::unique_ptr<UserDialogs> dialogs, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TMainForm>()), m_dialogs(orRealDialogs(std::move(dialogs), this)),
      ISEDIT(m_postRules.ISEDIT),
      DiskDataSource(std::make_unique<DataSource>(m_catalogue.DiskDbf, handlerGuard(), *m_dialogs)),
      DiskTypeDataSource(std::make_unique<DataSource>(m_catalogue.DiskTypeDbf, handlerGuard(), *m_dialogs)),
      SongDataSource(std::make_unique<DataSource>(m_catalogue.SongDbf, handlerGuard(), *m_dialogs)),
      SampleDataSource(std::make_unique<DataSource>(m_catalogue.SampleDbf, handlerGuard(), *m_dialogs)),
      SampleTypeDataSource(std::make_unique<DataSource>(m_catalogue.SampleTypeDbf, handlerGuard(), *m_dialogs)),
      InstrumentDataSource(std::make_unique<DataSource>(m_catalogue.InstrumentTypeDbf, handlerGuard(), *m_dialogs))
{
    makeRunProgress = [this](const QString& unit) { return std::make_unique<WindowRunProgress>(this, unit); };
    substituteMissingFonts();
    m_ui->setupUi(this);
    move(kWindowPosition);
    // The form fixes the size (minimum = maximum); on Windows the frame also loses
    // its sizing border.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // The MPC Kits page stands after Tools. The form's style sheet gives every
    // control of the pages and the filter panel the form's face, this page's too,
    // and the dialogs the window opens (the Chop dialog, the report preview).
    m_mpcKitsPage = new MpcKitsPage(m_catalogue, *m_dialogs, handlerGuard());
    m_mpcKitsPage->makeRunProgress = [this](const QString& unit) { return makeRunProgress(unit); };
    m_ui->MainPageControl->insertTab(m_ui->MainPageControl->indexOf(m_ui->TabSheet1) + 1, m_mpcKitsPage,
                                     QStringLiteral("MPC Kits"));
    showPictures();
    fitLabelsToText();
    bindControls();

    m_runLog = std::make_unique<MemoRunLog>(m_ui->Memo1);
    m_import = std::make_unique<SampleImport>(m_catalogue, *m_runLog, programFolder());
    m_catalogue.SampleDbf.afterPost = [this](Dataset& table) { SampleDbfAfterPost(&table); };
    m_catalogue.SongDbf.afterPost = [this](Dataset& table) { SongDbfAfterPost(&table); };
    m_catalogue.SampleDbf.afterScroll = [this](Dataset& table) { SampleDbfAfterScroll(&table); };
    bindHandler(m_ui->SelectRootDirButton, &QPushButton::clicked, &TMainForm::SelectRootDirButtonClick);
    bindHandler(m_ui->SelectTargetDirButton, &QPushButton::clicked, &TMainForm::SelectTargetDirButtonClick);
    bindHandler(m_ui->ConvertSampleButton, &QPushButton::clicked, &TMainForm::ConvertSampleButtonClick);
    bindHandler(m_ui->UpdateSampleButton, &QPushButton::clicked, &TMainForm::UpdateSampleButtonClick);
    bindHandler(m_ui->PlaySampleButton, &QPushButton::clicked, &TMainForm::PlaySampleButtonClick);
    // "Chop…" fills the gap between Play and the waveform picture.
    auto* chopButton = new QPushButton(QStringLiteral("Chop…"), m_ui->SampleTabSheet);
    chopButton->setObjectName(QStringLiteral("ChopSampleButton"));
    chopButton->setGeometry(544, 331, 272, 20);
    QWidget::setTabOrder(m_ui->PlaySampleButton, chopButton);
    bindHandler(chopButton, &QPushButton::clicked, &TMainForm::ChopSampleButtonClick);
    execChopDialog = [](ChopDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
    bindHandler(m_ui->DiskToggleBox, &QPushButton::toggled, &TMainForm::DiskToggleBoxChange);
    bindHandler(m_ui->ArtistToggleBox, &QPushButton::toggled, &TMainForm::ArtistToggleBoxChange);
    bindHandler(m_ui->SongFilterToggleBox, &QPushButton::toggled, &TMainForm::SongFilterToggleBoxChange);
    bindHandler(m_ui->FilterInstrumentToggleBox, &QPushButton::toggled, &TMainForm::FilterInstrumentToggleBoxChange);
    bindHandler(m_ui->SampleTypeToggleBox, &QPushButton::toggled, &TMainForm::SampleTypeToggleBoxChange);
    bindHandler(m_ui->MPCToggleBox, &QPushButton::toggled, &TMainForm::MPCToggleBoxChange);
    bindToolsPage();
    // An error that leaves our code inside a Qt event (a paint, a focus change, a
    // model query) gets the same report as one leaving a handler.
    m_previousErrorHandler =
        GuardedApplication::setErrorHandler([this](const QString& message) { reportError(message); });
    guard([this] { FormCreate(this); });
}

TMainForm::~TMainForm()
{
    GuardedApplication::setErrorHandler(std::move(m_previousErrorHandler));
    // Bound controls unlink from their datasets as they go, so they go while the
    // catalogue and the data sources still exist.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    m_catalogue.SampleDbf.afterScroll = nullptr;
}

DataSource::Guard TMainForm::handlerGuard()
{
    return [this](const std::function<void()>& body) { return guard(body); };
}

void TMainForm::bindControls()
{
    Ui::TMainForm& ui = *m_ui;
    DataSource* disk = DiskDataSource.get();
    DataSource* song = SongDataSource.get();
    DataSource* sample = SampleDataSource.get();

    ui.DiskDBGrid->setDataSource(disk);
    for (DBEdit* edit : {ui.DiskTitleDBEdit, ui.DiskArtistDBEdit, ui.DiskYearDBEdit})
        edit->setDataSource(disk);
    ui.DBLookupComboBox1->setDataSource(disk);
    ui.DBLookupComboBox1->setListSource(DiskTypeDataSource.get());
    ui.DBNavigator1->setDataSource(disk);

    ui.SongDBGrid->setDataSource(song);
    for (DBEdit* edit : {ui.DBEdit1, ui.DBEdit2, ui.DBEdit3, ui.DBEdit4})
        edit->setDataSource(song);
    ui.DBLookupComboBox2->setDataSource(song);
    ui.DBLookupComboBox2->setListSource(disk);
    ui.DBNavigator2->setDataSource(song);

    ui.DBGrid1->setDataSource(sample);
    for (DBEdit* edit : {ui.DBEdit5, ui.DBEdit6, ui.DBEdit7, ui.DBEdit8, ui.MPCDBEdit})
        edit->setDataSource(sample);
    ui.DBLookupComboBox3->setDataSource(sample);
    ui.DBLookupComboBox3->setListSource(song);
    ui.DBLookupComboBox4->setDataSource(sample);
    ui.DBLookupComboBox4->setListSource(SampleTypeDataSource.get());
    ui.DBLookupComboBox5->setDataSource(sample);
    ui.DBLookupComboBox5->setListSource(InstrumentDataSource.get());
    ui.DBNavigator3->setDataSource(sample);

    ui.InstrumentDBComboBox->setDataSource(InstrumentDataSource.get());
    ui.SampleDBComboBox->setDataSource(SampleTypeDataSource.get());
}

void TMainForm::fitLabelsToText()
{
    // The labels size themselves to their text, as the form's widths were measured
    // in its own face: where the stand-in face runs wider, a label grows to the
    // right instead of cutting its last letters off.
    for (QLabel* label : findChildren<QLabel*>()) {
        label->ensurePolished();  // the style sheet's font
        if (label->objectName().startsWith(QLatin1String("Label")) && label->sizeHint().width() > label->width())
            label->resize(label->sizeHint().width(), label->height());
    }
}

void TMainForm::showPictures()
{
    const QPixmap sampler = QPixmap::fromImage(samplerPicture());
    // Image9 belongs to the Tools page, which may not hold it yet.
    for (const char* name : {"Image1", "Image5", "Image6", "Image7", "Image8", "Image9", "Image10"}) {
        if (auto* picture = findChild<QLabel*>(QString::fromLatin1(name)))
            picture->setPixmap(sampler);
    }
    m_ui->Image2->setPixmap(QPixmap::fromImage(turntablePicture(1000, 662)));
    m_ui->Image3->setPixmap(QPixmap::fromImage(turntablePicture(500, 331)));
    setWindowIcon(QIcon(QPixmap::fromImage(samplerIcon())));
}

bool TMainForm::guard(const std::function<void()>& body)
{
    QString message;
    try {
        body();
        m_catalogue.flush();
        return true;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    reportError(message);
    return false;
}

void TMainForm::reportError(QString message)
{
    // The rows a failed step posted stay; their index changes go to disk before
    // the user may choose Abort.
    try {
        m_catalogue.flush();
    } catch (const std::exception& e) {
        message += QStringLiteral("\n") + QString::fromUtf8(e.what());
    }
    if (m_dialogs->showErrorReport(errorReportText(message)) == UserDialogs::ErrorChoice::Abort)
        m_dialogs->abortProgram();
}

void TMainForm::FormCreate(QObject*)
{
    ISEDIT = false;

    m_settings.load();
    m_ui->rootDirEdit->setText(m_settings.value(kSamplesSection, QStringLiteral("ORIG"), programFolder()));
    m_ui->targetDirEdit->setText(m_settings.value(kSamplesSection, QStringLiteral("MPC"), programFolder()));

    const QString dataDirectory = Catalogue::dataDirectory();
    saveData(dataDirectory, programFolder());

    if (!startup::tablePresent(dataDirectory, tablefile::kInstrumentType))
        createInstrumentTypeDB();

    if (startup::catalogueExists(dataDirectory)) {
        m_catalogue.setDataDirectory(dataDirectory);
        // The sample table's after-scroll at its opening waits until every table is
        // open, so that a damaged picture cannot leave the later tables closed.
        Dataset& samples = m_catalogue.SampleDbf;
        auto afterScroll = std::exchange(samples.afterScroll, nullptr);
        try {
            m_catalogue.openAll();
        } catch (...) {
            samples.afterScroll = std::move(afterScroll);
            throw;
        }
        samples.afterScroll = std::move(afterScroll);
        if (samples.active() && !samples.isEmpty())
            SampleDbfAfterScroll(&samples);
        return;
    }
    for (const QString& fileName : startup::missingTables(dataDirectory))
        createTable(fileName);
    m_dialogs->showMessage(QStringLiteral("Database initialized ... start application again"));
    m_terminateRequested = true;
}

void TMainForm::FormClose(QObject*)
{
    m_settings.save();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // What the user typed and did not post is posted, as moving to another row
    // would; a refused post has shown its report and the window stays open, so
    // that the row can be mended or its edit cancelled.
    if (!m_terminateRequested && !guard([this] { m_catalogue.postPendingEdits(); })) {
        event->ignore();
        return;
    }
    // The archive of this start is completed (or its failure reported) before the
    // program may end.
    guard([this] { finishBackup(); });
    if (m_terminateRequested || guard([this] { FormClose(this); }))
        event->accept();
    else
        event->ignore();  // the settings were not written: the window stays open
}

void TMainForm::saveData(const QString& dataDirectory, const QString& programFolder)
{
    finishBackup();
    // The copy is taken now, while no table is open; its compression starts once
    // the event loop runs, so that the window opens and shows without sharing the
    // processor with it.
    m_backup = std::make_unique<BackgroundBackup>(std::make_unique<BackupSnapshot>(dataDirectory, programFolder));
    BackgroundBackup* backup = m_backup.get();
    connect(backup, &BackgroundBackup::done, this, [this] { guard([this] { finishBackup(); }); });
    QTimer::singleShot(0, backup, [backup] { backup->start(); });
}

void TMainForm::finishBackup()
{
    if (!m_backup)
        return;
    // Let go first, so that a `done` met later finds nothing left to do. Not
    // deleted at once: this may run inside that very signal.
    BackgroundBackup* backup = m_backup.release();
    backup->setParent(this);
    backup->deleteLater();
    backup->finish();
}

void TMainForm::createTable(const QString& fileName)
{
    using Routine = void (TMainForm::*)();
    static const std::pair<const QString*, Routine> routines[] = {
        {&tablefile::kSample, &TMainForm::createSampleDB},
        {&tablefile::kSong, &TMainForm::createSongDB},
        {&tablefile::kDisk, &TMainForm::createDiskDB},
        {&tablefile::kInstrumentType, &TMainForm::createInstrumentTypeDB},
        {&tablefile::kDiskType, &TMainForm::createDiskTypeDB},
        {&tablefile::kSampleType, &TMainForm::createSampleTypeDB},
    };
    for (const auto& [name, routine] : routines) {
        if (*name == fileName)
            return (this->*routine)();
    }
}

void TMainForm::createSampleDB()
{
    ::createSampleDB(Catalogue::dataDirectory());
}

void TMainForm::createSongDB()
{
    ::createSongDB(Catalogue::dataDirectory());
}

void TMainForm::createDiskDB()
{
    ::createDiskDB(Catalogue::dataDirectory());
}

void TMainForm::createInstrumentTypeDB()
{
    ::createInstrumentTypeDB(Catalogue::dataDirectory());
}

void TMainForm::createDiskTypeDB()
{
    ::createDiskTypeDB(Catalogue::dataDirectory());
}

void TMainForm::createSampleTypeDB()
{
    ::createSampleTypeDB(Catalogue::dataDirectory());
}

void TMainForm::SampleDbfAfterPost(Dataset*)
{
    m_postRules.SampleDbfAfterPost();
}

void TMainForm::SongDbfAfterPost(Dataset*)
{
    m_postRules.SongDbfAfterPost();
}

void TMainForm::SampleDbfAfterScroll(Dataset*)
{
    const QImage picture = currentWaveformImage(m_catalogue.SampleDbf);
    if (picture.isNull())
        m_ui->WaveFormImage->clear();
    else
        m_ui->WaveFormImage->setPixmap(QPixmap::fromImage(picture));
}

void TMainForm::PlaySampleButtonClick(QObject*)
{
    playSample(m_ui->MPCDBEdit->text());
}

void TMainForm::ChopSampleButtonClick(QObject*)
{
    Dataset& samples = m_catalogue.SampleDbf;
    if (samples.isEmpty())
        return;
    ChopDialog dialog(m_catalogue, catalogueBreak(m_catalogue, samples.asInteger(QStringLiteral("Id"))),
                      m_ui->targetDirEdit->text(), this);
    if (!execChopDialog(dialog))
        return;
    const int before = samples.recNo();
    BreakChopper(m_catalogue, *m_runLog, programFolder()).chopBreak(dialog.request());
    samples.refresh();
    if (before > 0)
        samples.setRecNo(before);
}

namespace {
CatalogueFilters::CaptionSink captionOf(QPushButton* toggle)
{
    return [toggle](const QString& caption) { toggle->setText(caption); };
}
}  // namespace

void TMainForm::DiskToggleBoxChange(QObject*)
{
    m_filters.DiskToggleBoxChange(m_ui->DiskToggleBox->isChecked(), m_ui->DiskFilterEdit->text(),
                                  captionOf(m_ui->DiskToggleBox));
}

void TMainForm::ArtistToggleBoxChange(QObject*)
{
    m_filters.ArtistToggleBoxChange(m_ui->ArtistToggleBox->isChecked(), m_ui->ArtistFilterEdit->text(),
                                    captionOf(m_ui->ArtistToggleBox));
}

void TMainForm::SongFilterToggleBoxChange(QObject*)
{
    m_filters.SongFilterToggleBoxChange(m_ui->SongFilterToggleBox->isChecked(), m_ui->SongFilterEdit->text(),
                                        captionOf(m_ui->SongFilterToggleBox));
}

void TMainForm::FilterInstrumentToggleBoxChange(QObject*)
{
    m_filters.FilterInstrumentToggleBoxChange(m_ui->FilterInstrumentToggleBox->isChecked(),
                                              m_ui->InstrumentDBComboBox->currentText(),
                                              captionOf(m_ui->FilterInstrumentToggleBox));
}

void TMainForm::SampleTypeToggleBoxChange(QObject*)
{
    m_filters.SampleTypeToggleBoxChange(m_ui->SampleTypeToggleBox->isChecked(), m_ui->SampleDBComboBox->currentText(),
                                        captionOf(m_ui->SampleTypeToggleBox));
}

void TMainForm::MPCToggleBoxChange(QObject*)
{
    m_filters.MPCToggleBoxChange(m_ui->MPCToggleBox->isChecked(), m_ui->MPCFilterEdit->text(),
                                 captionOf(m_ui->MPCToggleBox));
}

void TMainForm::SelectRootDirButtonClick(QObject*)
{
    const QString folder = m_dialogs->chooseFolder(programFolder());
    if (folder.isEmpty())
        return;
    m_ui->rootDirEdit->setText(QDir::toNativeSeparators(folder));
    storeRootDir(m_settings, m_ui->rootDirEdit->text());
}

void TMainForm::SelectTargetDirButtonClick(QObject*)
{
    const QString folder = m_dialogs->chooseFolder(programFolder());
    if (folder.isEmpty())
        return;
    m_ui->targetDirEdit->setText(QDir::toNativeSeparators(folder));
    storeTargetDir(m_settings, m_ui->targetDirEdit->text());
}

void TMainForm::ConvertSampleButtonClick(QObject*)
{
    ControlsStill still(m_catalogue);
    const std::unique_ptr<RunProgress> progress = makeRunProgress(QStringLiteral("files"));
    m_import->progress = progress.get();
    const auto done = qScopeGuard([this] { m_import->progress = nullptr; });
    m_import->ConvertSampleButtonClick(m_ui->rootDirEdit->text(), m_ui->targetDirEdit->text());
}

void TMainForm::UpdateSampleButtonClick(QObject*)
{
    ControlsStill still(m_catalogue);
    const std::unique_ptr<RunProgress> progress = makeRunProgress(QStringLiteral("files"));
    m_import->progress = progress.get();
    const auto done = qScopeGuard([this] { m_import->progress = nullptr; });
    m_import->UpdateSampleButtonClick(m_ui->rootDirEdit->text(), m_ui->targetDirEdit->text());
}

void TMainForm::FindFile(const QString& DIR)
{
    m_import->FindFile(DIR);
}

void TMainForm::updateFile(const QString& DIR)
{
    m_import->updateFile(DIR);
}

void TMainForm::updateSampleDB(const QString& FILENAME, const QString& ORIG)
{
    m_import->updateSampleDB(FILENAME, ORIG);
}

QString TMainForm::ReplaceFileNameToMPC(const QString& ORIG)
{
    return m_import->ReplaceFileNameToMPC(ORIG);
}

QString TMainForm::getSampleType(const QString& ORIG)
{
    return m_import->getSampleType(ORIG);
}

// The "Tools" page: the program report and the sample report.

void TMainForm::bindToolsPage()
{
    m_programReportLog = std::make_unique<MemoRunLog>(m_ui->ProgramReportMemo);
    showSampleReportPreview = [this](PreparedReport& report) {
        PreviewDialog preview(std::move(report), nullptr, this);
        preview.exec();
    };
    bindHandler(m_ui->Button7, &QPushButton::clicked, &TMainForm::Button7Click);
    bindHandler(m_ui->GenerateProgramReportButton, &QPushButton::clicked, &TMainForm::GenerateProgramReportButtonClick);
    bindHandler(m_ui->GenerateSampleReportButton, &QPushButton::clicked, &TMainForm::GenerateSampleReportButtonClick);
}

void TMainForm::Button7Click(QObject*)
{
    const QString folder = m_dialogs->chooseFolder(programFolder());
    if (!folder.isEmpty())
        m_ui->ProgramDirEdit->setText(QDir::toNativeSeparators(folder));
}

void TMainForm::GenerateProgramReportButtonClick(QObject*)
{
    ControlsStill still(m_catalogue);
    // A program file typed or pasted instead of a folder is traced pad by pad.
    runProgramReportFor(m_catalogue.SampleDbf, m_ui->ProgramDirEdit->text(), mpc::kDefaultBankSize, *m_programReportLog);
}

void TMainForm::GenerateSampleReportButtonClick(QObject*)
{
    // The template is read anew at every click; a missing or malformed one raises
    // before the table is walked.
    PreparedReport report;
    try {
        ControlsStill still(m_catalogue);
        const std::unique_ptr<RunProgress> progress = makeRunProgress(QStringLiteral("rows"));
        report = prepareSampleReport(m_catalogue.SampleDbf, kSampleReportTemplate, progress.get());
    } catch (const RunCancelled&) {
        return;  // stopped by the user: no preview
    }
    if (report.pageCount() > 0)
        showSampleReportPreview(report);
}
