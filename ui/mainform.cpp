#include "ui/mainform.h"

#include <QCloseEvent>
#include <QDir>
#include <QPushButton>

#include "catalogue/backuparchive.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "catalogue/tablecreation.h"
#include "import/folderchoice.h"
#include "reports/previewdialog.h"
#include "reports/programreport.h"
#include "reports/samplereport.h"
#include "ui/errorreport.h"
#include "ui_mainform.h"

namespace {
// uic applies only the size of a top-level form, so its place is set here.
constexpr QPoint kWindowPosition(264, 134);

const QString kSamplesSection = QStringLiteral("SAMPLES");
}  // namespace

TMainForm::TMainForm(std::unique_ptr<UserDialogs> dialogs, QWidget* parent)
    : QWidget(parent), ISEDIT(m_postRules.ISEDIT), m_ui(std::make_unique<Ui::TMainForm>()),
      m_dialogs(std::move(dialogs))
{
    if (!m_dialogs)
        m_dialogs = std::make_unique<QtUserDialogs>(this);
    m_ui->setupUi(this);
    move(kWindowPosition);

    m_runLog = std::make_unique<MemoRunLog>(m_ui->Memo1);
    m_import = std::make_unique<SampleImport>(m_catalogue, *m_runLog, programFolder());
    m_catalogue.SampleDbf.afterPost = [this](Dataset& table) { SampleDbfAfterPost(&table); };
    m_catalogue.SongDbf.afterPost = [this](Dataset& table) { SongDbfAfterPost(&table); };
    bindHandler(m_ui->SelectRootDirButton, &QPushButton::clicked, &TMainForm::SelectRootDirButtonClick);
    bindHandler(m_ui->SelectTargetDirButton, &QPushButton::clicked, &TMainForm::SelectTargetDirButtonClick);
    bindHandler(m_ui->ConvertSampleButton, &QPushButton::clicked, &TMainForm::ConvertSampleButtonClick);
    bindHandler(m_ui->UpdateSampleButton, &QPushButton::clicked, &TMainForm::UpdateSampleButtonClick);
    bindToolsPage();
    guard([this] { FormCreate(this); });
}

TMainForm::~TMainForm()
{
    // Bound controls unlink from their datasets as they go, so they go while the
    // catalogue still exists.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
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
    // The rows a failed step posted stay; their index changes go to disk before
    // the user may choose Abort.
    try {
        m_catalogue.flush();
    } catch (const std::exception& e) {
        message += QStringLiteral("\n") + QString::fromUtf8(e.what());
    }
    if (m_dialogs->showErrorReport(errorReportText(message)) == UserDialogs::ErrorChoice::Abort)
        m_dialogs->abortProgram();
    return false;
}

void TMainForm::FormCreate(QObject*)
{
    ISEDIT = false;
    m_ui->MainPageControl->setStyleSheet(QStringLiteral("QTabWidget::pane { border: 0px; }"));

    m_settings.load();
    m_ui->rootDirEdit->setText(m_settings.value(kSamplesSection, QStringLiteral("ORIG"), programFolder()));
    m_ui->targetDirEdit->setText(m_settings.value(kSamplesSection, QStringLiteral("MPC"), programFolder()));

    const QString dataDirectory = Catalogue::dataDirectory();
    saveData(dataDirectory, programFolder());

    if (!startup::tablePresent(dataDirectory, tablefile::kInstrumentType))
        createInstrumentTypeDB();

    if (startup::catalogueExists(dataDirectory)) {
        m_catalogue.setDataDirectory(dataDirectory);
        m_catalogue.openAll();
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
    if (m_terminateRequested || guard([this] { FormClose(this); }))
        event->accept();
    else
        event->ignore();  // the settings were not written: the window stays open
}

void TMainForm::saveData(const QString& dataDirectory, const QString& programFolder)
{
    ::saveData(dataDirectory, programFolder);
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
    m_import->ConvertSampleButtonClick(m_ui->rootDirEdit->text(), m_ui->targetDirEdit->text());
}

void TMainForm::UpdateSampleButtonClick(QObject*)
{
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

// ---- The "Tools" page: the program report and the sample report ----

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
    runProgramReport(m_catalogue.SampleDbf, m_ui->ProgramDirEdit->text(), *m_programReportLog);
}

void TMainForm::GenerateSampleReportButtonClick(QObject*)
{
    // The template is read anew at every click; a missing or malformed one raises
    // before the table is walked.
    PreparedReport report = prepareSampleReport(m_catalogue.SampleDbf, kSampleReportTemplate);
    if (report.pageCount() > 0)
        showSampleReportPreview(report);
}
