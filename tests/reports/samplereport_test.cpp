/*
 * Tests cover report templates from parsing and error messages through laying rows out over pages,
 * finding text, and building the sample report over a filtered table. They also cover saving as
 * PDF or as a prepared report file, and painting at screen and printer resolution. ListRows feeds
 * rows from in-memory string tables. smallTemplate builds a 100 mm page whose band heights predict
 * each page break, and summarise boils a prepared report down to each page's data texts, footer
 * and lowest band bottom. The SampleReportOverTable fixture runs the default template over a
 * catalogue table. TextRecorder is a paint device that records each drawn text and its start, to
 * compare two resolutions.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <climits>

#include "reports/preparedreport.h"
#include "reports/reporterror.h"
#include "reports/reportpainter.h"
#include "reports/reporttemplate.h"
#include "reports/samplereport.h"
#include "testcatalogue.h"

namespace {

// MPC_SOURCE_DIR must be defined as a string literal, because it is joined to the path by literal
// concatenation.
const QString kDefaultTemplate = QStringLiteral(MPC_SOURCE_DIR "/reports/SampleReport.lrf");

// Rows from a table of texts; counts how far the walk went.
class ListRows final : public ReportRows {
public:
    // walks counts the calls to first, so a test can show that prepareReport stopped before
    // reading any row. text indexes the current row directly with the cursor that first and next
    // set.
    ListRows(QStringList fields, std::vector<QStringList> rows) : m_fields(std::move(fields)), m_rows(std::move(rows)) {}
    int fieldIndex(const QString& name) const override
    {
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    bool first() override
    {
        ++walks;
        m_at = 0;
        return !m_rows.empty();
    }
    bool next() override { return ++m_at < m_rows.size(); }
    QString text(int field) const override { return m_rows[m_at][field]; }
    int walks = 0;

private:
    QStringList m_fields;
    std::vector<QStringList> m_rows;
    size_t m_at = 0;
};

// Row i holds one text, "KI" plus i zero-padded to five digits, e.g. 7 gives "KI00007".
std::vector<QStringList> numberedRows(int count)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({QStringLiteral("KI%1").arg(i, 5, 10, QLatin1Char('0'))});
    return rows;
}

// A 100 mm high page with 10 mm margins: 80 mm of room; header and footer 10 mm
// each leave 60 mm, seven 8 mm rows; the 12 mm title takes room for one and a half.
QByteArray smallTemplate(const QByteArray& extraBands = {}, const QByteArray& rowHeight = "8")
{
    // rowHeight is spliced into the data band's height, and extraBands goes just before the
    // closing tag. The data band holds a 4 mm text and a rule at 4 mm across the full 80 mm width.
    return R"(<?xml version="1.0"?>
<report title="Small">
  <page width="100" height="100" margin-left="10" margin-top="10" margin-right="10" margin-bottom="10"/>
  <band type="title" height="12"><text width="80" height="12">Title</text></band>
  <band type="page-header" height="10"><text width="80" height="10">Header</text></band>
  <band type="data" height=")" + rowHeight + R"("><text width="40" height="4">[mpc]</text><line x1="0" y1="4" x2="80" y2="4"/></band>
  <band type="page-footer" height="10"><text width="80" height="10">Page [PAGE#] of [TOTALPAGES]</text></band>
)" + extraBands + "</report>\n";
}

// The data band texts and footer of each page.
struct PageSummary {
    QStringList rows;
    QString footer;
    // Lowest bottom edge, in mm from the page's top edge, of any band other than the footer.
    double lastBottom = 0;
};

std::vector<PageSummary> summarise(const PreparedReport& report)
{
    std::vector<PageSummary> pages;
    for (int p = 0; p < report.pageCount(); ++p) {
        PageSummary summary;
        const PreparedPage& page = report.pages[size_t(p)];
        // The index b into page.bands is the placed-band index that itemText takes. Item 0 is the
        // band's first item: the MPC text in data bands and the page text in the footer.
        for (size_t b = 0; b < page.bands.size(); ++b) {
            const ReportBand& band = report.layout.bands[size_t(page.bands[b].band)];
            if (band.kind == BandKind::Data)
                summary.rows << report.itemText(p, int(b), 0);
            // The footer is left out of lastBottom, so lastBottom shows how far content reaches
            // towards the footer.
            if (band.kind == BandKind::PageFooter)
                summary.footer = report.itemText(p, int(b), 0);
            else
                summary.lastBottom = std::max(summary.lastBottom, page.bands[b].top + band.height);
        }
        pages.push_back(summary);
    }
    return pages;
}

TEST(ReportTemplate, DefaultTemplateReadsAndNamesTheSampleFields)
{
    const ReportTemplate t = loadReportTemplate(kDefaultTemplate);
    EXPECT_EQ(t.title, "Sample Report");
    EXPECT_EQ(t.pageSize.id(), QPageSize::A4);
    for (BandKind kind : {BandKind::Title, BandKind::PageHeader, BandKind::Data, BandKind::PageFooter})
        EXPECT_GE(t.bandIndex(kind), 0);
    QStringList fields;
    // Every part's text is collected, literals too, so the expected list also shows that the
    // default data band holds field references and nothing else.
    for (const ReportItem& item : t.bands[size_t(t.bandIndex(BandKind::Data))].items) {
        for (const TextPart& part : item.parts)
            fields << part.text;
    }
    EXPECT_EQ(fields, (QStringList{"MPC", "SampleTitle", "BPM", "Scale", "SongTitle", "DiskTitle", "Artist"}));
}

TEST(ReportTemplate, MissingFileGivesTheLoadError)
{
    QTemporaryDir dir;
    try {
        loadReportTemplate(dir.path() + "/none/SampleReport.lrf");
        FAIL();
    } catch (const ReportError& e) {
        // The message carries the fixed prefix and the missing path in parentheses.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Error while loading report: File not found (" + dir.path() + "/none/SampleReport.lrf)");
    }
}

TEST(ReportTemplate, MalformedTemplatesNameTheLineAndTheFault)
{
    const char* head = "<report>\n<page/>\n";
    struct Case {
        QByteArray xml;
        const char* message;
    } cases[] = {
        {"<report>\n<band type=\"data\" height=\"5\">\n<text width=\"5\" height=\"5\">x</band>\n</report>",
         "t.lrf, line 3: <text> holds only text: Opening and ending tag mismatch"},
        {"<report>\n<page size=\"A4\">\n</report>", "t.lrf, line 3, column"},
        {"", "t.lrf, line 1"},
        {"<page/>", "t.lrf, line 1: the root element is <page>; expected <report>"},
        {QByteArray(head) + "<bands/>\n</report>", "t.lrf, line 3: unknown element <bands> in <report>"},
        {QByteArray(head) + "<band type=\"data\" hight=\"5\"/>\n</report>", "t.lrf, line 3: unknown attribute hight on <band>"},
        {QByteArray(head) + "<band type=\"data\" height=\"five\"/>\n</report>", "t.lrf, line 3: height=\"five\" is not a number"},
        {QByteArray(head) + "<band type=\"footer\" height=\"5\"/>\n</report>", "type=\"footer\" must be one of"},
        {QByteArray(head) + "<band type=\"data\" height=\"5\"/>\n<band type=\"data\" height=\"5\"/>\n</report>",
         "t.lrf, line 4: a second band of type data"},
        {QByteArray(head) + "<band type=\"data\" height=\"5\">\n<text width=\"10\" height=\"6\">x</text>\n</band></report>",
         "t.lrf, line 4: the item reaches 6 mm down; its band is 5 mm high"},
        {QByteArray(head) + "<band type=\"data\" height=\"5\">\n<text width=\"500\" height=\"5\">x</text>\n</band></report>",
         "t.lrf, line 4: the item reaches 500 mm across"},
        {QByteArray(head) + "<band type=\"data\" height=\"5\">\n<text width=\"10\" height=\"5\">[MPC</text>\n</band></report>",
         "t.lrf, line 4: \"[\" without \"]\""},
        {QByteArray(head) + "<band type=\"data\" height=\"5\">\n<text width=\"10\" height=\"5\">[Id + 1]</text>\n</band></report>",
         "t.lrf, line 4: [Id + 1] is not a reference"},
        {QByteArray(head) + "<band type=\"data\" height=\"5\">\n<text width=\"10\" height=\"5\">[Other.\"MPC\"]</text>\n</band></report>",
         "names the data set \"Other\""},
        {QByteArray(head) + "<band type=\"data\" height=\"5\">\n<image file=\"/etc/passwd\"/>\n</band></report>",
         "t.lrf, line 4: unknown element <image> in <band>"},
        {"<!DOCTYPE report [<!ENTITY e \"x\">]>\n<report/>", "document type declarations are not allowed"},
        {QByteArray(head) + "<band type=\"data\" height=\"300\"/>\n</report>", "t.lrf, line 3: the band with the page header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        try {
            parseReportTemplate(c.xml, "t.lrf");
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            // Messages are matched as substrings, so some cases give only a telling fragment, such
            // as the column or the start of the list of allowed types.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.message))) << e.what();
        }
    }
}

TEST(ReportTemplate, ReferencesIgnoreCaseAndKeepLiterals)
{
    const ReportTemplate t = parseReportTemplate(
        "<report><band type=\"data\" height=\"5\"><text width=\"50\" height=\"5\">"
        "[[x] [sampleFRdbDataSet.\"bpm\"] bpm, [ Scale ] p[page#]/[TotalPages]</text></band></report>",
        "t.lrf");
    // "[[" gives a literal "[", so "[[x] " stays text. A data set prefix before a quoted field
    // name is dropped, spaces inside brackets are trimmed, and page# and TotalPages are recognised
    // in any case.
    const ReportItem& item = t.bands[0].items[0];
    std::vector<std::pair<TextPart::Kind, QString>> parts;
    for (const TextPart& p : item.parts)
        parts.emplace_back(p.kind, p.text);
    using K = TextPart::Kind;
    EXPECT_EQ(parts, (std::vector<std::pair<K, QString>>{{K::Literal, "[x] "},
                                                          {K::Field, "bpm"},
                                                          {K::Literal, " bpm, "},
                                                          {K::Field, "Scale"},
                                                          {K::Literal, " p"},
                                                          {K::PageNumber, ""},
                                                          {K::Literal, "/"},
                                                          {K::PageCount, ""}}));
    // The row source names its fields in upper case while the template uses other cases, so field
    // lookup ignores case. A single row gives one page, hence "p1/1".
    ListRows rows({"BPM", "SCALE"}, {{"120", "Am"}});
    const PreparedReport report = prepareReport(t, rows);
    EXPECT_EQ(report.itemText(0, 0, 0), "[x] 120 bpm, Am p1/1");
}

TEST(ReportLayout, UnknownFieldStopsBeforeTheWalk)
{
    const ReportTemplate t = parseReportTemplate(
        "<report>\n<band type=\"data\" height=\"5\">\n<text width=\"50\" height=\"5\">[Tempo]</text></band></report>",
        "SampleReport.lrf");
    ListRows rows({"MPC"}, numberedRows(3));
    try {
        prepareReport(t, rows);
        FAIL();
    } catch (const ReportError& e) {
        EXPECT_STREQ(e.what(), "SampleReport.lrf, line 3: the data set SampleFrDBDataSet has no field \"Tempo\"");
    }
    // The unknown field is reported while the template is checked against the fields, before first
    // is ever called.
    EXPECT_EQ(rows.walks, 0);
}

// Rows fill each page up to the footer and never split; the title only on page
// one; the footer at the foot of every page with its number and the count.
TEST(ReportLayout, RowsFlowOverPagesWithNumbers)
{
    // 16 rows of 8 mm fit six on page one (48 mm), seven on page two (56 of 60 mm) and three on
    // page three: 6 + 7 + 3 = 16.
    const ReportTemplate t = parseReportTemplate(smallTemplate(), "t.lrf");
    ListRows rows({"MPC"}, numberedRows(16));
    const PreparedReport report = prepareReport(t, rows);
    const auto pages = summarise(report);
    ASSERT_EQ(pages.size(), 3u);
    // page 1: 80 - 10 - 10 - 12 = 48 mm: six rows; then seven a page.
    EXPECT_EQ(pages[0].rows.size(), 6);
    EXPECT_EQ(pages[1].rows.size(), 7);
    EXPECT_EQ(pages[2].rows.size(), 3);
    EXPECT_EQ(pages[0].rows.first(), "KI00000");
    EXPECT_EQ(pages[1].rows.first(), "KI00006");
    EXPECT_EQ(pages[2].rows.last(), "KI00015");
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(pages[size_t(p)].footer, QStringLiteral("Page %1 of 3").arg(p + 1));
        EXPECT_LE(pages[size_t(p)].lastBottom, 80.0 + 1e-3);
        const PreparedPage& page = report.pages[size_t(p)];
        // Band tops are measured from the page's top edge: 100 mm minus the 10 mm margin and the
        // 10 mm footer puts the footer at 80.
        EXPECT_FLOAT_EQ(page.bands.back().top, 80.0f) << "footer at the foot";
        const bool titled = report.layout.bands[size_t(page.bands.front().band)].kind == BandKind::Title;
        EXPECT_EQ(titled, p == 0);
    }
    // 10 mm margin + 10 mm header + 7 rows × 8 mm = 76 mm. An eighth row would reach 84, past the
    // footer.
    EXPECT_EQ(pages[1].lastBottom, 76.0);

    // Rows that end exactly at the footer stay on their page.
    ListRows exact({"MPC"}, numberedRows(18));
    // With 6 mm rows, page one takes 48 / 6 = 8 rows and later pages 60 / 6 = 10, each ending at
    // exactly 80 mm. That makes 18 rows on two pages.
    const auto exactPages = summarise(prepareReport(parseReportTemplate(smallTemplate({}, "6"), "t.lrf"), exact));
    ASSERT_EQ(exactPages.size(), 2u);
    EXPECT_EQ(exactPages[0].rows.size(), 8);
    EXPECT_EQ(exactPages[1].rows.size(), 10);
    EXPECT_EQ(exactPages[1].lastBottom, 80.0);
}

TEST(ReportLayout, SummaryMovesToTheNextPageAndEmptyTablesGiveOnePage)
{
    // 13 rows end page two at 76 mm. The 9 mm summary would reach 85, past the footer at 80, so it
    // gets a third page with no rows but with its own footer.
    const ReportTemplate t = parseReportTemplate(
        smallTemplate("<band type=\"summary\" height=\"9\"><text width=\"80\" height=\"9\">End</text></band>\n"),
        "t.lrf");
    ListRows full({"MPC"}, numberedRows(13));  // pages 1 and 2 full
    const auto pages = summarise(prepareReport(t, full));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[2].rows.isEmpty());
    EXPECT_EQ(pages[2].footer, "Page 3 of 3");

    // With no rows the report still has one page, holding no data bands.
    ListRows none({"MPC"}, {});
    const PreparedReport empty = prepareReport(t, none);
    EXPECT_EQ(empty.pageCount(), 1);
    EXPECT_EQ(summarise(empty)[0].rows.size(), 0);
}

TEST(ReportFind, StepsThroughMatchesAndWraps)
{
    const ReportTemplate t = parseReportTemplate(smallTemplate(), "t.lrf");
    ListRows rows({"MPC"}, numberedRows(16));
    const PreparedReport report = prepareReport(t, rows);
    // "ki0001" is in KI00010..KI00015: page 2 row 5 (KI00010) onwards.
    ReportMatch m = report.find("ki0001", {});
    ASSERT_TRUE(m.valid());
    EXPECT_EQ(report.itemText(m.page, m.placed, m.item), "KI00010");
    QStringList seen;
    for (int i = 0; i < 7; ++i) {
        seen << report.itemText(m.page, m.placed, m.item);
        m = report.find("ki0001", m);
    }
    EXPECT_EQ(seen, (QStringList{"KI00010", "KI00011", "KI00012", "KI00013", "KI00014", "KI00015", "KI00010"}));
    const ReportMatch back = report.find("ki0001", report.find("ki0001", {}), false);
    EXPECT_EQ(report.itemText(back.page, back.placed, back.item), "KI00015");
    // The search reads every placed band: "Title" and "Header" do not match, so the first hit is
    // page one's footer.
    const ReportMatch footer = report.find("of 3", {});
    EXPECT_EQ(report.itemText(footer.page, footer.placed, footer.item), "Page 1 of 3") << "footers are searched too";
    EXPECT_FALSE(report.find("nowhere", {}).valid());
}

// The report over the sample table: only the rows the filter shows, in table
// order; the table is left on the last of them.
class SampleReportOverTable : public ::testing::Test {
protected:
    // Kicks get type 1 and snares type 2. The test below expects the codes KI00000 and KI00002 for
    // the kicks and SN00003 for Snare D. The template is copied into the temporary folder so
    // prepareSampleReport loads it from a path.
    SampleReportOverTable()
    {
        const int disk = db.addDisk("Blue Moods", "The Quartet");
        const int song = db.addSong("Night Walk", "92", disk);
        for (const char* title : {"Kick A", "Snare B", "Kick C", "Snare D"})
            db.addSample(title, 1, QString(title).startsWith("Kick") ? 1 : 2, song);
        QFile::copy(kDefaultTemplate, m_dir.path() + "/SampleReport.lrf");
    }
    Dataset& samples() { return db.catalogue.SampleDbf; }

    TestCatalogue db;
    QTemporaryDir m_dir;
};

// Gathers item `item` of every placed data band, page by page. The indices follow the default
// template's data band: 0 is MPC, 1 SampleTitle and 6 Artist.
QStringList dataColumn(const PreparedReport& report, int item)
{
    QStringList texts;
    for (int p = 0; p < report.pageCount(); ++p) {
        const PreparedPage& page = report.pages[size_t(p)];
        for (size_t b = 0; b < page.bands.size(); ++b) {
            if (report.layout.bands[size_t(page.bands[b].band)].kind == BandKind::Data)
                texts << report.itemText(p, int(b), item);
        }
    }
    return texts;
}

TEST_F(SampleReportOverTable, FilteredTableListsOnlyItsRowsAndEndsOnTheLast)
{
    samples().setFilter(R"(SampleTitle = "Kick*")");
    samples().setFiltered(true);
    samples().first();
    int scrolls = 0;
    // The handler counts its calls and checks the row each time. The test expects one call, on
    // Kick C, with the handler still set afterwards.
    samples().afterScroll = [&](Dataset& table) {
        ++scrolls;
        EXPECT_EQ(table.asString("SampleTitle"), "Kick C");
    };
    const PreparedReport report = prepareSampleReport(samples(), m_dir.path() + "/SampleReport.lrf");
    EXPECT_EQ(dataColumn(report, 1), (QStringList{"Kick A", "Kick C"}));
    EXPECT_EQ(dataColumn(report, 0), (QStringList{"KI00000", "KI00002"}));
    EXPECT_EQ(dataColumn(report, 6), (QStringList{"The Quartet", "The Quartet"}));
    EXPECT_EQ(samples().asString("SampleTitle"), "Kick C");
    EXPECT_EQ(scrolls, 1) << "after-scroll runs once, on the last row";
    EXPECT_TRUE(bool(samples().afterScroll));
}

// Save writes a PDF that a PDF reader opens and that holds the rows; the
// prepared report file reads back to the same pages, and a damaged one is refused.
TEST_F(SampleReportOverTable, PdfAndPreparedFileHoldTheRows)
{
    const PreparedReport report = prepareSampleReport(samples(), m_dir.path() + "/SampleReport.lrf");
    const QString pdf = m_dir.path() + "/out.pdf";
    writeReportPdf(report, pdf);
#ifdef MPC_PDFTOTEXT_PROGRAM
    QProcess reader;
    reader.start(MPC_PDFTOTEXT_PROGRAM, {"-layout", pdf, "-"});
    ASSERT_TRUE(reader.waitForFinished(30000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    for (const char* expected : {"Sample Report", "KI00000", "Snare D", "SN00003", "Night Walk", "Blue Moods",
                                 "Page 1 of 1"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
#else
    // GTEST_SKIP returns from the test, so without pdftotext the prepared-file checks below do not
    // run either.
    GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
#endif

    const QString saved = m_dir.path() + "/out.mpcreport";
    savePreparedReport(report, saved);
    const PreparedReport loaded = loadPreparedReport(saved);
    EXPECT_EQ(loaded.pageCount(), report.pageCount());
    EXPECT_EQ(dataColumn(loaded, 3), dataColumn(report, 3));
    EXPECT_EQ(loaded.date, report.date);

    // Cutting three bytes from the end makes the saved file unreadable. A PDF is refused as a
    // prepared report, and a PDF path in a missing folder makes the write throw.
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.resize(file.size() - 3);
    file.close();
    EXPECT_THROW(loadPreparedReport(saved), ReportError);
    EXPECT_THROW(loadPreparedReport(pdf), ReportError);
    EXPECT_THROW(writeReportPdf(report, m_dir.path() + "/no/such/folder/out.pdf"), ReportError);
}

// A paint device of a chosen resolution that keeps the texts drawn on it and
// where each starts, in millimetres.
class TextRecorder final : public QPaintDevice {
public:
    // The device is a 300 mm square at the given resolution: 300 × dpi / 25.4 pixels, e.g. 7086 at
    // 600 dpi.
    explicit TextRecorder(int dpi) : m_dpi(dpi), m_engine(this) {}
    ~TextRecorder() override = default;
    // The engine is mutable because this const override hands out a non-const pointer to it.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QStringList texts;
    std::vector<double> startsMm;

protected:
    // The reported sizes and resolutions set the scale a QPainter on this device uses. Metrics not
    // listed answer 0.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return int(300 * m_dpi / 25.4);
        case PdmWidthMM:
        case PdmHeightMM:
            return 300;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return m_dpi;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(TextRecorder* device) : QPaintEngine(AllFeatures), m_device(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        // The start is converted from device pixels to mm with × 25.4 / dpi, e.g. 600 px at 600
        // dpi gives 25.4 mm.
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            m_device->texts << item.text();
            m_device->startsMm.push_back(p.x() * 25.4 / m_device->m_dpi);
        }
        Type type() const override { return User; }

    private:
        TextRecorder* m_device;
    };
    int m_dpi;
    mutable Engine m_engine;
};

// The preview (a screen) and the PDF (600 dpi) cut and place a text alike: a
// title shown whole on screen is whole in the PDF, at any column width.
TEST(ReportPainter, ScreenAndPdfCutAndPlaceTextsAlike)
{
    for (const char* align : {"left", "right"}) {
        // Sweeps 81 column widths, 24 to 44 mm in 0.25 mm steps, for each alignment, with two rows
        // of long titles in an 8-point face.
        for (double width = 24.0; width <= 44.0; width += 0.25) {
            const QByteArray layout = R"(<report><page width="100" height="40" margin-left="5" margin-top="5"
                margin-right="5" margin-bottom="5"/><band type="data" height="6"><text width=")" +
                                      QByteArray::number(width) + R"(" height="6" size="8" align=")" + align +
                                      R"(">[title]</text></band></report>)";
            ListRows rows({"Title"}, {{"Breakbeat Archive Vol. 1"}, {"Rare Grooves Of The Seventies"}});
            const PreparedReport report = prepareReport(parseReportTemplate(layout, "t.lrf"), rows);
            QStringList texts[2];
            std::vector<double> starts[2];
            int d = 0;
            for (int dpi : {96, 600}) {
                TextRecorder device(dpi);
                QPainter painter(&device);
                // The scale is device pixels per mm: about 3.78 at 96 dpi and 23.62 at 600 dpi.
                drawReportPage(painter, report, 0, dpi / 25.4);
                painter.end();
                texts[d] = device.texts;
                starts[d++] = device.startsMm;
            }
            SCOPED_TRACE(std::string(align) + " " + std::to_string(width) + " mm");
            // Both rows fit on page 0, so each pass must record exactly two texts.
            ASSERT_EQ(texts[1].size(), 2);
            // The same texts in the same order at both resolutions, any cut included. Each start
            // may differ by at most 0.05 mm.
            ASSERT_EQ(texts[0].join(" | ").toStdString(), texts[1].join(" | ").toStdString());
            for (size_t i = 0; i < starts[0].size(); ++i)
                EXPECT_NEAR(starts[0][i], starts[1][i], 0.05);
        }
    }
}

}  // namespace
