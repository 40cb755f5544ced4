/*
 * Drives the main window with Qt Test clicks and keys against a small catalogue written into a
 * temporary program folder, and checks layout, filters, look-ups, navigation and playback. For
 * each test, SetUp writes two records, two songs and two samples with the post rules bound, then
 * opens the window with PageDialogs. PageDialogs records error reports and questions in Asked and
 * answers every confirmation from it. Tests read the window's controls through ui and its tables
 * through catalogue(), so the checks look at the data the window itself holds.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "browse/postrules.h"
#include "browse/sampleplayback.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "ui/datasettablemodel.h"
#include "ui/dbgrid.h"
#include "ui/dblookupcombobox.h"
#include "ui/dbnavigator.h"
#include "standin.h"
#include "tests/ui/testprogramfolder.h"
#include "ui/mainform.h"
#include "ui_mainform.h"

namespace {

// What the window asked during a test: each error report and confirmation question in order, and
// the one answer every confirmation gets. Tests set answer before the click that asks.
struct Asked {
    QStringList errorReports;
    QStringList questions;
    bool answer = false;
};

class PageDialogs final : public UserDialogs {
public:
    // Holds a pointer only, so the Asked must outlive these dialogs. In the fixture it does, since
    // m_asked is declared before m_form and TearDown drops the form first.
    explicit PageDialogs(Asked* asked) : m_asked(asked) {}
    void showMessage(const QString&) override {}
    // Records the text and always answers Ok, so a report never halts the test; tests count the
    // reports afterwards.
    ErrorChoice showErrorReport(const QString& text) override
    {
        m_asked->errorReports << text;
        return ErrorChoice::Ok;
    }
    QString chooseFolder(const QString&) override { return {}; }
    // Every question is kept, so a test can check the exact wording as well as the count.
    bool confirm(const QString& text) override
    {
        m_asked->questions << text;
        return m_asked->answer;
    }
    // Does nothing, so code that would end the program carries on inside the test.
    void abortProgram() override {}

private:
    Asked* m_asked;
};

// A failed open fails the test through ASSERT_TRUE, which returns from this void helper only; the
// calling test goes on. executable adds owner execute permission after the bytes are written.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// An 8 x 4 PNG of one colour, so pictureColour can tell the files apart by pixel (0, 0).
void writePicture(const QString& path, QColor colour)
{
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// Two records, a song on each, and a sample of each song (KI00000 and DL00001),
// in a temporary program folder; the working directory holds wave/images and a
// stand-in player that writes its arguments to played.txt.
class CataloguePages : public ::testing::Test {
protected:
    // Order matters here: the tables are filled and closed first, and only then is the window
    // built, so it opens with the rows already in place.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.valid());
        QDir().mkpath(m_work + "/wave/images");
        // The program at sox/play under the work folder is set to record, so pressing Play leaves
        // its arguments in played.txt instead of playing anything.
        installStandIn(m_work + "/sox/play", "record");

        {
            // Written before the window binds its controls, with the post rules.
            Catalogue c;
            c.setDataDirectory(m_program + "data");
            c.openAll();
            PostRules rules(c);
            rules.bind();
            addRow(c.DiskDbf, {{"DiskTitle", "Funk Classics"}, {"Artist", "James"}, {"Year", "1970"}});
            addRow(c.DiskDbf, {{"DiskTitle", "12\" Soul"}, {"Artist", "Aretha"}, {"Year", "1967"}});
            // DiskID and SongID point at rows by zero-based Id: song 0 belongs to the first record
            // and song 1 to the second. Later tests rely on the post rule copying title and artist
            // from them.
            addRow(c.SongDbf, {{"SongTitle", "Funky Drummer"}, {"BPM", "100"}, {"DiskID", 0}});
            addRow(c.SongDbf, {{"SongTitle", "Respect"}, {"BPM", "115"}, {"DiskID", 1}});
            // With the rules bound, these two samples get the MPC names KI00000 and DL00001 that
            // later tests look for.
            addRow(c.SampleDbf,
                   {{"SampleTitle", "Kick"}, {"SampleTypeID", 2}, {"InstrumentTypeID", 1}, {"SongID", 0}});
            addRow(c.SampleDbf,
                   {{"SampleTitle", "Loop"}, {"SampleTypeID", 1}, {"InstrumentTypeID", 8}, {"SongID", 1}});
            // Closed before the window is made, so the window's own Catalogue opens the same data
            // afresh.
            c.closeAll();
        }
        m_form = std::make_unique<TMainForm>(std::make_unique<PageDialogs>(&m_asked));
        ui = m_form->ui();
        m_form->show();
        // Clicks need a shown, laid-out window; without this wait, visualRect and the mouse
        // positions could point at nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void TearDown() override
    {
        // The form goes first, while m_asked and the folder still exist, because its dialogs point
        // into m_asked.
        m_form.reset();
    }

    // Appends, sets each named field, then posts, so any post rules bound to the table run for
    // every row added.
    static void addRow(Dataset& table, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        table.append();
        for (const auto& [field, value] : values)
            table.setValue(field, value);
        table.post();
    }

    Catalogue& catalogue() { return m_form->catalogue(); }

    void showPage(QWidget* page) { ui->MainPageControl->setCurrentWidget(page); }

    // A user's click on the toggle, then the counts of the three grids.
    std::vector<int> clickAndCount(QAbstractButton* toggle)
    {
        // The counts are read straight after the click, so the filter must already be in effect
        // when the click returns.
        QTest::mouseClick(toggle, Qt::LeftButton);
        return {ui->DiskDBGrid->model()->rowCount(), ui->SongDBGrid->model()->rowCount(),
                ui->DBGrid1->model()->rowCount()};
    }

    void clickRow(DBGrid* grid, int row)
    {
        // Aims at the centre of column 1 of the row, which only works while that row is scrolled
        // into view.
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    QColor pictureColour() const
    {
        // An empty pixmap gives an invalid QColor, which equals none of the test colours.
        const QPixmap picture = ui->WaveFormImage->pixmap();
        return picture.isNull() ? QColor() : picture.toImage().pixelColor(0, 0);
    }

    TestProgramFolder m_folder;
    // Initialised from m_folder, which is declared above and so is already built; moving these
    // members above it would read an unbuilt folder.
    const QString m_program = m_folder.program();
    const QString m_work = m_folder.work();
    Asked m_asked;
    std::unique_ptr<TMainForm> m_form;
    // Borrowed from the form and set in SetUp; it is valid only while the form it came from lives.
    Ui::TMainForm* ui = nullptr;
};

}  // namespace

TEST_F(CataloguePages, FrameIsFixedAndTheControlsStandWhereTheFormPutsThem)
{
    m_form->resize(1200, 700);
    // The window refuses the larger size: asking for 1200 x 700 still leaves it at 1024 x 508.
    EXPECT_EQ(m_form->size(), QSize(1024, 508)) << "the border is fixed";
    EXPECT_EQ(m_form->windowIcon().pixmap(128, 100).size(), QSize(128, 100));

    const struct {
        QWidget* control;
        QWidget* parent;
        QRect geometry;
        const char* text;
    } controls[] = {
        {ui->DiskDBGrid, ui->DisksTabSheet, {0, 0, 824, 224}, nullptr},
        {ui->Label1, ui->DisksTabSheet, {8, 232, 143, 20}, "Enter new record:"},
        {ui->DiskYearDBEdit, ui->DisksTabSheet, {8, 400, 80, 23}, nullptr},
        {ui->DBLookupComboBox1, ui->DisksTabSheet, {188, 400, 108, 23}, nullptr},
        {ui->DBNavigator1, ui->DisksTabSheet, {9, 433, 391, 25}, nullptr},
        {ui->Image2, ui->DisksTabSheet, {416, 224, 408, 248}, nullptr},
        {ui->Label10, ui->SongTabSheet, {8, 312, 157, 20}, "Song Sample name"},
        {ui->DBLookupComboBox2, ui->SongTabSheet, {256, 397, 176, 23}, nullptr},
        {ui->DBGrid1, ui->SampleTabSheet, {0, 0, 824, 244}, nullptr},
        {ui->DBLookupComboBox5, ui->SampleTabSheet, {424, 333, 80, 23}, nullptr},
        {ui->Label18, ui->SampleTabSheet, {544, 256, 63, 20}, "MPC File"},
        {ui->PlaySampleButton, ui->SampleTabSheet, {544, 304, 272, 25}, "Play"},
        {ui->WaveFormImage, ui->SampleTabSheet, {544, 352, 274, 104}, nullptr},
        {ui->Label19, ui->AboutTabSheet, {8, 8, 284, 180},
         "MPC Tamboro Version 0.98\n\nProgramming:\n   The MPC Tamboro developers\n\nUsing:\n   sox and waveform\n\n"
         "Have fun"},
        {ui->Image1, m_form.get(), {848, 0, 178, 120}, nullptr},
        {ui->DiskToggleBox, m_form.get(), {864, 152, 144, 25}, "Filter Record"},
        {ui->SongFilterToggleBox, m_form.get(), {864, 280, 144, 25}, "Filter Song Name"},
        {ui->SampleDBComboBox, m_form.get(), {864, 384, 144, 23}, "Song"},
        {ui->MPCToggleBox, m_form.get(), {864, 472, 144, 25}, "Filter MPC File"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(c.control->parentWidget(), c.parent);
        // For labels, the top-left corner and the height must match, and the expected width is
        // only a minimum. For example, Label1 at (8, 232), 20 high and 150 wide passes; 140 wide
        // fails.
        if (c.control->objectName().startsWith("Label")) {
            // A label grows to the right where the stand-in face is wider than the form's.
            const QRect g = c.control->geometry();
            EXPECT_EQ(QRect(g.topLeft(), QSize(c.geometry.width(), g.height())), c.geometry);
            EXPECT_GE(g.width(), c.geometry.width());
            EXPECT_LE(c.control->sizeHint().width(), g.width()) << "the text is cut off";
        } else {
            EXPECT_EQ(c.control->geometry(), c.geometry);
        }
        if (!c.text)
            continue;
        // Texts are compared by the kind of control; for a combo box it is the current text.
        if (auto* label = qobject_cast<QLabel*>(c.control)) {
            EXPECT_EQ(label->text(), c.text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(c.control)) {
            EXPECT_EQ(button->text(), c.text);
        } else if (auto* box = qobject_cast<QComboBox*>(c.control)) {
            EXPECT_EQ(box->currentText(), c.text);
        }
    }
    // Labels: bold, 16 pixels, lime; the MPC file label white and not bold.
    EXPECT_TRUE(ui->Label1->font().bold());
    EXPECT_EQ(ui->Label1->font().pixelSize(), 16);
    EXPECT_EQ(ui->Label1->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_FALSE(ui->Label18->font().bold());
    EXPECT_EQ(ui->Label18->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(ui->WaveFormImage->hasScaledContents());
    EXPECT_FALSE(ui->Image5->pixmap().isNull());

    // The instrument list offers every type but "Song"; both selectors start on "Song".
    EXPECT_EQ(ui->InstrumentDBComboBox->count(), 16);
    EXPECT_EQ(ui->InstrumentDBComboBox->findText("Song"), -1);
    EXPECT_EQ(ui->InstrumentDBComboBox->currentText(), "Song");
    EXPECT_EQ(ui->SampleDBComboBox->count(), 9);
}

// The Songs grid's seventh column is titled "Title" and stays empty.
TEST_F(CataloguePages, SongsGridEndsInAnEmptyTitleColumn)
{
    QAbstractItemModel* songs = ui->SongDBGrid->model();
    ASSERT_EQ(songs->columnCount(), 7);
    EXPECT_EQ(songs->headerData(6, Qt::Horizontal).toString(), "Title");
    EXPECT_EQ(songs->headerData(1, Qt::Horizontal).toString(), "SONGTITLE");
    EXPECT_EQ(songs->data(songs->index(0, 1)).toString(), "Funky Drummer");
    // Column 4 holds the record title, which the post rule filled from DiskID 0 when SetUp posted
    // the song.
    EXPECT_EQ(songs->data(songs->index(0, 4)).toString(), "Funk Classics") << "the post rule copied it";
    EXPECT_TRUE(songs->data(songs->index(0, 6)).toString().isEmpty());
    EXPECT_EQ(ui->DBGrid1->model()->headerData(2, Qt::Horizontal).toString(), "MPC");
}

TEST_F(CataloguePages, EditsTakeNoMoreThanTheirLimit)
{
    // The edit already holds four characters, and the whole of the five-key input is refused at
    // the limit.
    QTest::keyClicks(ui->DiskYearDBEdit, "19991");
    EXPECT_EQ(ui->DiskYearDBEdit->text(), "1970");  // the edit held "1970": full
    ui->DiskYearDBEdit->selectAll();
    // With everything selected, the first key replaces the selection and the next three fill the
    // four places; the fifth key is dropped, leaving 1999.
    QTest::keyClicks(ui->DiskYearDBEdit, "19995");
    EXPECT_EQ(ui->DiskYearDBEdit->text(), "1999");
    // Typing alone puts the table into Edit; nothing has been posted yet.
    EXPECT_EQ(catalogue().DiskDbf.state(), DatasetState::Edit);
    EXPECT_EQ(ui->DBEdit5->maxLength(), 80) << "the sample title's field width";
}

TEST_F(CataloguePages, DeleteAsksAndCancelKeepsTheRow)
{
    // Button 5 deletes. The first click is answered no and the second yes, so the same question is
    // asked twice.
    QAbstractButton* remove = ui->DBNavigator1->button(5);
    m_asked.answer = false;
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(m_asked.questions, QStringList{"Delete record?"});
    EXPECT_EQ(catalogue().DiskDbf.recordCount(), 2);
    m_asked.answer = true;
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(catalogue().DiskDbf.recordCount(), 1);
    // After the first record is deleted, the current row moves to the one that is left.
    EXPECT_EQ(ui->DiskTitleDBEdit->text(), "12\" Soul");
}

// Choosing a song writes its Id and leaves the sample in edit; the post runs the rule.
TEST_F(CataloguePages, ChoosingASongWritesSongIdAndThePostRunsTheRule)
{
    showPage(ui->SampleTabSheet);
    Dataset& samples = catalogue().SampleDbf;
    ASSERT_EQ(ui->DBLookupComboBox3->currentText(), "Funky Drummer");
    ui->DBLookupComboBox3->setFocus();
    // Down moves the look-up to the next song, and its Id is written into the sample at once,
    // while the table stays in Edit.
    QTest::keyClick(ui->DBLookupComboBox3, Qt::Key_Down);
    EXPECT_EQ(ui->DBLookupComboBox3->currentText(), "Respect");
    EXPECT_EQ(samples.state(), DatasetState::Edit);
    EXPECT_EQ(samples.asInteger("SongID"), 1);
    EXPECT_EQ(samples.asString("SongTitle"), "Funky Drummer") << "copied only when posted";

    // Button 7 posts, which runs the rule that copies title and artist. The MPC name stays KI00000
    // although the song changed.
    QTest::mouseClick(ui->DBNavigator3->button(7), Qt::LeftButton);
    EXPECT_EQ(samples.state(), DatasetState::Browse);
    EXPECT_EQ(samples.asString("SongTitle"), "Respect");
    EXPECT_EQ(samples.asString("Artist"), "Aretha");
    EXPECT_EQ(samples.asString("MPC"), "KI00000");
    EXPECT_FALSE(m_form->ISEDIT);
    EXPECT_TRUE(m_asked.errorReports.isEmpty()) << m_asked.errorReports.join("|").toStdString();
}

// The picture follows the grid; a file that is no picture is reported by name.
TEST_F(CataloguePages, MovingThroughTheSamplesGridChangesThePicture)
{
    // Relative paths, resolved against the working folder that holds wave/images.
    writePicture("wave/images/KI00000.wav.png", Qt::red);
    writePicture("wave/images/DL00001.wav.png", Qt::blue);
    showPage(ui->SampleTabSheet);
    clickRow(ui->DBGrid1, 1);
    EXPECT_EQ(catalogue().SampleDbf.asString("MPC"), "DL00001");
    EXPECT_EQ(pictureColour(), QColor(Qt::blue));
    clickRow(ui->DBGrid1, 0);
    EXPECT_EQ(pictureColour(), QColor(Qt::red));

    // With its file gone, the picture is cleared and no report is made; the single report counted
    // below comes only from the broken file.
    ASSERT_TRUE(QFile::remove("wave/images/DL00001.wav.png"));
    clickRow(ui->DBGrid1, 1);
    EXPECT_TRUE(ui->WaveFormImage->pixmap().isNull());

    writeFile("wave/images/KI00000.wav.png", "not a picture");
    clickRow(ui->DBGrid1, 0);
    ASSERT_EQ(m_asked.errorReports.size(), 1);
    // The path is compared in the platform's separators, as the report writes it.
    EXPECT_TRUE(m_asked.errorReports[0].contains(native("wave/images/KI00000.wav.png")))
        << m_asked.errorReports[0].toStdString();
    EXPECT_EQ(catalogue().SampleDbf.asString("MPC"), "KI00000") << "the table moved all the same";
}

// Each toggle: its tables, expression and captions, pressed and released.
TEST_F(CataloguePages, EachToggleFiltersItsTablesAndShowsItsCaptions)
{
    const struct {
        QLineEdit* text;
        QComboBox* selector;
        const char* typed;
        QPushButton* toggle;
        std::vector<int> rows;
        const char* sampleFilter;
        const char* released;
    } cases[] = {
        {ui->DiskFilterEdit, nullptr, "Funk", ui->DiskToggleBox, {1, 1, 1}, "DiskTitle = \"Funk*\"", "Filter Disk"},
        {ui->ArtistFilterEdit, nullptr, "Are", ui->ArtistToggleBox, {1, 1, 1}, "Artist = \"Are*\"", "Filter Artist"},
        {ui->SongFilterEdit, nullptr, "Resp", ui->SongFilterToggleBox, {2, 1, 1}, "SongTitle = \"Resp*\"",
         "Filter Song Title"},
        {nullptr, ui->InstrumentDBComboBox, "Kick", ui->FilterInstrumentToggleBox, {2, 2, 1}, "InstrumentTypeID=1",
         "Filter Instrument"},
        {nullptr, ui->SampleDBComboBox, "Drumloop", ui->SampleTypeToggleBox, {2, 2, 1}, "SampleTypeID=1",
         "Filter Sample Type"},
        {ui->MPCFilterEdit, nullptr, "DL", ui->MPCToggleBox, {2, 2, 1}, "MPC = \"DL*\"", "Filter MPC File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampleFilter);
        if (c.text) {
            QTest::keyClicks(c.text, c.typed);
        } else {
            // The selector shows "Song" at first, so the text is selected and replaced rather than
            // added to.
            c.selector->lineEdit()->selectAll();
            QTest::keyClicks(c.selector->lineEdit(), c.typed);
        }
        EXPECT_EQ(clickAndCount(c.toggle), c.rows);
        EXPECT_TRUE(c.toggle->isChecked());
        EXPECT_EQ(c.toggle->text(), "deactivate filter");
        EXPECT_EQ(catalogue().SampleDbf.filter(), c.sampleFilter);
        // Releasing brings back every row in all three grids, and the caption becomes the case's
        // released text.
        EXPECT_EQ(clickAndCount(c.toggle), (std::vector<int>{2, 2, 2}));
        EXPECT_EQ(c.toggle->text(), c.released);
    }
    EXPECT_TRUE(m_asked.errorReports.isEmpty()) << m_asked.errorReports.join("|").toStdString();
}

// The later toggle's expression wins where it covers a table; releasing it
// switches off its own list and leaves the earlier toggle pressed.
TEST_F(CataloguePages, TwoTogglesOneAfterTheOther)
{
    QTest::keyClicks(ui->ArtistFilterEdit, "James");
    QTest::keyClicks(ui->MPCFilterEdit, "DL");
    EXPECT_EQ(clickAndCount(ui->ArtistToggleBox), (std::vector<int>{1, 1, 1}));
    // Disks and songs stay filtered by artist James, while samples are now filtered by DL* alone,
    // which passes the Respect sample.
    EXPECT_EQ(clickAndCount(ui->MPCToggleBox), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(catalogue().SongDbf.filter(), "Artist = \"James*\"");
    EXPECT_EQ(catalogue().SampleDbf.filter(), "MPC = \"DL*\"");
    EXPECT_EQ(catalogue().SampleDbf.asString("Artist"), "Aretha") << "samples are filtered by MPC name only";

    // Releasing the MPC toggle shows every row in all three grids, even the disks and songs the
    // still-pressed artist toggle had filtered.
    EXPECT_EQ(clickAndCount(ui->MPCToggleBox), (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(ui->ArtistToggleBox->isChecked());
    EXPECT_EQ(ui->ArtistToggleBox->text(), "deactivate filter");
    EXPECT_EQ(ui->MPCToggleBox->text(), "Filter MPC File");
}

// A sample title typed and not posted is posted, with its rule, before the filter applies.
TEST_F(CataloguePages, APendingEditIsPostedBeforeAFilterApplies)
{
    showPage(ui->SampleTabSheet);
    ui->DBEdit5->selectAll();
    QTest::keyClicks(ui->DBEdit5, "Kick 2");
    QTest::keyClicks(ui->SongFilterEdit, "Funky");
    // Toggling the song filter posts the typed sample title first; the MPC name stays as it was.
    EXPECT_EQ(clickAndCount(ui->SongFilterToggleBox), (std::vector<int>{2, 1, 1}));
    Dataset& samples = catalogue().SampleDbf;
    EXPECT_EQ(samples.state(), DatasetState::Browse);
    EXPECT_EQ(samples.asString("SampleTitle"), "Kick 2");
    EXPECT_EQ(samples.asString("MPC"), "KI00000");
    EXPECT_EQ(ui->DBGrid1->model()->data(ui->DBGrid1->model()->index(0, 1)).toString(), "Kick 2");
}

// Picking a type changes only the selector's text; the filter then moves the type table.
TEST_F(CataloguePages, PickingSnareChangesNoRowOfTheTypeTable)
{
    Dataset& instruments = catalogue().InstrumentTypeDbf;
    const int before = instruments.recNo();
    QComboBox* selector = ui->InstrumentDBComboBox;
    selector->showPopup();
    // Picks Snare through the popup as a user would. Only the selector's text changes; the type
    // table's current row stays on "Song".
    selector->view()->setCurrentIndex(selector->model()->index(selector->findText("Snare"), 0));
    QTest::keyClick(selector->view(), Qt::Key_Return);
    EXPECT_EQ(ui->InstrumentDBComboBox->currentText(), "Snare");
    EXPECT_EQ(instruments.state(), DatasetState::Browse);
    EXPECT_EQ(instruments.recNo(), before);
    EXPECT_EQ(instruments.asString("Type"), "Song");

    // Pressing the toggle looks Snare up and moves the type table to it, giving
    // InstrumentTypeID=2. No sample has that type, so the grid is empty.
    QTest::mouseClick(ui->FilterInstrumentToggleBox, Qt::LeftButton);
    EXPECT_EQ(catalogue().SampleDbf.filter(), "InstrumentTypeID=2");
    EXPECT_EQ(instruments.asString("Type"), "Snare");
    EXPECT_EQ(ui->InstrumentDBComboBox->currentText(), "Snare");
    EXPECT_EQ(ui->DBGrid1->model()->rowCount(), 0);

    // A name that names no type lets no sample pass.
    QTest::mouseClick(ui->FilterInstrumentToggleBox, Qt::LeftButton);
    ui->InstrumentDBComboBox->lineEdit()->selectAll();
    QTest::keyClicks(ui->InstrumentDBComboBox->lineEdit(), "Kazoo");
    QTest::mouseClick(ui->FilterInstrumentToggleBox, Qt::LeftButton);
    // A name with no type gives the Id -1, and the type table stays where the last match left it.
    EXPECT_EQ(catalogue().SampleDbf.filter(), "InstrumentTypeID=-1");
    EXPECT_EQ(instruments.asString("Type"), "Snare");
}

// A type name typed in full stays as typed, though a longer entry starts with it,
// and so does its letter case; the toggle filters by what was typed.
TEST_F(CataloguePages, TypedTypeNamesStayAsTyped)
{
    const struct {
        QComboBox* selector;
        QPushButton* toggle;
        const char* typed;
        bool enter;
        const char* filter;
        const char* shownAfter;
    } cases[] = {
        {ui->SampleDBComboBox, ui->SampleTypeToggleBox, "Chord", false, "SampleTypeID=6", "Chord"},
        {ui->SampleDBComboBox, ui->SampleTypeToggleBox, "Chord", true, "SampleTypeID=6", "Chord"},
        {ui->SampleDBComboBox, ui->SampleTypeToggleBox, "chord", true, "SampleTypeID=-1", "chord"},
        {ui->InstrumentDBComboBox, ui->FilterInstrumentToggleBox, "Drum", false, "InstrumentTypeID=-1", "Drum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.enter ? " + Enter" : ""));
        c.selector->lineEdit()->selectAll();
        QTest::keyClicks(c.selector->lineEdit(), c.typed);
        // Return is where a completing box could swap in a longer entry; the check after it holds
        // that the typed text stays.
        if (c.enter)
            QTest::keyClick(c.selector->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(c.selector->currentText(), c.typed);
        QTest::mouseClick(c.toggle, Qt::LeftButton);
        // Matching is case-sensitive: "chord" finds no type and gives -1, while "Chord" gives 6.
        EXPECT_EQ(catalogue().SampleDbf.filter(), c.filter);
        EXPECT_EQ(c.selector->currentText(), c.shownAfter);
        // Released again, so each case starts with the toggle up.
        QTest::mouseClick(c.toggle, Qt::LeftButton);
    }
    EXPECT_TRUE(m_asked.errorReports.isEmpty()) << m_asked.errorReports.join("|").toStdString();
}

// Ctrl+End and Ctrl+Home go to the last and the first row and keep the column,
// so the grid does not scroll its first columns out of view.
TEST_F(CataloguePages, CtrlEndAndCtrlHomeKeepTheColumn)
{
    // 30 more rows make 32, enough to scroll. recNo counts from 1, so the last grid row, 31, is
    // record 32.
    for (int i = 0; i < 30; ++i)
        addRow(catalogue().DiskDbf, {{"DiskTitle", QStringLiteral("Record %1").arg(i)}});
    catalogue().DiskDbf.first();
    DBGrid* grid = ui->DiskDBGrid;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    const int lastRow = grid->model()->rowCount() - 1;

    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), lastRow);
    EXPECT_EQ(grid->currentIndex().column(), 1);
    // The horizontal scroll stays at 0, so the first columns stay in view.
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(catalogue().DiskDbf.recNo(), lastRow + 1);

    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->currentIndex().column(), 1);
    EXPECT_EQ(catalogue().DiskDbf.recNo(), 1);
    EXPECT_TRUE(m_asked.errorReports.isEmpty()) << m_asked.errorReports.join("|").toStdString();
}

// Every fixed text of the window fits its control, or is cut on purpose with an
// ellipsis (and a grid title then shows whole as its tool tip): labels, buttons,
// grid titles, the type selectors' and the type look-ups' entries.
TEST_F(CataloguePages, EveryTextFitsItsControlOrIsElidedOnPurpose)
{
    for (QLabel* label : m_form->findChildren<QLabel*>()) {
        // Skipped, since the label holds no text.
        if (label->text().isEmpty())
            continue;  // a picture
        label->ensurePolished();
        // Each line of a multi-line label is measured on its own against the label's contents
        // width.
        for (const QString& line : label->text().split('\n'))
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width())
                << label->objectName().toStdString() << ": " << line.toStdString();
    }
    for (QPushButton* button : m_form->findChildren<QPushButton*>()) {
        if (button->text().isEmpty())
            continue;
        // The style's button margin counts on both sides of the text.
        const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + margins, button->width())
            << button->objectName().toStdString() << ": " << button->text().toStdString();
    }
    for (DBGrid* grid : m_form->findChildren<DBGrid*>()) {
        QHeaderView* header = grid->horizontalHeader();
        for (int section = 0; section < header->count(); ++section) {
            const QString title = grid->model()->headerData(section, Qt::Horizontal).toString();
            // A title with 8 pixels to spare fits. Any other title must be cut at the right,
            // aligned left, and shown whole as its tool tip.
            if (header->fontMetrics().horizontalAdvance(title) + 8 <= header->sectionSize(section))
                continue;
            SCOPED_TRACE(grid->objectName().toStdString() + ": " + title.toStdString());
            EXPECT_EQ(header->textElideMode(), Qt::ElideRight);
            EXPECT_EQ(grid->model()->headerData(section, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                          Qt::AlignHorizontal_Mask,
                      Qt::AlignLeft);
            EXPECT_EQ(grid->model()->headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString(), title);
        }
    }
    // Every entry must fit the selector's line edit, less 4 pixels.
    for (QComboBox* selector : std::initializer_list<QComboBox*>{ui->InstrumentDBComboBox, ui->SampleDBComboBox}) {
        for (int i = 0; i < selector->count(); ++i)
            EXPECT_LE(selector->lineEdit()->fontMetrics().horizontalAdvance(selector->itemText(i)),
                      selector->lineEdit()->width() - 4)
                << selector->objectName().toStdString() << ": " << selector->itemText(i).toStdString();
    }
    // The instrument look-up is 80 pixels wide: short names show whole, and
    // "Closed HiHat" ends in an ellipsis instead of a cut letter.
    showPage(ui->SampleTabSheet);
    for (DBLookupComboBox* lookup : {ui->DBLookupComboBox1, ui->DBLookupComboBox4, ui->DBLookupComboBox5}) {
        QStringList shown;
        for (int i = 0; i < lookup->count(); ++i) {
            lookup->setCurrentIndex(i);
            const QString text = lookup->itemText(i);
            const QString show = lookup->shownText();
            // Each entry is shown whole or as its own beginning plus an ellipsis (U+2026); for
            // example, a shown "Closed Hi…" for "Closed HiHat" passes.
            EXPECT_TRUE(show == text || (show.endsWith(QChar(0x2026)) && text.startsWith(show.chopped(1))))
                << lookup->objectName().toStdString() << ": " << show.toStdString();
            shown << show;
        }
        if (lookup == ui->DBLookupComboBox5) {
            EXPECT_TRUE(shown.contains("Keyboard")) << shown.join('|').toStdString();
            EXPECT_TRUE(shown.contains("Kick")) << shown.join('|').toStdString();
        }
    }
}

TEST_F(CataloguePages, TabRunsThroughTheFilterPanelWithTheSongPairLast)
{
    const QStringList expected = {"DiskFilterEdit",   "DiskToggleBox",        "ArtistFilterEdit",
                                  "ArtistToggleBox",  "InstrumentDBComboBox", "FilterInstrumentToggleBox",
                                  "SampleDBComboBox", "SampleTypeToggleBox",  "MPCFilterEdit",
                                  "MPCToggleBox",     "SongFilterEdit",       "SongFilterToggleBox"};
    ui->DiskFilterEdit->setFocus();
    // Starts from the first widget, so 11 Tabs give the 12 names.
    QStringList visited = {QApplication::focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, expected);

    // The pages' own orders, along the focus chain (Tab inside a grid moves between cells).
    const struct {
        QWidget* page;
        QStringList order;
    } pages[] = {
        {ui->DisksTabSheet,
         {"DiskDBGrid", "DiskTitleDBEdit", "DiskArtistDBEdit", "DiskYearDBEdit", "DBLookupComboBox1"}},
        {ui->SongTabSheet, {"SongDBGrid", "DBEdit1", "DBEdit2", "DBEdit3", "DBLookupComboBox2", "DBEdit4"}},
        {ui->SampleTabSheet,
         {"DBGrid1", "DBEdit5", "DBEdit6", "DBEdit7", "DBEdit8", "DBLookupComboBox3", "DBLookupComboBox4",
          "DBLookupComboBox5", "MPCDBEdit", "PlaySampleButton"}},
    };
    for (const auto& p : pages) {
        QStringList order;
        QWidget* w = p.page->findChild<QWidget*>(p.order.first());
        // Walks the focus chain from the page's first widget. It counts only direct children of
        // the page that take Tab focus, stops once it has as many names as expected, and gives up
        // after 200 steps in case the chain loops.
        for (int guard = 0; w && guard < 200 && order.size() < p.order.size(); ++guard, w = w->nextInFocusChain()) {
            if (w->parentWidget() == p.page && (w->focusPolicy() & Qt::TabFocus))
                order << w->objectName();
        }
        EXPECT_EQ(order, p.order);
    }
}

// A typed quote is matched as itself.
TEST_F(CataloguePages, AQuoteTypedIntoAFilterBoxMatchesAQuote)
{
    // The typed quote must match the quote in the title: one record, one song and one sample
    // remain, and the current record is 12" Soul.
    QTest::keyClicks(ui->DiskFilterEdit, "12\"");
    EXPECT_EQ(clickAndCount(ui->DiskToggleBox), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(ui->DiskTitleDBEdit->text(), "12\" Soul");
    EXPECT_TRUE(m_asked.errorReports.isEmpty()) << m_asked.errorReports.join("|").toStdString();
}

// Play takes the text the edit shows, typed and not posted, as a plain file name.
TEST_F(CataloguePages, PlayHandsTheTypedPathToThePlayerAsAPlainFileName)
{
    showPage(ui->SampleTabSheet);
    const QString playerFile = toolFile("sox/play");
    // A name starting with a dash reaches the player prefixed with "./" in native separators,
    // followed by -t and playDevice(), so it cannot be taken for an option.
    QTest::keyClicks(ui->MPCDBEdit, "-x.wav");
    QTest::mouseClick(ui->PlaySampleButton, Qt::LeftButton);
    QFile played("played.txt");
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(played.readAll()), "[" + native("./-x.wav") + "][-t][" + playDevice() + "]");
    EXPECT_EQ(catalogue().SampleDbf.state(), DatasetState::Edit) << "playing posts nothing";

    // With the player gone, pressing Play gives one report that names the missing file.
    ASSERT_TRUE(QFile::remove(playerFile));
    QTest::mouseClick(ui->PlaySampleButton, Qt::LeftButton);
    ASSERT_EQ(m_asked.errorReports.size(), 1);
    EXPECT_TRUE(m_asked.errorReports[0].contains(native(playerFile))) << m_asked.errorReports[0].toStdString();
}

// A new user's day: a record, a song on it and a sample of the song, entered
// through the navigators, fields and look-ups; the sample gets its MPC name.
TEST_F(CataloguePages, ARecordASongAndASampleEnteredThroughThePages)
{
    // Chooses an entry through the popup by its text, as a user would.
    const auto choose = [](QComboBox* box, const QString& text) {
        box->showPopup();
        box->view()->setCurrentIndex(box->model()->index(box->findText(text), 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
    };
    Catalogue& c = catalogue();

    // Button 4 inserts and button 7 posts; the same pair is used on each navigator below.
    QTest::mouseClick(ui->DBNavigator1->button(4), Qt::LeftButton);
    EXPECT_EQ(c.DiskDbf.state(), DatasetState::Insert);
    QTest::keyClicks(ui->DiskTitleDBEdit, "Tape Box");
    QTest::keyClicks(ui->DiskArtistDBEdit, "Marlo");
    QTest::mouseClick(ui->DBNavigator1->button(7), Qt::LeftButton);
    EXPECT_EQ(c.DiskDbf.recordCount(), 3);

    showPage(ui->SongTabSheet);
    QTest::mouseClick(ui->DBNavigator2->button(4), Qt::LeftButton);
    QTest::keyClicks(ui->DBEdit1, "Loose Jam");
    choose(ui->DBLookupComboBox2, "Tape Box");
    QTest::mouseClick(ui->DBNavigator2->button(7), Qt::LeftButton);
    EXPECT_EQ(c.SongDbf.recordCount(), 3);
    // On post, the song's artist is copied from the record chosen in the look-up.
    EXPECT_EQ(c.SongDbf.asString("Artist"), "Marlo");

    showPage(ui->SampleTabSheet);
    QTest::mouseClick(ui->DBNavigator3->button(4), Qt::LeftButton);
    QTest::keyClicks(ui->DBEdit5, "Jam hat");
    choose(ui->DBLookupComboBox3, "Loose Jam");
    choose(ui->DBLookupComboBox4, "Drumsample");
    choose(ui->DBLookupComboBox5, "Open HiHat");
    QTest::mouseClick(ui->DBNavigator3->button(7), Qt::LeftButton);
    ASSERT_EQ(c.SampleDbf.recordCount(), 3);
    // The third sample gets 00002 after the two from SetUp (KI00000 and DL00001), and the field
    // edit shows the name straight away.
    EXPECT_EQ(c.SampleDbf.asString("MPC"), "OH00002");
    EXPECT_EQ(ui->DBEdit6->text(), "OH00002");
    EXPECT_EQ(c.SampleDbf.asString("Artist"), "Marlo");
    EXPECT_TRUE(m_asked.errorReports.isEmpty()) << m_asked.errorReports.join("|").toStdString();
}

// A damaged picture of the first sample is reported at start, after every table
// has opened.
TEST_F(CataloguePages, ADamagedPictureAtStartLeavesEveryTableOpen)
{
    // The window from SetUp is dropped first, so the broken file is in place before the new window
    // starts.
    m_form.reset();
    writeFile("wave/images/KI00000.wav.png", "not a picture");
    m_form = std::make_unique<TMainForm>(std::make_unique<PageDialogs>(&m_asked));
    // The report comes while the window is being built, before any click.
    ASSERT_EQ(m_asked.errorReports.size(), 1);
    EXPECT_TRUE(m_asked.errorReports[0].contains("KI00000.wav.png")) << m_asked.errorReports[0].toStdString();
    Catalogue& c = m_form->catalogue();
    for (const Dataset* table : {&c.InstrumentTypeDbf, &c.SongDbf, &c.DiskDbf, &c.SampleDbf, &c.SampleTypeDbf,
                                 &c.DiskTypeDbf})
        EXPECT_TRUE(table->active()) << table->name().toStdString();
}
