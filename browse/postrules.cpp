#include "browse/postrules.h"

#include "catalogue/catalogue.h"

#include <vector>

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

// A field the posted row takes from its parent row; an integer field is copied as
// a number (an empty one as 0), the others as text.
struct CopiedField {
    const char* name;
    bool integer = false;
};

// After a post of `child`, its row takes `fields` from the row of `parent` whose Id
// its field `key` holds.
struct CopyRule {
    Dataset Catalogue::*child;
    Dataset Catalogue::*parent;
    const char* key;
    std::vector<CopiedField> fields;
};

const CopyRule kSampleRule{&Catalogue::SampleDbf, &Catalogue::SongDbf, "SongID",
                           {{"SongTitle"}, {"DiskID", true}, {"DiskTitle"}, {"Artist"}, {"BPM"}}};
const CopyRule kSongRule{&Catalogue::SongDbf, &Catalogue::DiskDbf, "DiskID", {{"DiskTitle"}, {"Artist"}}};

// A parent that does not exist (deleted, or hidden by a filter) gives nothing:
// copying the row the parent table happens to stand on would write another
// row's provenance into this one.
void copyFromParent(Catalogue& catalogue, const CopyRule& rule)
{
    Dataset& child = catalogue.*rule.child;
    Dataset& parent = catalogue.*rule.parent;
    if (!parent.locate(kId, child.asInteger(QLatin1String(rule.key))))
        return;
    for (const CopiedField& field : rule.fields) {
        const QString name = QLatin1String(field.name);
        if (field.integer)
            child.setAsInteger(name, parent.asInteger(name));
        else
            child.setAsString(name, parent.asString(name));
    }
}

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

    sample.edit();
    copyFromParent(m_catalogue, kSampleRule);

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

    song.edit();
    copyFromParent(m_catalogue, kSongRule);
    song.post();
}
