#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <stdexcept>

#include "catalogue/tablecreation.h"
#include "reports/programreport.h"
#include "sampler/programtrace.h"
#include "reports/reportpainter.h"
#include "runlog/runlog.h"
#include "testcatalogue.h"

namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Sample KI00042 of "Blue Moods" by The Quartet, song "Night Walk"; sample
// SN00043 hidden by a filter in the tests that set one.
class ProgramReport : public ::testing::Test {
protected:
    ProgramReport()
        : db([](const QString& data) { TestCatalogue::setNextId(tablePath(data, tablefile::kSample), 42); })
    {
        const int disk = db.addDisk("Blue Moods", "The Quartet");
        const int song = db.addSong("Night Walk", "92", disk);
        db.addSample("Kick one", 1, seeded::kInstrumentKick, song);
        db.addSample("Snare one", 1, 2, song);
        m_folder = m_dir.path() + "/Beat1";
        QDir().mkpath(m_folder);
    }

    Dataset& samples() { return db.catalogue.SampleDbf; }

    QStringList run(const QString& folder)
    {
        StringListRunLog log;
        runProgramReport(samples(), folder, log);
        return log.lines();
    }

    // The folder's entries in the order the file system lists them.
    QStringList listingOrder(const QString& folder) const
    {
        QStringList names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString()))
            names << QString::fromStdString(entry.path().filename().string());
        return names;
    }

    TestCatalogue db;
    QTemporaryDir m_dir;
    QString m_folder;
};

const QString kFound = "MPC: KI00042   DiskTitle: Blue Moods   Artist: The Quartet   Song: Night Walk";

TEST_F(ProgramReport, WorkedExample)
{
    for (const char* name : {"KI00042.WAV", "readme.txt", "SN00007.wav"})
        touch(m_folder + "/" + name);
    QDir().mkdir(m_folder + "/sub");

    QStringList expected{"Reporting: " + m_folder};
    for (const QString& name : listingOrder(m_folder)) {
        if (name == "KI00042.WAV")
            expected << kFound;
        else if (name == "SN00007.wav")
            expected << "could not find SN00007 in database!";
    }
    EXPECT_EQ(run(m_folder), expected);
    EXPECT_EQ(samples().asString("MPC"), "KI00042") << "current row: the last one found";
}

