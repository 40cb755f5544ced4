#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QTextStream>

#include "app/mpccommands.h"
#include "sampler/kitplan.h"
#include "standin.h"
#include "tests/ui/testprogramfolder.h"
#include "ui/mainform.h"
#include "ui/mpckitspage.h"
#include "ui_mainform.h"
#include "ui_mpckitspage.h"
#include "blankprogram.h"
#include "wavbytes.h"

namespace {

std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Lines as one text, so that a failure shows them readably.
std::string text(const QStringList& lines) { return lines.join('\n').toStdString(); }

// Offsets outside the slots and the MIDI tables where the program differs from `expected`.
std::vector<std::size_t> settingsDifferences(const QString& program, const std::vector<uint8_t>& expected)
{
    const mpc::ProgramFile read = mpc::ProgramFile::readFile(fsPath(program));
    std::vector<std::size_t> at;
    for (std::size_t i : blankprogram::differences({read.bytes().begin(), read.bytes().end()}, expected)) {
        if (!blankprogram::inSlotsOrTables(i))
            at.push_back(i);
    }
    return at;
}

// The window on a catalogue of one record, one song and three samples (KI00000
// "Kick A", SN00001 "Snare B", KI00002 "Kick C"), each with a converted WAV.
class MpcKitsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.valid());
        m_form = std::make_unique<TMainForm>(std::make_unique<RecordingDialogs>(&m_reports, &m_chosen, &m_messages));
        Catalogue& c = m_form->catalogue();
        c.DiskDbf.append();
        c.DiskDbf.setAsString("DiskTitle", "Blue Moods");
        c.DiskDbf.setAsString("Artist", "The Quartet");
        c.DiskDbf.setAsString("Year", "1967");
        c.DiskDbf.post();
        c.SongDbf.append();
        c.SongDbf.setAsString("SongTitle", "Night Walk");
        c.SongDbf.setAsInteger("DiskID", 0);
        c.SongDbf.post();
        QDir().mkpath(m_folder.root() + "/converted");
        for (const char* title : {"Kick A", "Snare B", "Kick C"}) {
            const QString file = m_folder.root() + "/converted/" + title + ".wav";
            wavbytes::writeWav(fsPath(file));
            c.SampleDbf.append();
            c.SampleDbf.setAsString("SampleTitle", title);
            c.SampleDbf.setAsInteger("SampleTypeID", 1);
            c.SampleDbf.setAsInteger("InstrumentTypeID", QString(title).startsWith("Kick") ? 1 : 2);
            c.SampleDbf.setAsInteger("SongID", 0);
            c.SampleDbf.setAsString("File", file);
            c.SampleDbf.post();
        }
        c.SampleDbf.first();
    }
    void TearDown() override { m_form.reset(); }

    MpcKitsPage& page() { return *m_form->mpcKitsPage(); }
    Ui::MpcKitsPage* pageUi() { return page().ui(); }
    QStringList memo() { return pageUi()->MpcKitsMemo->toPlainText().split('\n'); }

    TestProgramFolder m_folder;
    QStringList m_reports;
    QStringList m_messages;
    QString m_chosen;
    std::unique_ptr<TMainForm> m_form;
};

TEST_F(MpcKitsPageTest, StandsAfterToolsWithItsControls)
{
    QTabWidget* pages = m_form->ui()->MainPageControl;
    EXPECT_EQ(pages->indexOf(&page()), pages->indexOf(m_form->ui()->TabSheet1) + 1);
    EXPECT_EQ(pages->tabText(pages->indexOf(&page())), "MPC Kits");
    EXPECT_EQ(pages->indexOf(m_form->ui()->AboutTabSheet), pages->indexOf(&page()) + 1);
    EXPECT_EQ(page().bankSize(), 12);
    EXPECT_EQ(page().memoryBytes(), 16ULL << 20);
    pageUi()->BankComboBox->setCurrentIndex(1);
    pageUi()->MemoryComboBox->setCurrentIndex(1);
    EXPECT_EQ(page().bankSize(), 16);
    EXPECT_EQ(page().memoryBytes(), 128ULL << 20);
    pageUi()->MpcKitsMemo->ensurePolished();
    EXPECT_TRUE(QFontInfo(pageUi()->MpcKitsMemo->font()).fixedPitch());

}

