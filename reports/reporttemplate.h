#pragma once

// A report template: page format, bands and the items on them. Read from our own
// XML format (reports/TEMPLATE.md). All lengths are millimetres, font sizes points.
// A text holds literals and references ([Field], [SampleFrDBDataSet."Field"],
// [PAGE#], [TOTALPAGES], [DATE]); nothing in a template runs code or reads files.

#include <QByteArray>
#include <QColor>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

// The one data set a template can name.
inline const QString kReportDataSetName = QStringLiteral("SampleFrDBDataSet");

enum class BandKind { Title, PageHeader, Data, Summary, PageFooter };

struct TextPart {
    enum class Kind { Literal, Field, PageNumber, PageCount, Date };
    Kind kind = Kind::Literal;
    QString text;  // the literal, or the field name as written
};

struct ReportItem {
    enum class Kind { Text, Line, Frame };
    Kind kind = Kind::Text;
    int line = 0;      // where the template defines it
    QRectF rect;       // relative to its band; a line runs from topLeft to bottomRight
    // text
    std::vector<TextPart> parts;
    QString family = QStringLiteral("DejaVu Sans");
    double size = 9;
    bool bold = false;
    bool italic = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    double padding = 1;
    // all kinds
    QColor color = Qt::black;
    QColor fill;          // invalid: none
    double lineWidth = 0;  // line and frame; for a text, a border (0: none)

    // Set by the parser: whether preparation fills and keeps the text per band
    // (it names a field or the date), its place among the kept texts of the band,
    // and otherwise the text with page markers (see kPageNumberMark).
    bool kept = false;
    int keptSlot = -1;
    QString fixedText;
};

struct ReportBand {
    BandKind kind = BandKind::Data;
    int line = 0;
    double height = 0;
    QColor alternateFill;  // data band: every second row
    std::vector<ReportItem> items;
    int keptCount = 0;
};

// Stand-ins for the page number and count in filled texts, replaced when drawn.
constexpr QChar kPageNumberMark(0xE000);
constexpr QChar kPageCountMark(0xE001);

struct ReportTemplate {
    QString fileName;  // as given to the loader; names the file in errors
    QByteArray source;
    QString title;
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{15, 15, 15, 15};
    std::vector<ReportBand> bands;  // at most one of each kind

    QSizeF paperSize() const;  // millimetres, orientation applied
    int bandIndex(BandKind kind) const;  // -1 when absent
};

// Parses a template; a malformed one raises ReportError naming the file, the line
// and what is wrong.
ReportTemplate parseReportTemplate(const QByteArray& xml, const QString& fileName);

// Reads and parses the file. A missing file raises exactly
// "Error while loading report: File not found (<fileName>)".
ReportTemplate loadReportTemplate(const QString& fileName);

// The text of a kept or fixed text with its page markers replaced.
QString resolvePageMarks(QString text, int pageNumber, int pageCount);
