/*
 * Turns template XML into a ReportTemplate, checking every element, attribute and value and
 * throwing ReportError with the file name and a line at the first problem. A Parser walks one
 * QXmlStreamReader forward: parse reads the <report> root and hands each <page> and <band> child
 * to its own method, and parseBand hands each band child to parseItem. Every handler must consume
 * its element up to its end tag, so that the caller's next nextElement call lands on the following
 * sibling. Text contents are split into literal and reference parts, and a text with no field or
 * date gets a fixed string with page marks that resolvePageMarks fills in later. After the last
 * band, checkFit makes sure each band fits on a page together with the page header and footer.
 */
#include "reports/reporttemplate.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <optional>

#include "reports/reporterror.h"

namespace {

// The version attribute is optional; when present it must parse as a number from 0 to 10000 and
// equal this value, so version="1.0" passes and version="2" fails.
constexpr int kFormatVersion = 1;

// Single-use parser: parse moves the finished template out, so a second call would start from an
// emptied template and a reader already past the document.
class Parser {
public:
    Parser(const QByteArray& xml, const QString& fileName) : m_reader(xml), m_fileName(fileName)
    {
        // The file name and raw bytes are stored on the result so that later messages and
        // consumers have the source at hand.
        m_template.fileName = fileName;
        m_template.source = xml;
    }

