/*
 * Lays a report template out over a set of rows as pages, and saves, loads and searches that
 * prepared result. Layouter binds each band's field references to row field indexes once, then
 * walks the rows, flowing data and summary bands onto pages while title, header and footer sit at
 * fixed places. Each page keeps the text of all its kept items in one string with an end offset
 * per item; page-number and page-count marks are resolved only when itemText reads an item. The
 * saved file carries the template source with the pages, so loading parses the template again and
 * checks every count and offset against it.
 */
#include "reports/preparedreport.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include "reports/reporterror.h"

namespace {

// Field indexes of a template's references, resolved once per preparation.
struct BoundBand {
    // A null band with index -1 means the template has no band of this kind; place and put then do
    // nothing.
    const ReportBand* band = nullptr;
    int index = -1;
    // The -1 entries for parts that are not fields keep fields[i][p] aligned with
    // items[i].parts[p].
    std::vector<std::vector<int>> fields;  // per item, per part: the row's field index or -1
};

// Used once: run moves the report out, and the walk moves the rows' cursor.
class Layouter {
public:
    Layouter(const ReportTemplate& layout, ReportRows& rows, const QDate& date) : m_rows(rows)
    {
        // The layout is copied in before binding because bind keeps pointers into
        // m_report.layout.bands.
        m_report.layout = layout;
        m_report.date = date;
        m_dateText = date.toString(Qt::ISODate);
        const ReportTemplate& t = m_report.layout;
        // m_bound is indexed by int(kind) for these five kinds.
        for (BandKind kind : {BandKind::Title, BandKind::PageHeader, BandKind::Data, BandKind::Summary,
                              BandKind::PageFooter})
            m_bound[int(kind)] = bind(t.bandIndex(kind));
        m_top = t.margins.top();
        const double bottom = t.paperSize().height() - t.margins.bottom();
        // Data flows down to the footer's top: paper height 297 with a bottom margin of 10 and a
        // footer of 15 gives 272.
        m_footerTop = bottom - (m_bound[int(BandKind::PageFooter)].band ? m_bound[int(BandKind::PageFooter)].band->height : 0);
    }

    PreparedReport run()
    {
        const BoundBand& data = m_bound[int(BandKind::Data)];
        // The walk reaches the first row before the title so that a title may show it.
        bool haveRow = data.band && m_rows.first();
        // The title and header are put even when there are no rows.
        startPage(true);
        bool odd = false;
        while (haveRow) {
            // odd starts false, so the first data row is even, the second odd, and so on.
            place(data, odd);
            odd = !odd;
            haveRow = m_rows.next();
        }
        // The summary flows like a data band, so it may open a new page of its own.
        place(m_bound[int(BandKind::Summary)], false);
        // Only the last page's footer is put here; place puts the others when it breaks a page.
        finishPage();
        return std::move(m_report);
    }

private:
    // Throws ReportError naming the template file and item line for a field the rows do not have.
    BoundBand bind(int index) const
    {
        BoundBand bound;
        if (index < 0)
            return bound;
        bound.index = index;
        bound.band = &m_report.layout.bands[size_t(index)];
        for (const ReportItem& item : bound.band->items) {
            std::vector<int> fields;
            for (const TextPart& part : item.parts) {
                int field = -1;
                if (part.kind == TextPart::Kind::Field) {
                    field = m_rows.fieldIndex(part.text);
                    if (field < 0)
                        throw ReportError(QStringLiteral("%1, line %2: the data set %3 has no field \"%4\"")
                                              .arg(m_report.layout.fileName)
                                              .arg(item.line)
                                              .arg(kReportDataSetName, part.text));
                }
                fields.push_back(field);
            }
            bound.fields.push_back(std::move(fields));
        }
        return bound;
    }

    void startPage(bool first)
    {
        // The title goes only on the first page; the header goes on every page.
        m_report.pages.emplace_back();
        m_y = m_top;
        if (first)
            put(m_bound[int(BandKind::Title)], false);
        put(m_bound[int(BandKind::PageHeader)], false);
    }