// A button pressed before its box is filled is a hint, not an error: a plain
// message says what to choose, no error report comes up, and nothing runs.
TEST_F(MpcKitsPageTest, AMissingChoiceIsAPlainMessage)
{
    const std::pair<QPushButton*, const char*> cases[] = {
        {pageUi()->CheckFolderButton, "Choose a folder to check first."},
        {pageUi()->TraceProgramButton, "Choose a program file (.pgm) first."},
        {pageUi()->CreditsSheetButton, "Choose a program file (.pgm) first."},
        {pageUi()->BuildKitButton, "Choose a new folder for the kit first."},
    };
    for (const auto& [button, message] : cases) {
        m_messages.clear();
        button->click();
        EXPECT_EQ(text(m_messages), message) << button->objectName().toStdString();
    }
    EXPECT_TRUE(m_reports.isEmpty()) << text(m_reports);
    EXPECT_TRUE(pageUi()->MpcKitsMemo->toPlainText().isEmpty());
}

// The page's kit button takes the rows the Samples grid's filter shows; the kit
// passes the page's check, and both the page and the Tools page trace it back.
TEST_F(MpcKitsPageTest, KitFromTheFilterChecksCleanAndTracesBack)
{
    Dataset& samples = m_form->catalogue().SampleDbf;
    samples.setFilter("MPC = \"KI*\"");
    samples.setFiltered(true);

    const QString kit = m_folder.root() + "/Kick Kit";
    m_chosen = kit;
    pageUi()->SelectKitFolderButton->click();
    EXPECT_EQ(pageUi()->KitFolderEdit->text(), native(kit));
    pageUi()->BuildKitButton->click();
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join('\n').toStdString();
    EXPECT_EQ(text(memo()), text(QStringList{"Building kit: " + native(kit),
                                   "Kick Kit01.pgm: 2 samples on pads A01 (1) to A02 (2), 80 bytes of audio data; Kick "
                                   "Kit01.credits.csv",
                                   "Kit written to " + native(kit) + ": 2 samples in 1 programs"}));

    // The program's pads as the sampler saves a blank program.
    EXPECT_EQ(settingsDifferences(kit + "/Kick Kit01.pgm", blankprogram::samplerBlankProgram()),
              std::vector<std::size_t>{});

    m_chosen = kit;
    pageUi()->SelectCheckFolderButton->click();
    pageUi()->CheckFolderButton->click();
    EXPECT_EQ(text(memo().mid(3)),
              text(QStringList{"Checking: " + native(kit),
                               "Load all: the programs' samples need 80 bytes of audio data, the memory holds "
                               "16777216 bytes: it fits",
                               "Nothing the sampler would refuse"}));

    const QString program = kit + "/Kick Kit01.pgm";
    m_chosen.clear();
    page().chooseProgramFile = [&](const QString&) { return program; };
    pageUi()->SelectProgramFileButton->click();
    pageUi()->TraceProgramButton->click();
    const QString line = "   DiskTitle: Blue Moods   Artist: The Quartet   Song: Night Walk";
    const QStringList traced{"Reporting: " + native(program), "Pad A01 (1) layer 1: MPC: KI00000" + line,
                             "Pad A02 (2) layer 1: MPC: KI00002" + line};
    EXPECT_EQ(text(memo().mid(6)), text(traced));

    // The Tools page takes the program file instead of a folder.
    m_form->ui()->ProgramDirEdit->setText(program);
    m_form->ui()->GenerateProgramReportButton->click();
    // (The Tools page names the program as it was typed.)
    QStringList typed = traced;
    typed[0] = "Reporting: " + program;
    EXPECT_EQ(m_form->ui()->ProgramReportMemo->toPlainText().toStdString(), text(typed));

    // A second build into the same folder is refused with a plain message (not the
    // error report) and leaves the folder as it was.
    pageUi()->BuildKitButton->click();
    EXPECT_TRUE(m_reports.isEmpty()) << text(m_reports);
    EXPECT_EQ(text(m_messages), text({native(kit) + " is not empty: a kit goes into a new folder. Choose another one."}));
    EXPECT_EQ(QDir(kit).entryList(QDir::Files).size(), 4);
}

// A template program chosen on the page: the kit keeps its pad settings.
TEST_F(MpcKitsPageTest, KitOnATemplateKeepsItsPadSettings)
{
    mpc::ProgramFile mine;
    std::array<uint8_t, mpc::ProgramFile::kFileSize> bytes = mine.bytes();
    for (std::size_t i = 0x18; i < bytes.size(); ++i) {
        if (!blankprogram::inSlotsOrTables(i))
            bytes[i] = uint8_t(i % 13 + 1);
    }
    const QString pattern = m_folder.root() + "/My pads.pgm";
    mpc::ProgramFile::fromBytes(bytes, "mine").writeFile(fsPath(pattern));
    page().chooseProgramFile = [&](const QString&) { return pattern; };
    pageUi()->SelectKitTemplateButton->click();
    EXPECT_EQ(pageUi()->KitTemplateEdit->text(), native(pattern));

    const QString kit = m_folder.root() + "/Mine";
    pageUi()->KitFolderEdit->setText(kit);
    pageUi()->BuildKitButton->click();
    EXPECT_TRUE(m_reports.isEmpty()) << text(m_reports);
    EXPECT_EQ(settingsDifferences(kit + "/Mine01.pgm", {bytes.begin(), bytes.end()}), std::vector<std::size_t>{});
    EXPECT_EQ(mpc::ProgramFile::readFile(fsPath(kit + "/Mine01.pgm")).slot(2, 0).name, "KI00002");
}

