#include "reports/reportpainter.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>

#include <optional>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "reports/preparedreport.h"
#include "reports/reporterror.h"

namespace {

constexpr int kPdfResolution = 600;
const QColor kHighlight(255, 200, 0, 150);

QRectF scaled(const QRectF& mm, double top, double left, double k)
{
    return QRectF((left + mm.x()) * k, (top + mm.y()) * k, mm.width() * k, mm.height() * k);
}

QFont itemFont(const ReportItem& item, double fontScale)
{
    QFont font(item.family);
    font.setPointSizeF(item.size * fontScale);
    font.setBold(item.bold);
    font.setItalic(item.italic);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Glyphs advance as the face designs them at every size, so that the text
    // drawn takes the room it was measured in (below).
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Texts are measured once, at one fine resolution, for every device: what fits
// an item and where it starts must not depend on the device, or the PDF would cut
// a title that the preview shows whole (a screen's small, hinted glyphs run
// narrower or wider than the same text at 600 dpi).
constexpr int kMeasureDpi = 1200;

const QPaintDevice& measureDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMetre = qRound(kMeasureDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    return device;
}

}  // namespace

namespace {

// Draws the pages of one report on one device at one scale. The pages repeat the
// same few text items many times, and many of their texts (a record's title, an
// artist, a tempo) on row after row: each item's font and metrics are resolved
// once, and each distinct text of an item is measured and cut once.
class PagePainter {
public:
    PagePainter(QPainter& painter, const PreparedReport& report, double k)
        : m_painter(painter),
          m_report(report),
          m_k(k),
          // A point is 1/72 inch whatever the device: scale fonts from its resolution to ours.
          m_fontScale(k * 25.4 / painter.device()->logicalDpiY()),
          // From the measuring resolution's pixels to this device's.
          m_toDevice(k * 25.4 / kMeasureDpi),
          m_styles(report.layout.bands.size())
    {
    }

    void draw(int page, const ReportMatch* highlight);

private:
    // A text as drawn in its item: cut to the room there, and its advance at
    // kMeasureDpi.
    struct Fitted {
        QString text;
        double advance = 0;
    };
    struct Style {
        QFont font;              // on this device
        QFontMetricsF metrics;   // at kMeasureDpi, the same on every device
        QHash<QString, Fitted> fitted;
    };

    Style& styleOf(size_t band, size_t item);
    const Fitted& fit(Style& style, const QString& text, double room);