    void finishPage()
    {
        // The footer sits at its fixed top, and the flow position is restored afterwards.
        const double y = m_y;
        m_y = m_footerTop;
        put(m_bound[int(BandKind::PageFooter)], false);
        m_y = y;
    }

    // A flowing band: on this page when it fits, else on the next.
    void place(const BoundBand& bound, bool odd)
    {
        if (!bound.band)
            return;
        // Breaks at most once; the 1e-6 keeps a band that exactly fits from being pushed by
        // rounding.
        if (m_y + bound.band->height > m_footerTop + 1e-6) {
            finishPage();
            startPage(false);
        }
        put(bound, odd);
    }

    // Records the band at m_y with the index of its first text; each kept item appends its parts'
    // text and one end offset. Items not kept add nothing and are later read from their fixed
    // text.
    void put(const BoundBand& bound, bool odd)
    {
        if (!bound.band)
            return;
        PreparedPage& page = m_report.pages.back();
        PlacedBand placed;
        placed.band = int16_t(bound.index);
        placed.odd = odd ? 1 : 0;
        placed.top = float(m_y);
        placed.firstText = uint32_t(page.textEnds.size());
        const auto& items = bound.band->items;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].kept)
                continue;
            const auto& parts = items[i].parts;
            for (size_t p = 0; p < parts.size(); ++p) {
                switch (parts[p].kind) {
                case TextPart::Kind::Literal:
                    page.texts += parts[p].text;
                    break;
                case TextPart::Kind::Field:
                    // The value comes from the rows' current record, so put must run while the
                    // cursor is on the row being placed.
                    appendValue(page.texts, m_rows.text(bound.fields[i][p]));
                    break;
                // The mark is resolved later by itemText, once the page count is known.
                case TextPart::Kind::PageNumber:
                    page.texts += kPageNumberMark;
                    break;
                case TextPart::Kind::PageCount:
                    page.texts += kPageCountMark;
                    break;
                case TextPart::Kind::Date:
                    page.texts += m_dateText;
                    break;
                }
            }
            // An item's text runs from the previous end offset (or 0) to this one.
            page.textEnds.push_back(uint32_t(page.texts.size()));
        }
        page.bands.push_back(placed);
        m_y += bound.band->height;
    }

    // A stored value never carries the page stand-ins.
    static void appendValue(QString& texts, const QString& value)
    {
        // Removing the marks keeps data from turning into a page number or count when
        // resolvePageMarks runs later.
        if (value.contains(kPageNumberMark) || value.contains(kPageCountMark)) {
            QString clean = value;
            clean.remove(kPageNumberMark).remove(kPageCountMark);
            texts += clean;
        } else {
            texts += value;
        }
    }

    ReportRows& m_rows;
    PreparedReport m_report;
    QString m_dateText;
    BoundBand m_bound[5];
    double m_top = 0;
    double m_footerTop = 0;
    double m_y = 0;
};

constexpr char kFileMagic[8] = {'M', 'P', 'C', 'T', 'R', 'E', 'P', '\n'};
constexpr quint32 kFileVersion = 1;

}  // namespace

QString PreparedReport::itemText(int page, int placed, int item) const
{
    const PreparedPage& p = pages[size_t(page)];
    const PlacedBand& pb = p.bands[size_t(placed)];
    const ReportItem& it = layout.bands[size_t(pb.band)].items[size_t(item)];
    // A kept item's text is at firstText plus its kept slot; marks are resolved with the 1-based
    // page number.
    const QString text = it.kept ? p.text(pb.firstText + uint32_t(it.keptSlot)).toString() : it.fixedText;
    return resolvePageMarks(text, page + 1, pageCount());
}

