/*
 * Checks the rules that turn a sample file name into its catalogue base name, its target file name
 * and its sample type, against a seeded catalogue. The fixture pins the first sample Id and adds
 * rows in order, so each MPC name is known in advance; one row is added while the post rule is
 * unbound. The table test also confirms that lookups leave the catalogue's current row in place.
 * Further tests cover a filter hiding rows and a sample type Id with no matching type.
 */
#include <gtest/gtest.h>

#include "catalogue/tablecreation.h"
#include "import/importerror.h"
#include "import/namingrules.h"
#include "runlog/runlog.h"
#include "testcatalogue.h"

namespace {

using namespace seeded;

TEST(NamingRules, BaseNameRemovesEveryWavLeftToRight)
{
    // The cases show .wav removed in any case and at any position, even mid-word as in
    // Take.Wave2.wav. Text joined by a removal stays, as in Loop.w.wavav. A bare .wav leaves an
    // empty name.
    const struct {
        const char* name;
        const char* base;
    } cases[] = {
        {"Funky Break.wav", "Funky Break"}, {"Funky Break.WAV", "Funky Break"},
        {"Loop.wav.wav", "Loop"},           {"Take.Wave2.wav", "Takee2"},
        {"notes.txt", "notes.txt"},         {"Loop.w.wavav", "Loop.wav"},  // removed text is not rescanned
        {".wav", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sampleBaseName(QString::fromLatin1(c.name)), QString::fromLatin1(c.base)) << c.name;
}

// The catalogue of the worked examples: Id 12 Funky Break (Drumloop, DL00012),
// Id 40 Horn Stab without a sample type (SO00040).
class NamingRulesTest : public ::testing::Test {
protected:
    // Setting the next Id before any row is added gives Funky Break Id 12.
    NamingRulesTest()
        : db([](const QString& data) { TestCatalogue::setNextId(tablePath(data, tablefile::kSample), 12); })
    {
        db.addSample(QStringLiteral("Funky Break"), kSampleTypeDrumloop, kInstrumentDrumloop, std::nullopt);
        // The filler rows take Ids 13 to 39, so Horn Stab gets 40 and the named rows after it get
        // 41 to 44.
        for (int id = 13; id < 40; ++id)
            db.addSample(QStringLiteral("filler"), kSampleTypeMelody, kInstrumentBass, std::nullopt);
        db.addSample(QStringLiteral("Horn Stab"), std::nullopt, kInstrumentKick, std::nullopt);
        db.addSample(QStringLiteral("BREAK"), kSampleTypeDrumloop, kInstrumentKick, std::nullopt);  // KI00041
        db.addSample(QStringLiteral("Twin"), kSampleTypeDrumloop, kInstrumentKick, std::nullopt);   // KI00042
        db.addSample(QStringLiteral("Twin"), kSampleTypeMelody, kInstrumentBass, std::nullopt);     // BA00043
        db.addSample(QStringLiteral("Loop"), kSampleTypeDrumloop, kInstrumentDrumloop, std::nullopt);  // DL00044
        db.rules.unbind();  // a row the post rule never saw keeps an empty MPC
        db.addSample(QStringLiteral("No Name"), kSampleTypeDrumloop, kInstrumentKick, std::nullopt);
        db.rules.bind();
    }

    TestCatalogue db;
    StringListRunLog log;
};

TEST_F(NamingRulesTest, TargetNameSampleTypeAndLogLine)
{
    // Title matching is case-sensitive: funky break finds no row, while BREAK.WAV finds BREAK. The
    // target always ends in lowercase .wav. A row with an empty MPC leaves the file name
    // unchanged.
    const struct {
        const char* file;
        const char* target;
        const char* type;
        const char* logLine;
    } cases[] = {
        {"Funky Break.wav", "DL00012.wav", "Drumloop", "Drumloop"},
        {"Funky Break.WAV", "DL00012.wav", "Drumloop", "Drumloop"},
        {"funky break.wav", "funky break.wav", "", "funky break no SampleType found"},
        {"Horn Stab.wav", "SO00040.wav", "", "Horn Stab no SampleType found"},
        {"_Scratch.wav", "_Scratch.wav", "", "_Scratch no SampleType found"},
        {"notes.txt", "notes.txt", "", "notes.txt no SampleType found"},
        {"BREAK.WAV", "KI00041.wav", "Drumloop", "Drumloop"},
        {"Twin.wav", "KI00042.wav", "Drumloop", "Drumloop"},  // the first row of that title
        {"Loop.wav.wav", "DL00044.wav", "Drumloop", "Drumloop"},
        {"No Name.wav", "No Name.wav", "Drumloop", "Drumloop"},  // the row exists, its MPC is empty
    };
    // Recorded so each lookup can be checked for restoring the current row.
    const int currentId = db.catalogue.SampleDbf.asInteger(QStringLiteral("Id"));
    for (const auto& c : cases) {
        const QString file = QString::fromLatin1(c.file);
        log.clear();
        EXPECT_EQ(ReplaceFileNameToMPC(db.catalogue, file), QString::fromLatin1(c.target)) << c.file;
        // Each getSampleType call logs exactly one line: the type name, or the "no SampleType
        // found" line.
        EXPECT_EQ(getSampleType(db.catalogue, log, file), QString::fromLatin1(c.type)) << c.file;
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.logLine)}) << c.file;
        EXPECT_EQ(db.catalogue.SampleDbf.asInteger(QStringLiteral("Id")), currentId) << "the current row moved";
    }
}

TEST_F(NamingRulesTest, SampleHiddenByAFilterCountsAsNotCatalogued)
{
    db.catalogue.SampleDbf.setFilter(QStringLiteral("MPC = \"SO*\""));
    db.catalogue.SampleDbf.setFiltered(true);
    EXPECT_EQ(ReplaceFileNameToMPC(db.catalogue, QStringLiteral("Funky Break.wav")), QStringLiteral("Funky Break.wav"));
    EXPECT_EQ(getSampleType(db.catalogue, log, QStringLiteral("Funky Break.wav")), QString());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Funky Break no SampleType found")});
    // Horn Stab's MPC matches the SO* filter, so its row stays visible and keeps its MPC name.
    EXPECT_EQ(ReplaceFileNameToMPC(db.catalogue, QStringLiteral("Horn Stab.wav")), QStringLiteral("SO00040.wav"));
}

TEST_F(NamingRulesTest, SampleTypeThatDoesNotExistIsAnErrorAndLogsNothing)
{
    // Type Id 42 matches no sample type.
    db.addSample(QStringLiteral("Odd"), 42, kInstrumentKick, std::nullopt);
    try {
        getSampleType(db.catalogue, log, QStringLiteral("Odd.wav"));
        FAIL() << "no error";
    } catch (const ImportError& e) {
        // The message names the quoted title and the unknown type Id.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("\"Odd\""))) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("42"))) << e.what();
    }
    // The error is raised before any line is logged.
    EXPECT_TRUE(log.lines().isEmpty());
}

}  // namespace
