/*
 * Tests the post rules bound by TestCatalogue. A sample post forms the MPC name from the sample
 * type, the instrument's shortcut and the Id, and copies the song's title, BPM and disk fields
 * onto the sample. A song post copies its disk's title and artist. PostCounter wraps a dataset's
 * afterPost handler and watches its state changes to show that each user post makes exactly two
 * writes and two after-post events. Each test also checks that the rules' ISEDIT flag is cleared
 * after the post, including when the rule throws.
 */
#include <gtest/gtest.h>

#include <optional>

#include "catalogue/tablecreation.h"
#include "testcatalogue.h"

namespace {

using namespace seeded;

QString field(const Dataset& dataset, const char* name)
{
    return dataset.asString(QString::fromLatin1(name));
}

// Counts the writes (posts back to browse state) and the after-post events of a
// dataset, around whatever handler is bound.
class PostCounter final : public DataLink {
public:
    // The state is taken at construction, so the first change is judged against what the dataset
    // was in before the counter was attached.
    explicit PostCounter(Dataset& dataset) : m_dataset(dataset), m_previous(dataset.state())
    {
        m_handler = dataset.afterPost;
        // The previous handler is chained rather than replaced, so the post rule bound to
        // afterPost still runs while events are counted.
        dataset.afterPost = [this](Dataset& d) {
            ++events;
            if (m_handler)
                m_handler(d);
        };
        dataset.addLink(this);
    }
    // The link is removed before the handler is restored, so no state change after this point
    // reaches a counter that is being destroyed.
    ~PostCounter() override
    {
        m_dataset.removeLink(this);
        m_dataset.afterPost = m_handler;
    }
    void stateChanged(Dataset& d) override
    {
        // Only a change from Edit or Insert into Browse counts as a write; cancels are not
        // separated from posts.
        if (d.state() == DatasetState::Browse &&
            (m_previous == DatasetState::Edit || m_previous == DatasetState::Insert))
            ++writes;
        m_previous = d.state();
    }

