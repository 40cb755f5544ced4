/*
 * Runs the MPC Kits page: each handler reads the page's text boxes and combo boxes into options
 * and passes them to program tracing, the credits sheet, the folder check or the kit build,
 * writing its progress lines to the page's memo. Handlers that need a file or folder ask hasChoice
 * first and stop with a message when the box is blank. Catalogue work runs while a ControlsStill
 * is held. The file dialog, the progress window and the preview are function members set in the
 * constructor, so they can be replaced before a click.
 */
#include "ui/mpckitspage.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "catalogue/catalogue.h"
#include "catalogue/fspath.h"
#include "catalogue/programfolder.h"
#include "sampler/mpcerror.h"
#include "sampler/precheck.h"
#include "sampler/programfile.h"
#include "sampler/kitbuilder.h"
#include "reports/previewdialog.h"
#include "sampler/programtrace.h"
#include "ui/controlsstill.h"
#include "ui/decorpictures.h"
#include "ui/userdialogs.h"
#include "ui/windowrunprogress.h"
#include "ui_mpckitspage.h"

namespace {

// True for an existing file, or for an existing folder with any entry, hidden and system entries
// included; a missing path or an empty folder gives false, so a folder holding only .hidden counts
// as taken.
bool isNonEmptyFolderOrFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() &&
           (!info.isDir() || !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

}  // namespace

bool MpcKitsPage::hasChoice(const QString& text, const QString& what)
{
    // An empty text box is a choice not made yet, not the working directory: a
    // plain message says what to choose, and nothing runs.
    if (!text.trimmed().isEmpty())
        return true;
    // The message names what is missing, for example "Choose a folder to check first."
    m_dialogs.showMessage(QStringLiteral("Choose %1 first.").arg(what));
    return false;
}

MpcKitsPage::MpcKitsPage(Catalogue& catalogue, UserDialogs& dialogs, DataSource::Guard guard, QWidget* parent)
    : QWidget(parent),
      m_ui(std::make_unique<Ui::MpcKitsPage>()),
      m_catalogue(catalogue),
      m_dialogs(dialogs),
      m_guard(std::move(guard))
{
    m_ui->setupUi(this);
    m_ui->Image11->setPixmap(QPixmap::fromImage(samplerPicture()));
    m_log = std::make_unique<MemoRunLog>(m_ui->MpcKitsMemo);
    // The filter matches .pgm in either case, and the second choice shows every file; an empty
    // result means the dialog was cancelled.
    chooseProgramFile = [this](const QString& initialFolder) {
        return QFileDialog::getOpenFileName(this, QString(), initialFolder,
                                            QStringLiteral("MPC programs (*.pgm *.PGM);;All files (*)"));
    };
    // Progress windows are parented to the top-level window rather than to the page.
    makeRunProgress = [this](const QString& unit) { return std::make_unique<WindowRunProgress>(window(), unit); };
    showCreditsPreview = [this](PreparedReport& report) {
        // A child of the window, not of the page: it takes the window's face for
        // dialogs, not the page's label style.
        PreviewDialog preview(std::move(report), nullptr, window());
        preview.exec();
    };
    bind(m_ui->SelectProgramFileButton, &QPushButton::clicked, &MpcKitsPage::SelectProgramFileButtonClick);
    bind(m_ui->TraceProgramButton, &QPushButton::clicked, &MpcKitsPage::TraceProgramButtonClick);
    bind(m_ui->CreditsSheetButton, &QPushButton::clicked, &MpcKitsPage::CreditsSheetButtonClick);
    bind(m_ui->SelectCheckFolderButton, &QPushButton::clicked, &MpcKitsPage::SelectCheckFolderButtonClick);
    bind(m_ui->CheckFolderButton, &QPushButton::clicked, &MpcKitsPage::CheckFolderButtonClick);
    bind(m_ui->SelectKitFolderButton, &QPushButton::clicked, &MpcKitsPage::SelectKitFolderButtonClick);
    bind(m_ui->SelectKitTemplateButton, &QPushButton::clicked, &MpcKitsPage::SelectKitTemplateButtonClick);
    bind(m_ui->BuildKitButton, &QPushButton::clicked, &MpcKitsPage::BuildKitButtonClick);
}

MpcKitsPage::~MpcKitsPage() = default;

// Index 1 picks the wide bank; any other index, including -1 for an empty combo box, gives the
// default. The two functions below read their combo boxes the same way.
int MpcKitsPage::bankSize() const
{
    return m_ui->BankComboBox->currentIndex() == 1 ? mpc::kWideBankSize : mpc::kDefaultBankSize;
}

unsigned long long MpcKitsPage::memoryBytes() const
{
    return m_ui->MemoryComboBox->currentIndex() == 1 ? mpc::kFittedMemory : mpc::kShippedMemory;
}

mpc::NoteLayout MpcKitsPage::noteLayout() const
{
    return m_ui->NotesComboBox->currentIndex() == 1 ? mpc::NoteLayout::Chromatic : mpc::NoteLayout::Drums;
}

bool MpcKitsPage::hasProgramFile() { return hasChoice(m_ui->ProgramFileEdit->text(), QStringLiteral("a program file (.pgm)")); }

void MpcKitsPage::SelectProgramFileButtonClick(QObject*)
{
    const QString file = chooseProgramFile(programFolder());
    if (!file.isEmpty())
        m_ui->ProgramFileEdit->setText(QDir::toNativeSeparators(file));
}

void MpcKitsPage::TraceProgramButtonClick(QObject*)
{
    if (!hasProgramFile())
        return;
    ControlsStill still(m_catalogue);
    // The trace looks samples up in the sample table and writes its lines to the page's memo.
    runProgramFileReport(m_catalogue.SampleDbf, m_ui->ProgramFileEdit->text(), bankSize(), *m_log);
}

void MpcKitsPage::CreditsSheetButtonClick(QObject*)
{
    if (!hasProgramFile())
        return;
    const QString file = m_ui->ProgramFileEdit->text();
    // The program is read before the controls are stilled, so an unreadable file raises before the
    // catalogue is touched. The lambda drops ControlsStill once the credits are gathered, before
    // the sheet is shown.
    const mpc::ProgramFile program = mpc::ProgramFile::readFile(toFsPath(file));
    const std::vector<SampleCredit> credits = [&] {
        ControlsStill still(m_catalogue);
        return programCredits(m_catalogue, program);
    }();
    // The sheet is titled by the file's complete base name: "kit.v2.pgm" gives "kit.v2".
    PreparedReport sheet = prepareCreditsSheet(QFileInfo(file).completeBaseName(), credits, bankSize());
    m_log->appendLine(QStringLiteral("Credits sheet of %1: %2 samples").arg(file).arg(credits.size()));
    showCreditsPreview(sheet);
}

void MpcKitsPage::SelectCheckFolderButtonClick(QObject*)
{
    const QString folder = m_dialogs.chooseFolder(programFolder());
    if (!folder.isEmpty())
        m_ui->CheckFolderEdit->setText(QDir::toNativeSeparators(folder));
}

void MpcKitsPage::CheckFolderButtonClick(QObject*)
{
    const QString folder = m_ui->CheckFolderEdit->text();
    if (!hasChoice(folder, QStringLiteral("a folder to check")))
        return;
    m_log->appendLine(QStringLiteral("Checking: ") + folder);
    mpc::CheckOptions options;
    options.memoryBytes = memoryBytes();
    options.bankSize = bankSize();
    mpc::FolderTotals totals;
    // checkFolder returns the faults and fills totals, which feed the load-all line below.
    const std::vector<mpc::CheckFault> faults = mpc::checkFolder(toFsPath(folder), options, &totals);
    for (const mpc::CheckFault& fault : faults)
        m_log->appendLine(QString::fromStdString(fault.line()));
    // An empty line from loadAllLine means there is nothing to report, so nothing is logged.
    if (const std::string loadAll = mpc::loadAllLine(totals, options.memoryBytes); !loadAll.empty())
        m_log->appendLine(QString::fromStdString(loadAll));
    m_log->appendLine(faults.empty() ? QStringLiteral("Nothing the sampler would refuse")
                                     : QStringLiteral("%1 faults").arg(faults.size()));
}

void MpcKitsPage::SelectKitFolderButtonClick(QObject*)
{
    const QString folder = m_dialogs.chooseFolder(programFolder());
    if (!folder.isEmpty())
        m_ui->KitFolderEdit->setText(QDir::toNativeSeparators(folder));
}

void MpcKitsPage::SelectKitTemplateButtonClick(QObject*)
{
    const QString file = chooseProgramFile(programFolder());
    if (!file.isEmpty())
        m_ui->KitTemplateEdit->setText(QDir::toNativeSeparators(file));
}

void MpcKitsPage::BuildKitButtonClick(QObject*)
{
    KitOptions options;
    options.outDir = m_ui->KitFolderEdit->text();
    if (!hasChoice(options.outDir, QStringLiteral("a new folder for the kit")))
        return;
    // A missing path passes and an empty folder is reused; an existing file or any folder with
    // entries stops the build.
    if (isNonEmptyFolderOrFile(options.outDir)) {
        m_dialogs.showMessage(QStringLiteral("%1 is not empty: a kit goes into a new folder. Choose another one.")
                                  .arg(options.outDir));
        return;
    }
    // A blank template box leaves templateFile at its default instead of passing whitespace.
    if (!m_ui->KitTemplateEdit->text().trimmed().isEmpty())
        options.templateFile = m_ui->KitTemplateEdit->text();
    options.bankSize = bankSize();
    options.memoryBytes = memoryBytes();
    options.notes = noteLayout();
    options.byInstrument = m_ui->ByInstrumentCheckBox->isChecked();
    options.convert = m_ui->ConvertCheckBox->isChecked();
    options.programFolder = programFolder();
    m_log->appendLine(QStringLiteral("Building kit: ") + options.outDir);
    // The controls stay still and the progress window stays up until buildKit returns, since both
    // are released only at the end of the handler.
    ControlsStill still(m_catalogue);
    const std::unique_ptr<RunProgress> progress = makeRunProgress(QStringLiteral("files"));
    // buildKit works on the rows that shownSampleRows gives for the catalogue.
    buildKit(m_catalogue, shownSampleRows(m_catalogue), options, *m_log, progress.get());
}
