#pragma once

// A prepared report: the template and its pages. A page keeps which bands stand
// where and the filled texts of their field items, nothing more: the geometry and
// styles stay in the template, so 100,000 rows cost their texts and a few bytes.

#include <QDate>
#include <QString>

#include <cstdint>
#include <vector>

#include "reports/reporttemplate.h"

// The rows a report walks. The walk calls first() once and next() until either
// returns false; text() reads the current row.
class ReportRows {
public:
    virtual ~ReportRows() = default;
    virtual int fieldIndex(const QString& name) const = 0;  // without regard to case; -1 when absent
    virtual bool first() = 0;
    virtual bool next() = 0;
    virtual QString text(int field) const = 0;
};

struct PlacedBand {
    int16_t band = 0;     // index into the template's bands
    uint8_t odd = 0;      // a data band of an odd row (0-based), for alternate-fill
    float top = 0;        // millimetres from the paper's top edge
    uint32_t firstText = 0;  // index of its first kept text in the page's texts
};

struct PreparedPage {
    std::vector<PlacedBand> bands;
    QString texts;                  // the kept texts, one after another
    std::vector<uint32_t> textEnds;  // where each ends in `texts`
    QStringView text(uint32_t index) const
    {
        const uint32_t begin = index == 0 ? 0 : textEnds[index - 1];
        return QStringView(texts).mid(begin, textEnds[index] - begin);
    }
};

// One text item on a page.
struct ReportMatch {
    int page = -1;
    int placed = -1;  // index into the page's bands
    int item = -1;    // index into the band's items
    bool valid() const { return page >= 0; }
    friend bool operator==(const ReportMatch&, const ReportMatch&) = default;
};

class PreparedReport {
public:
    ReportTemplate layout;
    QDate date;  // the day it was prepared: what [DATE] shows
    std::vector<PreparedPage> pages;

    int pageCount() const { return int(pages.size()); }
    // The text an item shows on its page, page number and count filled in.
    QString itemText(int page, int placed, int item) const;

    // The next (or previous) text item after `from` whose text holds `query`
    // without regard to case, wrapping around; invalid when none does.
    ReportMatch find(const QString& query, const ReportMatch& from, bool forward = true) const;
};

// Lays the template out over the rows: the title on the first page, the page
// header at the top and the page footer at the foot of every page, one data band
// per row and the summary after the last. A band that does not fit in what is
// left of a page starts the next one; a band is never split. Field references are
// resolved before the first row is read: an unknown field raises ReportError
// naming the template line, and no row is walked.
PreparedReport prepareReport(const ReportTemplate& layout, ReportRows& rows, const QDate& date = QDate::currentDate());

// Our own prepared-report file (see reports/TEMPLATE.md). Errors raise ReportError.
void savePreparedReport(const PreparedReport& report, const QString& fileName);
PreparedReport loadPreparedReport(const QString& fileName);