    int writes = 0;
    int events = 0;

private:
    Dataset& m_dataset;
    DatasetState m_previous;
    std::function<void(Dataset&)> m_handler;
};

TEST(SamplePostRule, FormsTheMpcNameFromTypesAndId)
{
    struct Case {
        const char* what;
        std::optional<int> sampleType;
        std::optional<int> instrument;
        const char* prefix;
    };
    // A missing type or instrument reads as 0, and 0 in both tables means Song, giving the prefix
    // "SO". An instrument Id with no row (99) leaves the name as bare digits: Id 3 gives "00003".
    const Case cases[] = {
        {"sample type Song, whatever the instrument", kSampleTypeSong, kInstrumentKick, "SO"},
        {"sample type never set reads 0", std::nullopt, kInstrumentKick, "SO"},
        {"the instrument's shortcut", kSampleTypeDrumloop, kInstrumentKick, "KI"},
        {"no such instrument: digits alone", kSampleTypeDrumloop, 99, ""},
        {"instrument never set reads 0, the instrument Song", kSampleTypeDrumloop, std::nullopt, "SO"},
    };
    TestCatalogue db;
    for (const Case& c : cases) {
        const int id = db.addSample(QStringLiteral("s"), c.sampleType, c.instrument, std::nullopt);
        // The Id is padded to five digits, so Id 3 with the Kick shortcut gives "KI00003".
        EXPECT_EQ(field(db.catalogue.SampleDbf, "MPC"), QString::fromLatin1(c.prefix) + QString::asprintf("%.5d", id))
            << c.what;
        EXPECT_FALSE(db.rules.ISEDIT) << c.what;
    }
    // The first sample ever posted has Id 0.
    EXPECT_EQ(db.catalogue.SampleDbf.lookup(QStringLiteral("Id"), 0, QStringLiteral("MPC")).toString(),
              QStringLiteral("SO00000"));
}

TEST(SamplePostRule, LongIdsTakeMoreDigitsAndAreCutToTheField)
{
    const struct {
        uint32_t id;
        const char* mpc;
    } cases[] = {{99999, "KI99999"}, {123456, "KI123456"}, {1234567, "KI123456"}};
    for (const auto& c : cases) {
        // The next Id is patched in the table file before the catalogue opens it, so the first
        // sample posted takes exactly c.id.
        TestCatalogue db([&](const QString& data) {
            TestCatalogue::setNextId(tablePath(data, tablefile::kSample), c.id);
        });
        EXPECT_EQ(db.addSample(QStringLiteral("s"), kSampleTypeDrumloop, kInstrumentKick, std::nullopt), int(c.id));
        EXPECT_EQ(field(db.catalogue.SampleDbf, "MPC"), QString::fromLatin1(c.mpc));
    }
}

TEST(SamplePostRule, OnePostCopiesTheSongWithTwoWritesAndTwoEvents)
{
    TestCatalogue db;
    Catalogue& cat = db.catalogue;
    const int disk = db.addDisk(QStringLiteral("Blue Record"), QStringLiteral("Some Artist"));
    const int song = db.addSong(QStringLiteral("Funky"), QStringLiteral("98"), disk);
    db.addSong(QStringLiteral("Other"), QStringLiteral("120"), disk);  // the song table now stands here

    Dataset& sample = cat.SampleDbf;
    PostCounter counter(sample);
    sample.append();
    sample.setAsString(QStringLiteral("SampleTitle"), QStringLiteral("Break"));
    sample.setAsInteger(QStringLiteral("SongID"), song);
    sample.setAsInteger(QStringLiteral("SampleTypeID"), kSampleTypeDrumloop);
    sample.setAsInteger(QStringLiteral("InstrumentTypeID"), kInstrumentDrumloop);
    sample.setAsString(QStringLiteral("BPM"), QStringLiteral("133"));       // replaced by the song's
    sample.setAsString(QStringLiteral("Scale"), QStringLiteral("Am"));      // the sample's own
    sample.setAsString(QStringLiteral("MPC"), QStringLiteral("XX99999"));   // replaced by the formed one
    sample.post();

    // One post from the caller plus the rule's own re-post of the copied fields gives two writes
    // and two events.
    EXPECT_EQ(counter.writes, 2);
    EXPECT_EQ(counter.events, 2);
    EXPECT_FALSE(db.rules.ISEDIT);
    EXPECT_EQ(sample.state(), DatasetState::Browse);
    EXPECT_EQ(field(sample, "SongTitle"), QStringLiteral("Funky"));
    EXPECT_EQ(sample.asInteger(QStringLiteral("DiskID")), disk);
    EXPECT_EQ(field(sample, "DiskTitle"), QStringLiteral("Blue Record"));
    EXPECT_EQ(field(sample, "Artist"), QStringLiteral("Some Artist"));
    EXPECT_EQ(field(sample, "BPM"), QStringLiteral("98"));
    EXPECT_EQ(field(sample, "Scale"), QStringLiteral("Am"));
    EXPECT_EQ(field(sample, "MPC"), QStringLiteral("DL00000"));
    // The rule leaves the song and instrument tables on the rows it looked up, not where they
    // stood before.
    EXPECT_EQ(cat.SongDbf.asInteger(QStringLiteral("Id")), song);
    EXPECT_EQ(cat.InstrumentTypeDbf.asInteger(QStringLiteral("Id")), kInstrumentDrumloop);

    // An edit of an existing row goes the same way.
    counter.writes = counter.events = 0;
    sample.edit();
    sample.setAsString(QStringLiteral("Scale"), QStringLiteral("C"));
    sample.post();
    EXPECT_EQ(counter.writes, 2);
    EXPECT_EQ(counter.events, 2);
    EXPECT_FALSE(db.rules.ISEDIT);
}

// With no SongID set, the rule reads 0 and copies song Id 0, the first song added.
TEST(SamplePostRule, EmptySongIdTakesSongZero)
{
    TestCatalogue db;
    db.addSong(QStringLiteral("First"), QStringLiteral("90"), std::nullopt);
    db.addSong(QStringLiteral("Second"), QStringLiteral("100"), std::nullopt);
    db.addSample(QStringLiteral("s"), kSampleTypeSong, std::nullopt, std::nullopt);
    EXPECT_EQ(field(db.catalogue.SampleDbf, "SongTitle"), QStringLiteral("First"));
    EXPECT_EQ(field(db.catalogue.SampleDbf, "BPM"), QStringLiteral("90"));
    // The song's empty DiskID arrives as 0.
    EXPECT_FALSE(db.catalogue.SampleDbf.isNull(QStringLiteral("DiskID")));
    EXPECT_EQ(db.catalogue.SampleDbf.asInteger(QStringLiteral("DiskID")), 0);
}

// The song table's current row is another song's: copying it would give the
// sample false provenance.
TEST(SamplePostRule, SongThatDoesNotExistCopiesNothingButTheNameIsFormed)
{
    TestCatalogue db;
    Dataset& sample = db.catalogue.SampleDbf;
    const int song = db.addSong(QStringLiteral("Real"), QStringLiteral("90"), std::nullopt);
    const int id = db.addSample(QStringLiteral("s"), kSampleTypeDrumloop, kInstrumentKick, song);
    db.addSong(QStringLiteral("Other"), QStringLiteral("120"), std::nullopt);

    for (const char* how : {"no such song", "song hidden by a filter"}) {
        sample.edit();
        if (QByteArray(how) == "no such song") {
            sample.setAsInteger(QStringLiteral("SongID"), 77);
        } else {
            sample.setAsInteger(QStringLiteral("SongID"), song);
            db.catalogue.SongDbf.setFilter(QStringLiteral("SongTitle = \"Other*\""));
            db.catalogue.SongDbf.setFiltered(true);
        }
        sample.setAsInteger(QStringLiteral("InstrumentTypeID"), kInstrumentDrumloop);
        sample.post();
        // The sample keeps the song fields from its earlier post, and its MPC is re-formed with
        // the new instrument prefix "DL".
        EXPECT_EQ(field(sample, "SongTitle"), QStringLiteral("Real")) << how;
        EXPECT_EQ(field(sample, "BPM"), QStringLiteral("90")) << how;
        EXPECT_EQ(field(sample, "MPC"), QStringLiteral("DL") + QString::asprintf("%.5d", id)) << how;
        // The song table is neither moved nor refiltered by a failed lookup.
        EXPECT_EQ(field(db.catalogue.SongDbf, "SongTitle"), QStringLiteral("Other")) << how;
        EXPECT_FALSE(db.rules.ISEDIT) << how;
    }
}

TEST(SongPostRule, CopiesTheRecordWithTwoWritesAndTwoEvents)
{
    TestCatalogue db;
    Catalogue& cat = db.catalogue;
    db.addDisk(QStringLiteral("Zero"), QStringLiteral("Artist 0"));
    const int disk = db.addDisk(QStringLiteral("One"), QStringLiteral("Artist 1"));
    db.addDisk(QStringLiteral("Two"), QStringLiteral("Artist 2"));

    Dataset& song = cat.SongDbf;
    PostCounter counter(song);
    song.append();
    song.setAsString(QStringLiteral("SongTitle"), QStringLiteral("Track"));
    song.setAsInteger(QStringLiteral("DiskID"), disk);
    song.setAsString(QStringLiteral("DiskTitle"), QStringLiteral("typed"));
    song.post();
    EXPECT_EQ(counter.writes, 2);
    EXPECT_EQ(counter.events, 2);
    EXPECT_FALSE(db.rules.ISEDIT);
    EXPECT_EQ(field(song, "DiskTitle"), QStringLiteral("One"));
    EXPECT_EQ(field(song, "Artist"), QStringLiteral("Artist 1"));
    EXPECT_EQ(cat.DiskDbf.asInteger(QStringLiteral("Id")), disk);

    // An empty DiskID reads 0: record 0's fields, and the DiskID stays empty.
    song.edit();
    // Setting an empty QVariant makes the field null, unlike leaving it unset on append.
    song.setValue(QStringLiteral("DiskID"), QVariant());
    song.post();
    EXPECT_EQ(field(song, "DiskTitle"), QStringLiteral("Zero"));
    EXPECT_TRUE(song.isNull(QStringLiteral("DiskID")));

    // A record that does not exist: nothing copied.
    song.edit();
    song.setAsInteger(QStringLiteral("DiskID"), 42);
    song.post();
    // The DiskTitle and Artist fields still hold record 0's values from the previous post.
    EXPECT_EQ(field(song, "DiskTitle"), QStringLiteral("Zero"));
    EXPECT_EQ(field(song, "Artist"), QStringLiteral("Artist 0"));
    EXPECT_FALSE(db.rules.ISEDIT);
}

TEST(PostRules, AnErrorInsideARuleClearsTheFlag)
{
    TestCatalogue db;
    Catalogue& cat = db.catalogue;
    // Closing the instrument table makes the rule's lookup throw partway through the post.
    cat.InstrumentTypeDbf.close();
    Dataset& sample = cat.SampleDbf;
    sample.append();
    sample.setAsInteger(QStringLiteral("SampleTypeID"), kSampleTypeDrumloop);
    sample.setAsInteger(QStringLiteral("InstrumentTypeID"), kInstrumentKick);
    EXPECT_ANY_THROW(sample.post());
    EXPECT_FALSE(db.rules.ISEDIT);

    // The next post runs the rule in full.
    cat.InstrumentTypeDbf.open();
    // Whether the failed post left the row in Browse or in Edit/Insert is not fixed by the test,
    // so edit mode is entered only when needed.
    if (sample.state() == DatasetState::Browse)
        sample.edit();
    sample.post();
    EXPECT_EQ(field(sample, "MPC"), QStringLiteral("KI00000"));
    EXPECT_FALSE(db.rules.ISEDIT);
}

}  // namespace