// Which names count and which key each gives, one file at a time.
TEST_F(ProgramReport, NamesAndKeys)
{
    struct Case {
        const char* name;
        const char* line;  // nullptr: not reported
    } cases[] = {
        {"KI00042.wav", nullptr},  // filled below: the found line
        {"KI00042.WAV", nullptr},
        {"KI00042.wav.wav", nullptr},
        {"KI00042.Wav", "-"},
        {"KI00042.wave", "could not find KI00042e in database!"},
        {"ki00042.wav", "could not find ki00042 in database!"},
        {".hidden.wav", "could not find .hidden in database!"},
        {"notes.txt", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        touch(dir.path() + "/" + c.name);
        QDir().mkdir(dir.path() + "/folder.wav");  // a folder is never reported, whatever its name
        const QStringList lines = run(dir.path());
        QStringList expected{"Reporting: " + dir.path()};
        if (!c.line)
            expected << kFound;
        else if (QString(c.line) != "-")
            expected << c.line;
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(ProgramReport, FolderTextForms)
{
    touch(m_folder + "/KI00042.wav");
    // A trailing separator adds none; the block's first line keeps the text as typed.
    EXPECT_EQ(run(m_folder + "/"), (QStringList{"Reporting: " + m_folder + "/", kFound}));
    // A missing folder: the first line alone.
    EXPECT_EQ(run(m_folder + "/missing"), QStringList{"Reporting: " + m_folder + "/missing"});
    // An empty text lists the working directory.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_folder);
    const QStringList lines = run("");
    QDir::setCurrent(previous);
    EXPECT_EQ(lines, (QStringList{"Reporting: ", kFound}));
    // In a folder whose path holds ".wav" every file counts.
    const QString wavFolder = m_dir.path() + "/backup.wav";
    QDir().mkdir(wavFolder);
    touch(wavFolder + "/readme.txt");
    EXPECT_EQ(run(wavFolder), (QStringList{"Reporting: " + wavFolder, "could not find readme.txt in database!"}));
}

// The look-up sees only the rows the filter shows; a found row becomes current.
TEST_F(ProgramReport, FilteredSampleIsNotFoundAndTheLastFoundIsCurrent)
{
    touch(m_folder + "/SN00043.wav");
    touch(m_folder + "/KI00042.wav");
    samples().setFilter(R"(MPC = "KI*")");
    samples().setFiltered(true);
    const QStringList lines = run(m_folder);
    EXPECT_TRUE(lines.contains("could not find SN00043 in database!"));
    EXPECT_TRUE(lines.contains(kFound));
    EXPECT_EQ(samples().asString("MPC"), "KI00042");
    EXPECT_TRUE(samples().filtered());
}

TEST_F(ProgramReport, TwoRunsGiveTwoBlocksInOneLog)
{
    touch(m_folder + "/KI00042.wav");
    StringListRunLog log;
    runProgramReport(samples(), m_folder, log);
    runProgramReport(samples(), m_folder, log);
    EXPECT_EQ(log.lines(), (QStringList{"Reporting: " + m_folder, kFound, "Reporting: " + m_folder, kFound}));
}

// A pending edit is posted when changed and dropped when not, also when no file
// is looked up.
TEST_F(ProgramReport, PendingEditIsSettledFirst)
{
    samples().edit();
    samples().setAsString("Scale", "Dm");
    run(m_folder);
    EXPECT_EQ(samples().state(), DatasetState::Browse);
    EXPECT_EQ(samples().asString("Scale"), "Dm");
    EXPECT_EQ(samples().asString("MPC"), "SN00043") << "the post rule ran";

    const int rows = samples().recordCount();
    samples().append();
    run(m_folder);
    EXPECT_EQ(samples().state(), DatasetState::Browse);
    EXPECT_EQ(samples().recordCount(), rows);
}

}  // namespace

namespace {

// The text item of the credits sheet's data band that shows `field`.
const ReportItem& dataItem(const ReportTemplate& layout, const QString& field)
{
    for (const ReportBand& band : layout.bands) {
        if (band.kind != BandKind::Data)
            continue;
        for (const ReportItem& item : band.items) {
            if (item.parts.size() == 1 && item.parts[0].kind == TextPart::Kind::Field && item.parts[0].text == field)
                return item;
        }
    }
    throw std::runtime_error("no item shows " + field.toStdString());
}

bool showsWhole(const ReportItem& item, const QString& text)
{
    return reportTextWidth(item, text) <= item.rect.width() - 2 * item.padding;
}

}  // namespace

// The credits sheet's columns are as wide as their texts: a long sample title
// takes the room that short records and songs leave and is shown whole; where
// the texts together are wider than the page, each column stays on the page and
// the short ones (year, type, pad, code) are never cut.
TEST(CreditsSheet, LongSampleTitlesAreShownWhole)
{
    struct Case {
        const char* sampleTitle;
        const char* diskTitle;
        bool titleWhole;
    };
    const Case cases[] = {
        {"Funky Walk break", "Blue Moods", true},
        {"Funky Walk bass line and drums, second take, slow", "Blue Moods", true},
        {"Funky Walk bass line and drums, second take, slow", "A record whose title runs on and on and on", true},
        {"An endless sample title that could never fit on one line of an A4 page in any sensible face, however "
         "wide its column",
         "A record whose title runs on and on and on and on and on", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleTitle);
        SampleCredit credit;
        credit.pad = 3;
        credit.name = QStringLiteral("KI00042");
        credit.found = true;
        credit.sampleTitle = QString::fromUtf8(c.sampleTitle);
        credit.songTitle = QStringLiteral("Night Walk");
        credit.diskTitle = QString::fromUtf8(c.diskTitle);
        credit.artist = QStringLiteral("The Quartet");
        credit.year = QStringLiteral("1967");
        credit.recordType = QStringLiteral("LP");
        credit.diskId = 1;
        const PreparedReport sheet = prepareCreditsSheet(QStringLiteral("Beat01"), {credit}, 12);
        const ReportTemplate& layout = sheet.layout;
        EXPECT_EQ(showsWhole(dataItem(layout, "Sample"), credit.sampleTitle), c.titleWhole);
        for (const auto& [field, text] : std::vector<std::pair<QString, QString>>{
                 {"Year", credit.year}, {"Type", credit.recordType}, {"Pad", "A04 (4)"}, {"MPC", credit.name},
                 {"Artist", credit.artist}, {"Song", credit.songTitle}}) {
            EXPECT_TRUE(showsWhole(dataItem(layout, field), text)) << field.toStdString();
        }
        const double page = layout.paperSize().width() - layout.margins.left() - layout.margins.right();
        for (const ReportBand& band : layout.bands) {
            for (const ReportItem& item : band.items)
                EXPECT_LE(item.rect.right(), page + 1e-9);
        }
    }
}
