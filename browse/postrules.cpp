#include "browse/postrules.h"

#include "catalogue/catalogue.h"

namespace {

// Clears the flag however a rule ends. On success the nested after-post of the
// rule's own post has cleared it already; after an error nothing else would,
// and the next post of either table would then skip its rule.
class EditFlag {
public:
    explicit EditFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~EditFlag() { m_flag = false; }
    EditFlag(const EditFlag&) = delete;
    EditFlag& operator=(const EditFlag&) = delete;

private:
    bool& m_flag;
};

const QString kId = QStringLiteral("Id");

}  // namespace

PostRules::PostRules(Catalogue& catalogue) : m_catalogue(catalogue) {}

PostRules::~PostRules()
{
    unbind();
}

void PostRules::bind()
{
    m_catalogue.SampleDbf.afterPost = [this](Dataset&) { SampleDbfAfterPost(); };
    m_catalogue.SongDbf.afterPost = [this](Dataset&) { SongDbfAfterPost(); };
    m_bound = true;
}

void PostRules::unbind()
{
    if (!m_bound)
        return;
    m_catalogue.SampleDbf.afterPost = nullptr;
    m_catalogue.SongDbf.afterPost = nullptr;
    m_bound = false;
}

void PostRules::SampleDbfAfterPost()
{
    if (ISEDIT) {
        ISEDIT = false;  // the notification of this rule's own second post
        return;
    }
    EditFlag editing(ISEDIT);
    Dataset& sample = m_catalogue.SampleDbf;
    Dataset& song = m_catalogue.SongDbf;

    sample.edit();
    // A song that does not exist (deleted, or hidden by a filter) gives nothing:
    // copying the row the song table happens to stand on would write another
    // song's provenance into the sample.
    if (song.locate(kId, sample.asInteger(QStringLiteral("SongID")))) {
        sample.setAsString(QStringLiteral("SongTitle"), song.asString(QStringLiteral("SongTitle")));
        sample.setAsInteger(QStringLiteral("DiskID"), song.asInteger(QStringLiteral("DiskID")));
        sample.setAsString(QStringLiteral("DiskTitle"), song.asString(QStringLiteral("DiskTitle")));
        sample.setAsString(QStringLiteral("Artist"), song.asString(QStringLiteral("Artist")));
        sample.setAsString(QStringLiteral("BPM"), song.asString(QStringLiteral("BPM")));
    }

    QString prefix;
    if (sample.asInteger(QStringLiteral("SampleTypeID")) == 0) {
        prefix = QStringLiteral("SO");
    } else {
        Dataset& instrument = m_catalogue.InstrumentTypeDbf;
        if (instrument.locate(kId, sample.asInteger(QStringLiteral("InstrumentTypeID"))))
            prefix = instrument.asString(QStringLiteral("ShortCut"));
    }
    // The field holds eight characters; a longer name is cut when it is written.
    sample.setAsString(QStringLiteral("MPC"),
                       prefix + QString::asprintf("%.5d", sample.asInteger(kId)));
    sample.post();
}

void PostRules::SongDbfAfterPost()
{
    if (ISEDIT) {
        ISEDIT = false;
        return;
    }
    EditFlag editing(ISEDIT);
    Dataset& song = m_catalogue.SongDbf;
    Dataset& disk = m_catalogue.DiskDbf;

    song.edit();
    if (disk.locate(kId, song.asInteger(QStringLiteral("DiskID")))) {
        song.setAsString(QStringLiteral("DiskTitle"), disk.asString(QStringLiteral("DiskTitle")));
        song.setAsString(QStringLiteral("Artist"), disk.asString(QStringLiteral("Artist")));
    }
    song.post();
}