// Returns the next text item after `from` (or before it, going back) whose text contains the query
// without regard to case, wrapping around the report; an empty query, no pages or no match give an
// empty ReportMatch.
ReportMatch PreparedReport::find(const QString& query, const ReportMatch& from, bool forward) const
{
    if (query.isEmpty() || pages.empty())
        return {};
    // Every text item in page order, as one ring; start just after (or before) `from`.
    const auto matches = [&](int page, int placed, int item) {
        const ReportItem& it = layout.bands[size_t(pages[size_t(page)].bands[size_t(placed)].band)].items[size_t(item)];
        return it.kind == ReportItem::Kind::Text && itemText(page, placed, item).contains(query, Qt::CaseInsensitive);
    };
    const int count = pageCount();
    // An invalid `from` starts before the first item of page 0 going forward, or after the last
    // item of the last page going back.
    ReportMatch at = from.valid() ? from : ReportMatch{forward ? 0 : count - 1, -1, -1};
    // Steps one item on, wrapping; returns false once the ring is closed.
    const auto step = [&](ReportMatch& m) {
        const PreparedPage* page = &pages[size_t(m.page)];
        if (forward) {
            // placed -1 stands before the first band: item -1 becomes 0 on the next line.
            if (m.placed < 0)
                m.placed = 0, m.item = -1;
            ++m.item;
            while (m.placed < int(page->bands.size()) &&
                   m.item >= int(layout.bands[size_t(page->bands[size_t(m.placed)].band)].items.size()))
                ++m.placed, m.item = 0;
            // Leaving a page moves to the next one, wrapping, and returns false so the loop counts
            // a page without testing an item.
            if (m.placed >= int(page->bands.size())) {
                m.page = (m.page + 1) % count;
                m.placed = 0;
                m.item = -1;
                return false;
            }
        } else {
            if (m.placed < 0) {
                m.placed = int(page->bands.size()) - 1;
                // Going back starts past the last item of the page's last band; a page with no
                // bands keeps placed at -1 and is left at once.
                m.item = m.placed < 0 ? 0 : int(layout.bands[size_t(page->bands[size_t(m.placed)].band)].items.size());
            }
            --m.item;
            while (m.placed >= 0 && m.item < 0) {
                --m.placed;
                if (m.placed >= 0)
                    m.item = int(layout.bands[size_t(page->bands[size_t(m.placed)].band)].items.size()) - 1;
            }
            if (m.placed < 0) {
                m.page = (m.page - 1 + count) % count;
                m.placed = -1;
                m.item = -1;
                return false;
            }
        }
        return true;
    };
    // At most every page once, plus the part of the starting page before `from`.
    for (int visited = 0; visited <= count;) {
        if (step(at)) {
            if (matches(at.page, at.placed, at.item))
                return at;
        } else {
            ++visited;
        }
    }
    return {};
}

PreparedReport prepareReport(const ReportTemplate& layout, ReportRows& rows, const QDate& date)
{
    // Each call lays the report out anew with its own Layouter.
    return Layouter(layout, rows, date).run();
}

void savePreparedReport(const PreparedReport& report, const QString& fileName)
{
    // QSaveFile replaces the target only on commit, so a failed write leaves any earlier file
    // whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    QDataStream out(&file);
    // The stream format is pinned so that loadPreparedReport, pinned the same way, reads the same
    // encoding.
    out.setVersion(QDataStream::Qt_6_0);
    out.writeRawData(kFileMagic, sizeof kFileMagic);
    // The template is stored as its source, not parsed; this order must match the reads in
    // loadPreparedReport.
    out << kFileVersion << report.layout.fileName << report.layout.source << report.date
        << quint32(report.pages.size());
    for (const PreparedPage& page : report.pages) {
        out << quint32(page.bands.size());
        for (const PlacedBand& b : page.bands)
            out << qint16(b.band) << quint8(b.odd) << b.top << quint32(b.firstText);
        out << page.texts << quint32(page.textEnds.size());
        for (uint32_t end : page.textEnds)
            out << quint32(end);
    }
    if (out.status() != QDataStream::Ok || !file.commit())
        throw ReportError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
}

