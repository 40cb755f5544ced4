#pragma once

// The six filters of the filter panel. Each toggle, when pressed, builds one
// expression from its text source and sets it on its tables; when released it
// switches filtering off on its tables. Filters are not combined: the later
// toggle's expression replaces the earlier one on every table it covers. The
// toggles' captions are the only other state; the handlers hand them to a sink.

#include <QString>

#include <functional>

class Catalogue;
class Dataset;

enum class FilterToggle { Disk, Artist, SongTitle, Instrument, SampleType, Mpc };

class CatalogueFilters {
public:
    using CaptionSink = std::function<void(const QString&)>;

    // The caption of every toggle while it is pressed.
    static const QString kActiveCaption;
    // The Id a type filter asks for when the selector's text names no type: no row passes.
    static constexpr int kNoType = -1;

    explicit CatalogueFilters(Catalogue& catalogue);

    // `text` is the text box's or type selector's text at the moment of the change.
    // An error stops at the table that raised it: later tables and the caption
    // are left as they were.
    void DiskToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption);
    void ArtistToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption);
    void SongFilterToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption);
    // The two type filters locate the text in their type table (which moves there).
    void FilterInstrumentToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption);
    void SampleTypeToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption);
    void MPCToggleBoxChange(bool pressed, const QString& text, const CaptionSink& setCaption);

    void toggleChanged(FilterToggle toggle, bool pressed, const QString& text, const CaptionSink& setCaption);

    // Field = "text*", with every double quote of the text doubled so that it is
    // matched as itself and cannot end the quoted part.
    static QString textExpression(const QString& field, const QString& text);
    static QString numberExpression(const QString& field, int id);
    static QString releasedCaption(FilterToggle toggle);

private:
    Catalogue& m_catalogue;
};