    ReportTemplate parse()
    {
        // The first nextElement call skips the prolog and whitespace and stops on the root start
        // tag; an empty or unreadable document ends here, either via xmlError or this message.
        if (!nextElement())
            fail(QStringLiteral("the file holds no <report> element"));
        if (m_reader.name() != QLatin1String("report"))
            fail(QStringLiteral("the root element is <%1>; expected <report>").arg(m_reader.name()));
        checkAttributes({"title", "version"});
        if (has("version") && number("version") != kFormatVersion)
            fail(QStringLiteral("format version %1 is not supported (this program reads version %2)")
                     .arg(text("version"))
                     .arg(kFormatVersion));
        m_template.title = text("title");
        // Bands may come before or after <page> and in any order; only a repeated <page> is
        // rejected here, and a repeated band kind is rejected in parseBand.
        bool pageSeen = false;
        while (nextElement()) {
            const auto name = m_reader.name();
            if (name == QLatin1String("page")) {
                if (pageSeen)
                    fail(QStringLiteral("a second <page> element"));
                pageSeen = true;
                parsePage();
            } else if (name == QLatin1String("band")) {
                parseBand();
            } else {
                fail(QStringLiteral("unknown element <%1> in <report>").arg(name));
            }
        }
        // Runs after the whole <report> element has been read, because the fit check needs the
        // page header and footer heights, wherever those bands appear.
        checkFit();
        return std::move(m_template);
    }

private:
    // Moves to the next child start element of the current element; false at its end.
    bool nextElement()
    {
        // Comments, processing instructions and the document start fall through to default and are
        // skipped, so only tags and non-whitespace text matter.
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::DTD:
                // fail never returns, so the cases that call it need no break.
                fail(QStringLiteral("document type declarations are not allowed"));
            case QXmlStreamReader::Characters:
                if (!m_reader.isWhitespace())
                    fail(QStringLiteral("unexpected text \"%1\"").arg(m_reader.text().trimmed()));
                break;
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("unknown entity &%1;").arg(m_reader.name()));
            default:
                break;
            }
        }
        // When the input runs out, a reader error such as a premature end is reported with its
        // line and column; without an error the caller just sees the end.
        if (m_reader.hasError())
            xmlError();
        return false;
    }

    [[noreturn]] void xmlError()
    {
        throw ReportError(QStringLiteral("%1, line %2, column %3: %4")
                              .arg(m_fileName)
                              .arg(m_reader.lineNumber())
                              .arg(m_reader.columnNumber())
                              .arg(m_reader.errorString()));
    }

    [[noreturn]] void fail(const QString& what, int line = 0) const
    {
        // A line of 0 means the reader's current line; item and band checks made after their
        // element has been read pass the line saved at the start tag instead.
        throw ReportError(
            QStringLiteral("%1, line %2: %3").arg(m_fileName).arg(line ? line : m_reader.lineNumber()).arg(what));
    }

    bool has(const char* name) const { return m_reader.attributes().hasAttribute(QLatin1String(name)); }
    QString text(const char* name) const { return m_reader.attributes().value(QLatin1String(name)).toString(); }

    void checkAttributes(std::initializer_list<const char*> allowed) const
    {
        // Every attribute must be in the allowed list, so a misspelled attribute fails instead of
        // being ignored.
        for (const QXmlStreamAttribute& attribute : m_reader.attributes()) {
            bool known = false;
            for (const char* name : allowed)
                known = known || attribute.name() == QLatin1String(name);
            if (!known)
                fail(QStringLiteral("unknown attribute %1 on <%2>").arg(attribute.name(), m_reader.name()));
        }
    }

    double number(const char* name, std::optional<double> fallback = std::nullopt, double minimum = 0) const
    {
        // A missing attribute takes the fallback; with no fallback it is required. The fallback
        // itself is not range-checked.
        if (!has(name)) {
            if (!fallback)
                fail(QStringLiteral("<%1> needs the attribute %2").arg(m_reader.name(), QLatin1String(name)));
            return *fallback;
        }
        bool ok = false;
        const double value = text(name).trimmed().toDouble(&ok);
        // Surrounding spaces are trimmed before conversion. Values must lie in [minimum, 10000],
        // e.g. number("size", 9, 1) fails on size="0.5" but returns 9 when size is absent.
        if (!ok || value < minimum || value > 10000)
            fail(QStringLiteral("%1=\"%2\" is not a number from %3 to 10000").arg(QLatin1String(name), text(name)).arg(minimum));
        return value;
    }

    bool flag(const char* name) const
    {
        const QString value = text(name);
        // A missing or empty attribute reads as false; the match is case-sensitive, so "True"
        // fails.
        if (value.isEmpty() || value == QLatin1String("false"))
            return false;
        if (value == QLatin1String("true"))
            return true;
        fail(QStringLiteral("%1=\"%2\" must be true or false").arg(QLatin1String(name), value));
    }

    QColor colour(const char* name, QColor fallback) const
    {
        if (!has(name))
            return fallback;
        const QString value = text(name);
        // "none" gives an invalid QColor, which the item and band fields treat as no colour.
        if (value == QLatin1String("none"))
            return QColor();
        // Only #rgb / #rrggbb: named colours would depend on the Qt version.
        const QColor c = QColor::fromString(value);
        // The '#' test rejects any value without a leading '#', even one that QColor::fromString
        // would accept.
        if (!value.startsWith(QLatin1Char('#')) || !c.isValid())
            fail(QStringLiteral("%1=\"%2\" is not a colour (#rrggbb or none)").arg(QLatin1String(name), value));
        return c;
    }

    template <typename T>
    T choice(const char* name, T fallback, std::initializer_list<std::pair<const char*, T>> options) const
    {
        // Absent values take the fallback; present ones must match an option exactly and
        // case-sensitively, and the failure message lists the options in the order given.
        if (!has(name))
            return fallback;
        const QString value = text(name);
        QStringList names;
        for (const auto& [option, result] : options) {
            if (value == QLatin1String(option))
                return result;
            names << QLatin1String(option);
        }
        fail(QStringLiteral("%1=\"%2\" must be one of: %3").arg(QLatin1String(name), value, names.join(", ")));
    }

    void parsePage()
    {
        checkAttributes({"size", "width", "height", "orientation", "margin-left", "margin-top", "margin-right",
                         "margin-bottom"});
        // An explicit size needs both width and height (number has no fallback for them), each at
        // least 20 mm, and excludes the named size attribute.
        if (has("width") || has("height")) {
            if (has("size"))
                fail(QStringLiteral("<page> takes either size or width and height"));
            m_template.pageSize = QPageSize(QSizeF(number("width", std::nullopt, 20), number("height", std::nullopt, 20)),
                                            QPageSize::Millimeter);
        } else {
            m_template.pageSize = QPageSize(choice<QPageSize::PageSizeId>(
                "size", QPageSize::A4,
                {{"A4", QPageSize::A4}, {"A3", QPageSize::A3}, {"A5", QPageSize::A5},
                 {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}}));
        }
        // Orientation must be set before the margin check below, because paperSize swaps width and
        // height for landscape.
        m_template.orientation = choice<QPageLayout::Orientation>(
            "orientation", QPageLayout::Portrait,
            {{"portrait", QPageLayout::Portrait}, {"landscape", QPageLayout::Landscape}});
        m_template.margins = QMarginsF(number("margin-left", 15), number("margin-top", 15), number("margin-right", 15),
                                       number("margin-bottom", 15));
        const QSizeF paper = m_template.paperSize();
        // The margins must leave a positive width and height: A4 portrait is 210 mm wide, so left
        // and right margins of 105 each (sum 210) fail.
        if (m_template.margins.left() + m_template.margins.right() >= paper.width() ||
            m_template.margins.top() + m_template.margins.bottom() >= paper.height())
            fail(QStringLiteral("the margins leave no room on the page"));
        // nextElement returns false on </page>, which consumes the end tag; any child element
        // fails.
        if (nextElement())
            fail(QStringLiteral("<page> holds no elements"));
    }

    void parseBand()
    {
        checkAttributes({"type", "height", "dataset", "alternate-fill"});
        ReportBand band;
        // The start tag's line is kept so that checkFit, which runs after the whole document has
        // been read, can point at this band.
        band.line = int(m_reader.lineNumber());
        if (!has("type"))
            fail(QStringLiteral("<band> needs the attribute type"));
        // The Data fallback is never used, since a missing type has already failed above.
        band.kind = choice<BandKind>("type", BandKind::Data,
                                     {{"title", BandKind::Title},
                                      {"page-header", BandKind::PageHeader},
                                      {"data", BandKind::Data},
                                      {"summary", BandKind::Summary},
                                      {"page-footer", BandKind::PageFooter}});
        // Only bands already pushed are searched, so the second band of a kind is the one
        // reported.
        if (m_template.bandIndex(band.kind) >= 0)
            fail(QStringLiteral("a second band of type %1").arg(text("type")));
        band.height = number("height", std::nullopt, 0);
        if (has("dataset")) {
            if (band.kind != BandKind::Data)
                fail(QStringLiteral("only the data band takes a dataset"));
            if (text("dataset").compare(kReportDataSetName, Qt::CaseInsensitive) != 0)
                fail(QStringLiteral("unknown data set \"%1\"; the report's data set is %2")
                         .arg(text("dataset"), kReportDataSetName));
        }
        // alternate-fill="none" yields an invalid colour, so it passes the data-only check below
        // on any band.
        band.alternateFill = colour("alternate-fill", QColor());
        if (band.alternateFill.isValid() && band.kind != BandKind::Data)
            fail(QStringLiteral("only the data band takes alternate-fill"));

        // Items are checked against the page settings parsed so far; their coordinates are already
        // at least 0, since number uses a minimum of 0.
        const double printableWidth =
            m_template.paperSize().width() - m_template.margins.left() - m_template.margins.right();
        while (nextElement()) {
            ReportItem item = parseItem();
            // Normalizing lets a line drawn right to left or bottom to top be checked by its
            // extent. The 1e-9 slack absorbs rounding, so an item at y=4 and 6 mm high fits a 10
            // mm band exactly.
            const QRectF box = item.rect.normalized();
            if (box.bottom() > band.height + 1e-9)
                fail(QStringLiteral("the item reaches %1 mm down; its band is %2 mm high").arg(box.bottom()).arg(band.height),
                     item.line);
            if (box.right() > printableWidth + 1e-9)
                fail(QStringLiteral("the item reaches %1 mm across; the page leaves %2 mm between the margins")
                         .arg(box.right())
                         .arg(printableWidth),
                     item.line);
            if (item.kind == ReportItem::Kind::Text) {
                // A text naming a field or the date has to be filled per band during preparation,
                // so it is marked kept and numbered among the band's kept texts in document order:
                // 0, 1, 2 and so on.
                for (const TextPart& part : item.parts) {
                    if (part.kind == TextPart::Kind::Field || part.kind == TextPart::Kind::Date)
                        item.kept = true;
                }
                if (item.kept)
                    item.keptSlot = band.keptCount++;
                else
                    item.fixedText = fixedText(item.parts);
            }
            band.items.push_back(std::move(item));
        }
        m_template.bands.push_back(std::move(band));
    }

    static QString fixedText(const std::vector<TextPart>& parts)
    {
        QString text;
        for (const TextPart& part : parts) {
            // Field and date parts never reach this point, because texts that hold them are kept
            // instead.
            if (part.kind == TextPart::Kind::PageNumber)
                text += kPageNumberMark;
            else if (part.kind == TextPart::Kind::PageCount)
                text += kPageCountMark;
            else
                text += part.text;
        }
        return text;
    }

    ReportItem parseItem()
    {
        ReportItem item;
        // Saved at the start tag so that the size checks in parseBand, made after the element is
        // consumed, report the item's own line.
        item.line = int(m_reader.lineNumber());
        const auto name = m_reader.name();
        if (name == QLatin1String("text")) {
            checkAttributes({"x", "y", "width", "height", "font", "size", "bold", "italic", "align", "valign",
                             "color", "fill", "border", "padding"});
            item.kind = ReportItem::Kind::Text;
            // Width and height have no fallback and are required; x and y default to 0.
            item.rect = QRectF(number("x", 0), number("y", 0), number("width"), number("height"));
            if (has("font")) {
                item.family = text("font").trimmed();
                if (item.family.isEmpty())
                    fail(QStringLiteral("font=\"\" names no font"));
            }
            // Font sizes must be at least 1 point and default to 9.
            item.size = number("size", 9, 1);
            item.bold = flag("bold");
            item.italic = flag("italic");
            const Qt::Alignment h = choice<Qt::Alignment>(
                "align", Qt::AlignLeft,
                {{"left", Qt::AlignLeft}, {"center", Qt::AlignHCenter}, {"right", Qt::AlignRight}});
            const Qt::Alignment v = choice<Qt::Alignment>(
                "valign", Qt::AlignVCenter,
                {{"top", Qt::AlignTop}, {"center", Qt::AlignVCenter}, {"bottom", Qt::AlignBottom}});
            item.align = h | v;
            item.color = colour("color", Qt::black);
            item.fill = colour("fill", QColor());
            item.lineWidth = number("border", 0);
            item.padding = number("padding", 1);
            // Reads up to and including </text>, resolving standard XML entities; a child element
            // sets a reader error, caught just below.
            const QString content = m_reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (m_reader.hasError())
                fail(QStringLiteral("<text> holds only text: %1").arg(m_reader.errorString()), item.line);
            item.parts = parseText(content, item.line);
            return item;
        }
        if (name == QLatin1String("line")) {
            checkAttributes({"x1", "y1", "x2", "y2", "width", "color"});
            item.kind = ReportItem::Kind::Line;
            // The points are not normalized, so the line keeps the direction written: rect runs
            // from (x1,y1) to (x2,y2).
            item.rect = QRectF(QPointF(number("x1"), number("y1")), QPointF(number("x2"), number("y2")));
            item.lineWidth = number("width", 0.25);
            item.color = colour("color", Qt::black);
        } else if (name == QLatin1String("frame")) {
            checkAttributes({"x", "y", "width", "height", "line-width", "color", "fill"});
            item.kind = ReportItem::Kind::Frame;
            item.rect = QRectF(number("x", 0), number("y", 0), number("width"), number("height"));
            item.lineWidth = number("line-width", 0.25);
            item.color = colour("color", Qt::black);
            item.fill = colour("fill", QColor());
        } else {
            fail(QStringLiteral("unknown element <%1> in <band>; a band holds <text>, <line> and <frame>").arg(name));
        }
        // Lines and frames must be empty elements; this call also consumes their end tag.
        if (nextElement())
            fail(QStringLiteral("<%1> holds no elements").arg(name));
        return item;
    }

    // Literals and references. "[[" is a literal "["; every other "[" opens a reference.
    std::vector<TextPart> parseText(const QString& content, int line) const
    {
        std::vector<TextPart> parts;
        QString literal;
        qsizetype i = 0;
        while (i < content.size()) {
            const QChar c = content[i];
            if (c == kPageNumberMark || c == kPageCountMark) {
                ++i;  // reserved for the page stand-ins
                continue;
            }
            if (c != QLatin1Char('[')) {
                literal += c;
                ++i;
                continue;
            }
            // Only "[[" escapes; a lone "]" stays literal. For example "Page [PAGE#] of [[x]"
            // gives the literal "Page ", a page number part and the literal " of [x]".
            if (i + 1 < content.size() && content[i + 1] == QLatin1Char('[')) {
                literal += c;
                i += 2;
                continue;
            }
            // The reference runs to the first "]", so "[a[b]" yields the reference "a[b", which
            // parseReference rejects.
            const qsizetype end = content.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                fail(QStringLiteral("\"[\" without \"]\" in \"%1\" (write [[ for a plain [)").arg(content), line);
            // The pending literal is flushed before each reference to keep the parts in order;
            // adjacent references add no empty literal.
            if (!literal.isEmpty())
                parts.push_back({TextPart::Kind::Literal, std::exchange(literal, QString())});
            parts.push_back(parseReference(content.mid(i + 1, end - i - 1), line));
            i = end + 1;
        }
        if (!literal.isEmpty())
            parts.push_back({TextPart::Kind::Literal, literal});
        return parts;
    }

    // Accepts Unicode letters and digits as QChar classifies them, plus underscore; an empty
    // string is not a name.
    static bool isName(const QString& s)
    {
        if (s.isEmpty())
            return false;
        for (QChar c : s) {
            if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
                return false;
        }
        return true;
    }

    TextPart parseReference(const QString& reference, int line) const
    {
        const QString ref = reference.trimmed();
        // Keywords are matched case-insensitively before field names, so [date] is the date; a
        // field called DATE can still be reached through the quoted data set form.
        if (ref.compare(QLatin1String("PAGE#"), Qt::CaseInsensitive) == 0)
            return {TextPart::Kind::PageNumber, {}};
        if (ref.compare(QLatin1String("TOTALPAGES"), Qt::CaseInsensitive) == 0)
            return {TextPart::Kind::PageCount, {}};
        if (ref.compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0)
            return {TextPart::Kind::Date, {}};
        if (isName(ref))
            return {TextPart::Kind::Field, ref};
        const qsizetype dot = ref.indexOf(QLatin1Char('.'));
        // dot > 0 rejects a leading dot, and the length test rejects an empty quoted name. Spaces
        // around the dot are allowed, and the field name keeps its case without the quotes.
        if (dot > 0) {
            const QString dataSet = ref.left(dot).trimmed();
            const QString quoted = ref.mid(dot + 1).trimmed();
            if (isName(dataSet) && quoted.size() > 2 && quoted.startsWith(QLatin1Char('"')) &&
                quoted.endsWith(QLatin1Char('"')) && isName(quoted.mid(1, quoted.size() - 2))) {
                // The data set name matches case-insensitively, as the dataset attribute on <band>
                // does.
                if (dataSet.compare(kReportDataSetName, Qt::CaseInsensitive) != 0)
                    fail(QStringLiteral("[%1] names the data set \"%2\"; the report's data set is %3")
                             .arg(reference, dataSet, kReportDataSetName),
                         line);
                return {TextPart::Kind::Field, quoted.mid(1, quoted.size() - 2)};
            }
        }
        fail(QStringLiteral("[%1] is not a reference; a text may hold [Field], [%2.\"Field\"], [PAGE#], "
                            "[TOTALPAGES] and [DATE] (write [[ for a plain [)")
                 .arg(reference, kReportDataSetName),
             line);
    }

    // Every page must hold its fixed bands and one more band, or layout would never end.
    void checkFit() const
    {
        // Worked case: A4 portrait has 297 - 15 - 15 = 267 mm between the default margins; a 20 mm
        // header and a 10 mm footer leave a title, data or summary band up to 237 mm.
        const QSizeF paper = m_template.paperSize();
        const double room = paper.height() - m_template.margins.top() - m_template.margins.bottom();
        const auto height = [&](BandKind kind) {
            const int i = m_template.bandIndex(kind);
            return i < 0 ? 0.0 : m_template.bands[size_t(i)].height;
        };
        // Missing header or footer bands count as 0 mm.
        const double fixed = height(BandKind::PageHeader) + height(BandKind::PageFooter);
        for (const ReportBand& band : m_template.bands) {
            if (band.kind == BandKind::PageHeader || band.kind == BandKind::PageFooter)
                continue;
            const double needed = fixed + band.height;
            if (needed > room + 1e-9)
                fail(QStringLiteral("the band with the page header and footer needs %1 mm; the page leaves %2 mm "
                                    "between the margins")
                         .arg(needed)
                         .arg(room),
                     band.line);
        }
        // Catches header and footer that overflow on their own when the template has no other band
        // to trip the loop above.
        if (fixed > room + 1e-9)
            fail(QStringLiteral("the page header and footer need %1 mm; the page leaves %2 mm between the margins")
                     .arg(fixed)
                     .arg(room),
                 m_template.bands.empty() ? 1 : m_template.bands.front().line);
    }

    // Reads the bytes given to the constructor; its position is shared by all the methods, and
    // each one leaves it at the end tag of the element it handled.
    QXmlStreamReader m_reader;
    QString m_fileName;
    // Filled as parsing goes; parsePage and parseBand read its page settings and earlier bands for
    // their checks.
    ReportTemplate m_template;
};

}  // namespace