// The page's kit choices are the `kit` command's options: a kit built from the
// page with each choice holds the programs the command writes with that option,
// byte for byte, and each choice changes the kit.
TEST_F(MpcKitsPageTest, KitChoicesWriteTheProgramsOfTheCommand)
{
#ifdef MPC_SOX_PROGRAM
    installRealTool(QStringLiteral(MPC_SOX_PROGRAM), m_folder.program() + "sox/sox");
#endif
    // A fourth row whose file the sampler refuses as it is (48 kHz).
    Catalogue& c = m_form->catalogue();
    const QString refused = m_folder.root() + "/converted/Kick D.wav";
    wavbytes::writeWav(fsPath(refused), {.rate = 48000, .frames = 480});
    c.SampleDbf.append();
    c.SampleDbf.setAsString("SampleTitle", "Kick D");
    c.SampleDbf.setAsInteger("SampleTypeID", 1);
    c.SampleDbf.setAsInteger("InstrumentTypeID", 1);
    c.SampleDbf.setAsInteger("SongID", 0);
    c.SampleDbf.setAsString("File", refused);
    c.SampleDbf.post();

    struct Choice {
        const char* name;
        int notes;  // the index in the notes box
        bool byInstrument;
        bool convert;
        QStringList options;
    };
    const Choice choices[] = {
        {"plain", 0, false, false, {}},
        {"chromatic", 1, false, false, {"--notes", "chromatic"}},
        {"byinstrument", 0, true, false, {"--by-instrument"}},
#ifdef MPC_SOX_PROGRAM
        {"convert", 0, false, true, {"--convert"}},
#endif
        {"all", 1, true, true, {"--notes", "chromatic", "--by-instrument", "--convert"}},
    };
    for (const Choice& choice : choices) {
        pageUi()->NotesComboBox->setCurrentIndex(choice.notes);
        pageUi()->ByInstrumentCheckBox->setChecked(choice.byInstrument);
        pageUi()->ConvertCheckBox->setChecked(choice.convert);
        pageUi()->KitFolderEdit->setText(m_folder.root() + "/page/" + choice.name);
        pageUi()->BuildKitButton->click();
    }
    EXPECT_TRUE(m_reports.isEmpty()) << text(m_reports);
    EXPECT_EQ(page().noteLayout(), mpc::NoteLayout::Chromatic);
    m_form.reset();  // the command opens the catalogue itself

    const auto programBytes = [](const QString& folder) {
        std::vector<std::vector<uint8_t>> programs;
        for (const QString& name : QDir(folder).entryList({"*.pgm"}, QDir::Files, QDir::Name)) {
            const auto bytes = mpc::ProgramFile::readFile(fsPath(folder + "/" + name)).bytes();
            programs.emplace_back(bytes.begin(), bytes.end());
        }
        return programs;
    };
    const QString plain = m_folder.root() + "/page/plain";
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.name);
        const QString fromPage = m_folder.root() + "/page/" + choice.name;
        const QString fromCommand = m_folder.root() + "/command/" + choice.name;
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        runKitCommand(QStringList{"--out", fromCommand} + choice.options + QStringList{"--mpc", "KI00000", "SN00001",
                                                                                        "KI00002", "KI00003"},
                      outStream, errStream);
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        EXPECT_EQ(QDir(fromPage).entryList(QDir::Files), QDir(fromCommand).entryList(QDir::Files));
        ASSERT_FALSE(programBytes(fromPage).empty());
        EXPECT_TRUE(programBytes(fromPage) == programBytes(fromCommand)) << out.toStdString();
        if (fromPage != plain) {
            EXPECT_FALSE(programBytes(fromPage) == programBytes(plain)) << "the choice changes nothing";
        }
    }
}

TEST_F(MpcKitsPageTest, CreditsSheetOpensInThePreview)
{
    const QString program = m_folder.root() + "/Beat.pgm";
    mpc::kitProgram({"SN00001", "KI00000", "XX00009"}).writeFile(fsPath(program));
    int pages = 0;
    page().showCreditsPreview = [&](PreparedReport& report) { pages = report.pageCount(); };
    pageUi()->ProgramFileEdit->setText(program);
    pageUi()->CreditsSheetButton->click();
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join('\n').toStdString();
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(text(memo()), text(QStringList{"Credits sheet of " + program + ": 3 samples"}));
}

}  // namespace
