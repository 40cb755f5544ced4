#include "reports/reportpainter.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <optional>
#include <vector>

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

void drawReportPage(QPainter& painter, const PreparedReport& report, int page, double k, const ReportMatch* highlight)
{
    const ReportTemplate& t = report.layout;
    const PreparedPage& p = report.pages[size_t(page)];
    const double left = t.margins.left();
    const double width = t.paperSize().width() - t.margins.left() - t.margins.right();
    // A point is 1/72 inch whatever the device: scale fonts from its resolution to ours.
    const double fontScale = k * 25.4 / painter.device()->logicalDpiY();

    // A page repeats the same few text items many times: resolve each one's font
    // and metrics once per page.
    struct Style {
        QFont font;              // on this device
        QFontMetricsF metrics;   // at kMeasureDpi, the same on every device
    };
    // From the measuring resolution's pixels to this device's.
    const double toDevice = k * 25.4 / kMeasureDpi;
    std::vector<std::vector<std::optional<Style>>> styles(t.bands.size());
    const auto styleOf = [&](size_t band, size_t item) -> const Style& {
        auto& row = styles[band];
        if (row.empty())
            row.resize(t.bands[band].items.size());
        if (!row[item]) {
            const ReportItem& reportItem = t.bands[band].items[item];
            row[item].emplace(Style{itemFont(reportItem, fontScale),
                                    QFontMetricsF(itemFont(reportItem, 1.0), &measureDevice())});
        }
        return *row[item];
    };
    const Style* currentStyle = nullptr;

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
                QString text = report.itemText(page, int(b), int(i));
                if (text.isEmpty())
                    break;
                if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
                const Style& style = styleOf(size_t(placed.band), i);
                if (&style != currentStyle) {
                    painter.setFont(style.font);
                    currentStyle = &style;
                }
                painter.setPen(item.color);
                const double pad = item.padding * k;
                const QRectF inner = r.adjusted(pad, 0, -pad, 0);
                // One line per item: what does not fit ends in an ellipsis. The
                // baseline is placed here, which spares the painter a text layout
                // per item (most of the time of a long PDF).
                const double room = inner.width() / toDevice;
                double advance = style.metrics.horizontalAdvance(text);
                if (advance > room) {
                    text = style.metrics.elidedText(text, Qt::ElideRight, room);
                    advance = style.metrics.horizontalAdvance(text);
                }
                advance *= toDevice;
                const double ascent = style.metrics.ascent() * toDevice;
                const double descent = style.metrics.descent() * toDevice;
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
                painter.drawText(QPointF(x, y), text);
                break;
            }
            }
        }
    }
    painter.restore();
}

QPageLayout reportPageLayout(const PreparedReport& report)
{
    return QPageLayout(report.layout.pageSize, report.layout.orientation, QMarginsF(0, 0, 0, 0));
}

void paintReportPages(QPagedPaintDevice& device, QPainter& painter, const PreparedReport& report, int from, int to)
{
    const int first = from > 0 ? from - 1 : 0;
    const int last = to > 0 ? std::min(to, report.pageCount()) - 1 : report.pageCount() - 1;
    const double k = device.logicalDpiX() / 25.4;
    for (int page = first; page <= last; ++page) {
        if (page > first)
            device.newPage();
        drawReportPage(painter, report, page, k);
    }
}

void writeReportPdf(const PreparedReport& report, const QString& fileName)
{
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
