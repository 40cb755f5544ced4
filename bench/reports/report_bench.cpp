// The sample report with the default template over a sample table of 10,000 and
// 100,000 rows: preparing the pages (the walk of the table included) and writing
// them to a PDF. Besides the time, each reports the pages, the bytes the prepared
// pages hold, and the peak memory the step added to the process (VmHWM after the
// step less VmRSS before it; the peak is reset before each step). The table
// engine maps the table file for the walk, so the peak of preparing includes the
// file's pages (RssFile): they are the page cache, shared and dropped at will.
// MPC_REPORT_BENCH_PDF=FILE keeps the 100,000-row PDF there for a look.

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "catalogue/dataset.h"
#include "catalogue/tablecreation.h"
#include "reports/preparedreport.h"
#include "reports/reportpainter.h"
#include "reports/samplereport.h"

namespace {

const QString kTemplate = QStringLiteral(MPC_SOURCE_DIR "/reports/SampleReport.lrf");
const char* const kShortcuts[] = {"SO", "KI", "SN", "CH", "OH", "TO", "CR", "CB", "DL",
                                  "GT", "BA", "KE", "VI", "TR", "SW", "PE", "FX"};
const char* const kArtists[] = {"The Quartet", "Lou Donaldson", "Various Artists", "Marlena Shaw",
                                "The Meters", "Ramsey Lewis Trio"};
const char* const kScales[] = {"Am", "C", "F#m", "Eb", "G", "Dm"};

// Kilobytes from /proc/self/status: VmRSS (now) or VmHWM (peak).
long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

size_t preparedBytes(const PreparedReport& report)
{
    size_t bytes = report.pages.capacity() * sizeof(PreparedPage);
    for (const PreparedPage& page : report.pages)
        bytes += page.bands.capacity() * sizeof(PlacedBand) + size_t(page.texts.capacity()) * 2 +
                 page.textEnds.capacity() * sizeof(uint32_t);
    return bytes;
}

// A sample table of the catalogue's layout filled straight through the engine.
class Fixture {
public:
    explicit Fixture(int rows)
    {
        createSampleDB(m_dir.path());
        {
            auto table = dbf::Table::open(
                QFile::encodeName(tablePath(m_dir.path(), QStringLiteral("Sample2.dbf"))).toStdString(),
                dbf::OpenMode::Exclusive, {});
            dbf::Table::Row row = table->blankRow();
            for (int i = 0; i < rows; ++i) {
                row.setInteger(0, std::nullopt);
                row.setText(1, QStringLiteral("Break %1 take %2").arg(i / 7).arg(i % 7 + 1).toStdString());
                row.setText(2, std::to_string(80 + i % 60));
                row.setText(3, kScales[i % 6]);
                row.setInteger(4, i % 9);
                row.setInteger(5, i % 17);
                row.setInteger(6, i / 10);
                row.setText(7, QStringLiteral("%1%2").arg(QLatin1String(kShortcuts[i % 17])).arg(i, 5, 10, QLatin1Char('0')).toStdString());
                row.setText(8, QStringLiteral("/mpc/Drumloop/DL%1.wav").arg(i, 5, 10, QLatin1Char('0')).toStdString());
                row.setText(9, QStringLiteral("Night Walk part %1").arg(i / 10).toStdString());
                row.setInteger(10, i / 100);
                row.setText(11, QStringLiteral("Blue Moods vol. %1").arg(i / 100).toStdString());
                row.setText(12, kArtists[(i / 100) % 6]);
                table->append(row);
            }
        }
        table.setFilePath(m_dir.path());
        table.setTableName(QStringLiteral("Sample2.dbf"));
        table.open();
    }

    QTemporaryDir m_dir;
    Dataset table{QStringLiteral("SampleDbf")};
};

Fixture& fixture(int rows)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& slot = fixtures[rows];
    if (!slot)
        slot = std::make_unique<Fixture>(rows);
    return *slot;
}

void BM_PrepareSampleReport(benchmark::State& state)
{
    Dataset& table = fixture(int(state.range(0))).table;
    long peakKb = 0;
    PreparedReport report;
    for (auto _ : state) {
        state.PauseTiming();
        report = PreparedReport();
        const long before = statusKb("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        report = prepareSampleReport(table, kTemplate);
        state.PauseTiming();
        peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["pages"] = report.pageCount();
    // Resident now, by kind: the heap (the pages) and the mapped table file the
    // engine reads its rows from (page cache, shared, not a copy).
    state.counters["anon_MB"] = double(statusKb("RssAnon:")) / 1e3;
    state.counters["file_MB"] = double(statusKb("RssFile:")) / 1e3;
    state.counters["prepared_MB"] = double(preparedBytes(report)) / 1e6;
    state.counters["peak_added_MB"] = double(peakKb) / 1e3;
}
BENCHMARK(BM_PrepareSampleReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteReportPdf(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const PreparedReport report = prepareSampleReport(fixture(rows).table, kTemplate);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    long peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(pdf);
        const long before = statusKb("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        writeReportPdf(report, pdf);
        state.PauseTiming();
        peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["pages"] = report.pageCount();
    state.counters["pdf_MB"] = double(QFile(pdf).size()) / 1e6;
    state.counters["peak_added_MB"] = double(peakKb) / 1e3;
    const QString keep = qEnvironmentVariable("MPC_REPORT_BENCH_PDF");
    if (!keep.isEmpty() && rows == 100000) {
        QFile::remove(keep);
        QFile::copy(pdf, keep);
    }
}
BENCHMARK(BM_WriteReportPdf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