PreparedReport loadPreparedReport(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    const auto damaged = [&](const QString& what) {
        return ReportError(QStringLiteral("%1 is not a prepared report of this program, or it is damaged: %2")
                               .arg(fileName, what));
    };
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    char magic[sizeof kFileMagic];
    // The magic is read raw, as it was written, before any stream value.
    if (in.readRawData(magic, sizeof magic) != int(sizeof magic) || memcmp(magic, kFileMagic, sizeof magic) != 0)
        throw damaged(QStringLiteral("it does not begin like one"));
    quint32 version = 0;
    QString templateName;
    QByteArray source;
    PreparedReport report;
    quint32 pageCount = 0;
    in >> version;
    // The version is checked before anything else is read, so a file of another version fails with
    // this message.
    if (version != kFileVersion)
        throw damaged(QStringLiteral("file version %1 (this program reads version %2)").arg(version).arg(kFileVersion));
    in >> templateName >> source >> report.date >> pageCount;
    if (in.status() != QDataStream::Ok)
        throw damaged(QStringLiteral("its head is cut short"));
    try {
        report.layout = parseReportTemplate(source, templateName);
    } catch (const ReportError& e) {
        throw damaged(QStringLiteral("its template: ") + QString::fromUtf8(e.what()));
    }
    // Each page costs at least its two counts: a count beyond the file is a lie.
    if (pageCount == 0 || pageCount > quint64(file.size()) / 8)
        throw damaged(QStringLiteral("it claims %1 pages").arg(pageCount));
    report.pages.resize(pageCount);
    for (quint32 p = 0; p < pageCount; ++p) {
        PreparedPage& page = report.pages[p];
        quint32 bandCount = 0;
        in >> bandCount;
        // The count is bounded by the file's size before resize, so a damaged count cannot demand
        // more entries than the file has bytes.
        if (in.status() != QDataStream::Ok || bandCount > quint64(file.size()))
            throw damaged(QStringLiteral("page %1 is cut short").arg(p + 1));
        page.bands.resize(bandCount);
        for (PlacedBand& b : page.bands) {
            qint16 band = 0;
            quint8 odd = 0;
            quint32 first = 0;
            in >> band >> odd >> b.top >> first;
            // Band indexes are checked against the parsed template, so later lookups of
            // layout.bands stay in range.
            if (band < 0 || size_t(band) >= report.layout.bands.size())
                throw damaged(QStringLiteral("page %1 names band %2").arg(p + 1).arg(band));
            b.band = band;
            b.odd = odd ? 1 : 0;
            b.firstText = first;
        }
        quint32 endCount = 0;
        in >> page.texts >> endCount;
        if (in.status() != QDataStream::Ok || endCount > quint64(file.size()))
            throw damaged(QStringLiteral("page %1 is cut short").arg(p + 1));
        page.textEnds.resize(endCount);
        quint32 previous = 0;
        for (uint32_t& end : page.textEnds) {
            quint32 value = 0;
            in >> value;
            // Ends must not decrease and must lie within the page's text, so end offsets 0, 5, 3
            // are refused.
            if (value < previous || value > quint32(page.texts.size()))
                throw damaged(QStringLiteral("page %1 has texts out of place").arg(p + 1));
            end = previous = value;
        }
        for (const PlacedBand& b : page.bands) {
            // Each band's kept texts, counted from its first text index, must all have an end
            // offset.
            if (quint64(b.firstText) + quint64(report.layout.bands[size_t(b.band)].keptCount) > endCount)
                throw damaged(QStringLiteral("page %1 lacks texts").arg(p + 1));
        }
        if (in.status() != QDataStream::Ok)
            throw damaged(QStringLiteral("page %1 is cut short").arg(p + 1));
    }
    // Trailing bytes after the last page make the file count as damaged.
    if (!in.atEnd())
        throw damaged(QStringLiteral("it goes on after its last page"));
    return report;
}