QSizeF ReportTemplate::paperSize() const
{
    const QSizeF size = pageSize.size(QPageSize::Millimeter);
    // Landscape swaps the sides: A4 gives 297 x 210 mm.
    return orientation == QPageLayout::Landscape ? size.transposed() : size;
}

int ReportTemplate::bandIndex(BandKind kind) const
{
    // Linear search returning the first match; the parser allows at most one band of each kind.
    for (size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].kind == kind)
            return int(i);
    }
    return -1;
}

ReportTemplate parseReportTemplate(const QByteArray& xml, const QString& fileName)
{
    // Each call builds a fresh parser, so parses do not share state.
    return Parser(xml, fileName).parse();
}

ReportTemplate loadReportTemplate(const QString& fileName)
{
    QFile file(fileName);
    // Checked before opening so that a missing path, or one that is not a regular file, raises the
    // exact message promised in the header; a file that exists but cannot be opened gives a
    // different message.
    if (!QFileInfo(fileName).isFile())
        throw ReportError(QStringLiteral("%1: %2 (%3)").arg(QStringLiteral("Error while loading report"),
                                                             QStringLiteral("File not found"), fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Error while loading report: cannot read %1: %2").arg(fileName, file.errorString()));
    return parseReportTemplate(file.readAll(), fileName);
}

QString resolvePageMarks(QString text, int pageNumber, int pageCount)
{
    // Turns a fixed or kept text into its drawn form: with page 3 of 7, the number mark becomes
    // "3" and the count mark becomes "7" wherever they occur.
    if (text.contains(kPageNumberMark))
        text.replace(kPageNumberMark, QString::number(pageNumber));
    if (text.contains(kPageCountMark))
        text.replace(kPageCountMark, QString::number(pageCount));
    return text;
}
