#include <gtest/gtest.h>

#include "browse/cataloguefilters.h"
#include "testcatalogue.h"

namespace {

using namespace seeded;

// Two records, a song on each and a sample of each song, so every filter can
// narrow every table it covers.
class Filters : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int funk = t.addDisk("Funk Classics", "James");
        const int soul = t.addDisk("12\" Soul", "Aretha");
        const int drummer = t.addSong("Funky Drummer", "100", funk);
        const int respect = t.addSong("Respect", "115", soul);
        t.addSample("Break", kSampleTypeDrumloop, kInstrumentDrumloop, drummer);  // DL00000
        t.addSample("Horn", kSampleTypeMelody, kInstrumentKick, respect);         // KI00001
    }

    void change(FilterToggle toggle, bool pressed, const QString& text)
    {
        filters.toggleChanged(toggle, pressed, text, [this](const QString& c) { caption = c; });
    }

    std::vector<int> counts() const
    {
        const Catalogue& c = t.catalogue;
        return {c.DiskDbf.recordCount(), c.SongDbf.recordCount(), c.SampleDbf.recordCount()};
    }
    std::vector<bool> filtered() const
    {
        const Catalogue& c = t.catalogue;
        return {c.DiskDbf.filtered(), c.SongDbf.filtered(), c.SampleDbf.filtered()};
    }

    TestCatalogue t;
    CatalogueFilters filters{t.catalogue};
    QString caption = "unchanged";
};

const std::vector<int> kAllRows = {2, 2, 2};
const std::vector<bool> kNone = {false, false, false};

}  // namespace

// Each toggle on a clean catalogue: its expression on its tables, its caption, and
// what releasing it switches off.
TEST_F(Filters, EachToggleSetsItsExpressionOnItsTablesAndReleasesThem)
{
    const struct {
        FilterToggle toggle;
        const char* text;
        const char* expression;
        std::vector<bool> filteredWhenPressed;
        std::vector<int> rowsWhenPressed;
        const char* releasedCaption;
    } cases[] = {
        {FilterToggle::Disk, "Funk", "DiskTitle = \"Funk*\"", {true, true, true}, {1, 1, 1}, "Filter Disk"},
        {FilterToggle::Artist, "Are", "Artist = \"Are*\"", {true, true, true}, {1, 1, 1}, "Filter Artist"},
        {FilterToggle::SongTitle, "Funky", "SongTitle = \"Funky*\"", {false, true, true}, {2, 1, 1},
         "Filter Song Title"},
        {FilterToggle::Instrument, "Kick", "InstrumentTypeID=1", {false, false, true}, {2, 2, 1},
         "Filter Instrument"},
        {FilterToggle::SampleType, "Song", "SampleTypeID=0", {false, false, true}, {2, 2, 0},
         "Filter Sample Type"},
        {FilterToggle::Mpc, "DL", "MPC = \"DL*\"", {false, false, true}, {2, 2, 1}, "Filter MPC File"},
        {FilterToggle::Artist, "", "Artist = \"*\"", {true, true, true}, {2, 2, 2}, "Filter Artist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        change(c.toggle, true, c.text);
        EXPECT_EQ(caption, "deactivate filter");
        EXPECT_EQ(filtered(), c.filteredWhenPressed);
        EXPECT_EQ(counts(), c.rowsWhenPressed);
        const Dataset* tables[] = {&t.catalogue.DiskDbf, &t.catalogue.SongDbf, &t.catalogue.SampleDbf};
        for (int i = 0; i < 3; ++i) {
            if (c.filteredWhenPressed[i]) {
                EXPECT_EQ(tables[i]->filter(), c.expression) << i;
            }
        }

        change(c.toggle, false, "ignored");
        EXPECT_EQ(caption, c.releasedCaption);
        EXPECT_EQ(filtered(), kNone);
        EXPECT_EQ(counts(), kAllRows);
        for (int i = 0; i < 3; ++i) {
            if (c.filteredWhenPressed[i]) {
                EXPECT_EQ(tables[i]->filter(), c.expression) << "releasing keeps the filter text";
            }
        }
    }
}

// Releasing a text toggle switches off all three tables, whoever filtered them;
// releasing a type toggle only the samples.
TEST_F(Filters, ReleasingSwitchesOffItsOwnListWhateverSetTheFilters)
{
    change(FilterToggle::Artist, true, "James");
    change(FilterToggle::Instrument, true, "Kick");
    EXPECT_EQ(t.catalogue.SampleDbf.filter(), "InstrumentTypeID=1");
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(t.catalogue.SampleDbf.asString("SampleTitle"), "Horn") << "the artist filter was replaced";
    change(FilterToggle::Instrument, false, "");
    EXPECT_EQ(filtered(), (std::vector<bool>{true, true, false}));

    change(FilterToggle::Mpc, true, "KI");
    change(FilterToggle::Mpc, false, "");
    EXPECT_EQ(filtered(), kNone);
}

// A typed quote is matched as itself instead of ending the quoted text.
TEST_F(Filters, AQuoteInTheTextMatchesAQuote)
{
    EXPECT_EQ(CatalogueFilters::textExpression("DiskTitle", "12\" Soul"), "DiskTitle = \"12\"\" Soul*\"");
    change(FilterToggle::Disk, true, "12\"");
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(t.catalogue.DiskDbf.asString("Artist"), "Aretha");
    change(FilterToggle::Disk, false, "");
    change(FilterToggle::Artist, true, "\"");
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0}));
}

// The type table moves to the named type; a name that names no type lets no
// sample pass and leaves the type table where it stood.
TEST_F(Filters, TypeFiltersLocateTheTypeAndAnUnknownNameLetsNoRowPass)
{
    Dataset& instruments = t.catalogue.InstrumentTypeDbf;
    change(FilterToggle::Instrument, true, "Drumloop");
    EXPECT_EQ(t.catalogue.SampleDbf.filter(), "InstrumentTypeID=8");
    EXPECT_EQ(instruments.asString("Type"), "Drumloop");
    EXPECT_EQ(t.catalogue.SampleDbf.asString("SampleTitle"), "Break");

    change(FilterToggle::Instrument, true, "kick");  // locate is case-sensitive
    EXPECT_EQ(t.catalogue.SampleDbf.filter(), "InstrumentTypeID=-1");
    EXPECT_EQ(t.catalogue.SampleDbf.recordCount(), 0);
    EXPECT_EQ(instruments.asString("Type"), "Drumloop");
    EXPECT_EQ(instruments.state(), DatasetState::Browse);
    EXPECT_EQ(caption, "deactivate filter");
}

// The post that a filter change makes of a pending edit runs the post rule, and
// the row is filtered with the values the rule gave it.
TEST_F(Filters, APendingSampleEditIsPostedWithItsRuleBeforeTheFilterApplies)
{
    Dataset& samples = t.catalogue.SampleDbf;
    samples.first();
    samples.edit();
    samples.setAsInteger("InstrumentTypeID", kInstrumentBass);
    change(FilterToggle::Mpc, true, "BA");
    EXPECT_EQ(samples.state(), DatasetState::Browse);
    ASSERT_EQ(samples.recordCount(), 1);
    EXPECT_EQ(samples.asString("MPC"), "BA00000");
}
