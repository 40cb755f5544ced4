// Writes the sample report's PDF over ROWS generated rows (the rows of
// report_bench.cpp) with the default template, and prints the CPU seconds that
// writing the PDF took (preparing the pages is not counted), the pages and the
// bytes. bench/reports/pdf_vs_reportlab.sh runs it beside ReportLab.
// usage: pdf_bench ROWS OUT.pdf

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <ctime>

#include "reports/preparedreport.h"
#include "reports/reportpainter.h"
#include "reports/reporttemplate.h"

namespace {

const char* const kShortcuts[] = {"SO", "KI", "SN", "CH", "OH", "TO", "CR", "CB", "DL",
                                  "GT", "BA", "KE", "VI", "TR", "SW", "PE", "FX"};
const char* const kArtists[] = {"The Quartet", "Lou Donaldson", "Various Artists", "Marlena Shaw",
                                "The Meters", "Ramsey Lewis Trio"};
const char* const kScales[] = {"Am", "C", "F#m", "Eb", "G", "Dm"};

// Serves generated rows through ReportRows: the report walks them with first and next and reads
// cells with text, which depends only on the current position.
class GeneratedRows final : public ReportRows {
public:
    explicit GeneratedRows(int rows) : m_rows(rows) {}
    int fieldIndex(const QString& name) const override
    {
        // Case-insensitive match over seven names; the position found is the field number text()
        // takes, and any other name gives -1.
        static const QStringList fields = {"MPC", "SampleTitle", "BPM", "Scale", "SongTitle", "DiskTitle", "Artist"};
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    bool first() override
    {
        // Restarts at row 0; false when there are no rows, as for ROWS 0 or a non-numeric ROWS,
        // which atoi reads as 0.
        m_at = 0;
        return m_rows > 0;
    }
    bool next() override { return ++m_at < m_rows; }
    QString text(int field) const override
    {
        // For row 20, MPC is "CH00020", the title "Break 2 take 7", BPM 100 and the scale "F#m".
        const int i = m_at;
        switch (field) {
        case 0:
            return QStringLiteral("%1%2").arg(QLatin1String(kShortcuts[i % 17])).arg(i, 5, 10, QLatin1Char('0'));
        case 1:
            return QStringLiteral("Break %1 take %2").arg(i / 7).arg(i % 7 + 1);
        case 2:
            return QString::number(80 + i % 60);
        case 3:
            return QLatin1String(kScales[i % 6]);
        case 4:
            return QStringLiteral("Night Walk part %1").arg(i / 10);
        case 5:
            return QStringLiteral("Blue Moods vol. %1").arg(i / 100);
        // Field 6, Artist, and any index past it.
        default:
            return QLatin1String(kArtists[(i / 100) % 6]);
        }
    }

private:
    int m_rows;
    int m_at = 0;
};

double cpuSeconds()
{
    timespec t{};
    // CPU time of the whole process across all its threads, not wall time.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets it run without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdf_bench ROWS OUT.pdf\n");
        return 2;
    }
    GeneratedRows rows(std::atoi(argv[1]));
    const PreparedReport report =
        prepareReport(loadReportTemplate(QStringLiteral(MPC_SOURCE_DIR "/reports/SampleReport.lrf")), rows);
    const QString out = QString::fromLocal8Bit(argv[2]);
    // Started after prepareReport, so only writeReportPdf is counted.
    const double start = cpuSeconds();
    writeReportPdf(report, out);
    // One line: CPU seconds, pages, and the size in bytes of the written file.
    std::printf("%.3f %d %lld\n", cpuSeconds() - start, report.pageCount(), QFile(out).size());
    return 0;
}
