/*
 * Maps each of the six filter toggles to a row of a fixed rule table and applies it to the disk,
 * song and sample tables through pointers to Catalogue members. Pressing builds one expression,
 * either a quoted text pattern on a text field or an Id taken from a type table, sets it on each
 * table the rule lists and then shows the active caption. Releasing switches filtering off on the
 * rule's tables and restores the released caption, before or after that step as the rule says. The
 * named handlers only forward to toggleChanged with their toggle.
 */
#include "browse/cataloguefilters.h"

#include <array>
#include <vector>

#include "catalogue/catalogue.h"

namespace {

using Table = Dataset Catalogue::*;

struct ToggleRule {
    const char* field;
    Table typeTable;  // the number forms: where the selector's text is looked up
    // The tables to switch off may be more than those filtered: the song-title and MPC rules
    // filter fewer tables than they release, and releasing switches all three off.
    std::vector<Table> filteredWhenPressed;
    std::vector<Table> switchedOffWhenReleased;
    const char* releasedCaption;
    // When true the released caption is shown before any table is switched off, so it changes even
    // if switching off fails; only the sample-type rule sets it.
    bool captionBeforeSwitchingOff;
};

const std::vector<Table> kAllThree = {&Catalogue::DiskDbf, &Catalogue::SongDbf, &Catalogue::SampleDbf};
const std::vector<Table> kSamples = {&Catalogue::SampleDbf};

const ToggleRule& ruleOf(FilterToggle toggle)
{
    static const std::array<ToggleRule, 6> rules = {{
        {"DiskTitle", nullptr, kAllThree, kAllThree, "Filter Disk", false},
        {"Artist", nullptr, kAllThree, kAllThree, "Filter Artist", false},
        {"SongTitle", nullptr, {&Catalogue::SongDbf, &Catalogue::SampleDbf}, kAllThree, "Filter Song Title", false},
        {"InstrumentTypeID", &Catalogue::InstrumentTypeDbf, kSamples, kSamples, "Filter Instrument", false},
        {"SampleTypeID", &Catalogue::SampleTypeDbf, kSamples, kSamples, "Filter Sample Type", true},
        {"MPC", nullptr, kSamples, kAllThree, "Filter MPC File", false},
    }};
    // Rules are indexed by the enum's position, so the rows above must stay in FilterToggle's
    // order: Disk, Artist, SongTitle, Instrument, SampleType, Mpc.
    return rules[static_cast<size_t>(toggle)];
}

}  // namespace

const QString CatalogueFilters::kActiveCaption = QStringLiteral("deactivate filter");

CatalogueFilters::CatalogueFilters(Catalogue& catalogue) : m_catalogue(catalogue) {}

QString CatalogueFilters::textExpression(const QString& field, const QString& text)
{
    QString quoted = text;
    // For the text ab"c on Artist the result is Artist = "ab""c*".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return field + QStringLiteral(" = \"") + quoted + QStringLiteral("*\"");
}

QString CatalogueFilters::numberExpression(const QString& field, int id)
{
    // For example SampleTypeID=3, or SampleTypeID=-1 when the type was not found.
    return field + QLatin1Char('=') + QString::number(id);
}

QString CatalogueFilters::releasedCaption(FilterToggle toggle)
{
    return QString::fromLatin1(ruleOf(toggle).releasedCaption);
}

void CatalogueFilters::toggleChanged(FilterToggle toggle, bool pressed, const QString& text,
                                     const CaptionSink& setCaption)
{
    const ToggleRule& rule = ruleOf(toggle);
    const QString field = QString::fromLatin1(rule.field);
    if (pressed) {
        QString expression;
        if (rule.typeTable) {
            // A text that names no type lets no row pass, rather than taking the
            // Id of whatever row the type table happened to stand on.
            Dataset& types = m_catalogue.*rule.typeTable;
            const int id = types.locate(QStringLiteral("Type"), text) ? types.asInteger(QStringLiteral("Id")) : kNoType;
            expression = numberExpression(field, id);
        } else {
            expression = textExpression(field, text);
        }
        // Each listed table gets the same expression, replacing whatever filter it held; the
        // filter is set before filtering is switched on.
        for (Table table : rule.filteredWhenPressed) {
            (m_catalogue.*table).setFilter(expression);
            (m_catalogue.*table).setFiltered(true);
        }
        // Reached only when every table accepted the filter, so a failure leaves the caption
        // unchanged.
        setCaption(kActiveCaption);
        return;
    }
    if (rule.captionBeforeSwitchingOff)
        setCaption(releasedCaption(toggle));
    for (Table table : rule.switchedOffWhenReleased)
        (m_catalogue.*table).setFiltered(false);
    if (!rule.captionBeforeSwitchingOff)
        setCaption(releasedCaption(toggle));
}

void CatalogueFilters::DiskToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption)
{
    toggleChanged(FilterToggle::Disk, pressed, text, setCaption);
}

void CatalogueFilters::ArtistToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption)
{
    toggleChanged(FilterToggle::Artist, pressed, text, setCaption);
}

void CatalogueFilters::SongFilterToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption)
{
    toggleChanged(FilterToggle::SongTitle, pressed, text, setCaption);
}

void CatalogueFilters::FilterInstrumentToggleBoxChange(bool pressed, const QString& text,
                                                       const CaptionSink& setCaption)
{
    toggleChanged(FilterToggle::Instrument, pressed, text, setCaption);
}

void CatalogueFilters::SampleTypeToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption)
{
    toggleChanged(FilterToggle::SampleType, pressed, text, setCaption);
}

void CatalogueFilters::MPCToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption)
{
    toggleChanged(FilterToggle::Mpc, pressed, text, setCaption);
}