    QPainter& m_painter;
    const PreparedReport& m_report;
    const double m_k;
    const double m_fontScale;
    const double m_toDevice;
    std::vector<std::vector<std::optional<Style>>> m_styles;
    const Style* m_currentStyle = nullptr;
};

PagePainter::Style& PagePainter::styleOf(size_t band, size_t item)
{
    auto& row = m_styles[band];
    if (row.empty())
        row.resize(m_report.layout.bands[band].items.size());
    if (!row[item]) {
        const ReportItem& reportItem = m_report.layout.bands[band].items[item];
        row[item].emplace(Style{itemFont(reportItem, m_fontScale),
                                QFontMetricsF(itemFont(reportItem, 1.0), &measureDevice()), {}});
    }
    return *row[item];
}

const PagePainter::Fitted& PagePainter::fit(Style& style, const QString& text, double room)
{
    // An item's room is the same on every page, so the text alone is the key. A
    // text seen once (a sample's code) is kept too: the cache lives for one run of
    // pages, and holds no more than the report's own texts.
    auto found = style.fitted.constFind(text);
    if (found != style.fitted.constEnd())
        return *found;
    Fitted fitted{text, style.metrics.horizontalAdvance(text)};
    if (fitted.advance > room) {
        fitted.text = style.metrics.elidedText(text, Qt::ElideRight, room);
        fitted.advance = style.metrics.horizontalAdvance(fitted.text);
    }
    return *style.fitted.insert(text, std::move(fitted));
}

void PagePainter::draw(int page, const ReportMatch* highlight)
{
    QPainter& painter = m_painter;
    const double k = m_k;
    const ReportTemplate& t = m_report.layout;
    const PreparedPage& p = m_report.pages[size_t(page)];
    const double left = t.margins.left();
    const double width = t.paperSize().width() - t.margins.left() - t.margins.right();
    m_currentStyle = nullptr;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (size_t b = 0; b < p.bands.size(); ++b) {
        const PlacedBand& placed = p.bands[b];
        const ReportBand& band = t.bands[size_t(placed.band)];
        if (placed.odd && band.alternateFill.isValid())
            painter.fillRect(scaled(QRectF(0, 0, width, band.height), placed.top, left, k), band.alternateFill);
        for (size_t i = 0; i < band.items.size(); ++i) {
            const ReportItem& item = band.items[i];
            const QRectF r = scaled(item.rect, placed.top, left, k);
            switch (item.kind) {
            case ReportItem::Kind::Line:
                painter.setPen(QPen(item.color, std::max(item.lineWidth * k, 1.0), Qt::SolidLine, Qt::FlatCap));
                painter.drawLine(r.topLeft(), r.bottomRight());
                break;
            case ReportItem::Kind::Frame:
                if (item.fill.isValid())
                    painter.fillRect(r, item.fill);
                if (item.lineWidth > 0) {
                    painter.setPen(QPen(item.color, std::max(item.lineWidth * k, 1.0)));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(r);
                }
                break;
            case ReportItem::Kind::Text: {
                if (item.fill.isValid())
                    painter.fillRect(r, item.fill);
                const bool marked = highlight && highlight->page == page && highlight->placed == int(b) &&
                                    highlight->item == int(i);
                if (marked)
                    painter.fillRect(r, kHighlight);
                if (item.lineWidth > 0) {
                    painter.setPen(QPen(item.color, std::max(item.lineWidth * k, 1.0)));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(r);
                }
                QString text = m_report.itemText(page, int(b), int(i));
                if (text.isEmpty())
                    break;
                if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
                Style& style = styleOf(size_t(placed.band), i);
                if (&style != m_currentStyle) {
                    painter.setFont(style.font);
                    m_currentStyle = &style;
                }
                painter.setPen(item.color);
                const double pad = item.padding * k;
                const QRectF inner = r.adjusted(pad, 0, -pad, 0);
                // One line per item: what does not fit ends in an ellipsis. The
                // baseline is placed here, which spares the painter a text layout
                // per item (most of the time of a long PDF).
                const Fitted& fitted = fit(style, text, inner.width() / m_toDevice);
                const double advance = fitted.advance * m_toDevice;
                const double ascent = style.metrics.ascent() * m_toDevice;
                const double descent = style.metrics.descent() * m_toDevice;
                double x = inner.left();
                if (item.align & Qt::AlignRight)
                    x = inner.right() - advance;
                else if (item.align & Qt::AlignHCenter)
                    x = inner.center().x() - advance / 2;
                double y = inner.center().y() + (ascent - descent) / 2;
                if (item.align & Qt::AlignTop)
                    y = inner.top() + ascent;
                else if (item.align & Qt::AlignBottom)
                    y = inner.bottom() - descent;
                painter.drawText(QPointF(x, y), fitted.text);
                break;
            }
            }
        }
    }
    painter.restore();
}

}  // namespace

void drawReportPage(QPainter& painter, const PreparedReport& report, int page, double k, const ReportMatch* highlight)
{
    PagePainter(painter, report, k).draw(page, highlight);
}

QPageLayout reportPageLayout(const PreparedReport& report)
{
    return QPageLayout(report.layout.pageSize, report.layout.orientation, QMarginsF(0, 0, 0, 0));
}

void paintReportPages(QPagedPaintDevice& device, QPainter& painter, const PreparedReport& report, int from, int to)
{
    const int first = from > 0 ? from - 1 : 0;
    const int last = to > 0 ? std::min(to, report.pageCount()) - 1 : report.pageCount() - 1;
    PagePainter pages(painter, report, device.logicalDpiX() / 25.4);
    for (int page = first; page <= last; ++page) {
        if (page > first)
            device.newPage();
        pages.draw(page, nullptr);
    }
}

namespace {

// Qt's PDF writer builds each page in a buffer of a few megabytes that grows by
// copying and is freed at the page's end. With glibc's default thresholds each
// such buffer is mapped afresh and handed back to the system at every page, and a
// long report spends a quarter of its time in page faults and zeroing: keep big
// blocks in the heap instead, and give what is left over back once the file is
// written.
void keepPageBuffersInTheHeap()
{
#ifdef __GLIBC__
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)done;
#endif
}

void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace

void writeReportPdf(const PreparedReport& report, const QString& fileName)
{
    keepPageBuffersInTheHeap();
    const auto release = qScopeGuard(releaseFreedMemory);
    QPdfWriter writer(fileName);
    writer.setResolution(kPdfResolution);
    writer.setTitle(report.layout.title);
    writer.setCreator(QStringLiteral("MPC Tamboro"));
    writer.setPageLayout(reportPageLayout(report));
    QPainter painter;
    if (!painter.begin(&writer))
        throw ReportError(QStringLiteral("Cannot write the PDF file %1").arg(fileName));
    paintReportPages(writer, painter, report);
    if (!painter.end() || !QFileInfo(fileName).isFile())
        throw ReportError(QStringLiteral("Cannot write the PDF file %1").arg(fileName));
}

double reportTextWidth(const ReportItem& item, const QString& text)
{
    return QFontMetricsF(itemFont(item, 1.0), &measureDevice()).horizontalAdvance(text) * 25.4 / kMeasureDpi;
}
