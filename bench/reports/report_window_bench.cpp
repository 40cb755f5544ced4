// The sample report from the window against the headless program, side by side in
// one run over the same sample table (100,000 rows unless given):
//  - window: a click on "Generate Sample Report" of the real main window (offscreen),
//    with its grids, edits and look-ups bound, until the preview shows its first page;
//  - headless: preparing the same pages over the table alone, as
//    `mpctamboro-cli sample-report` does before it writes the PDF.
// The two alternate, RUNS times each (3 by default); each prints wall and CPU time.
// usage: report_window_bench [ROWS] [RUNS]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/dataset.h"
#include "catalogue/programfolder.h"
#include "catalogue/startup.h"
#include "catalogue/tablecreation.h"
#include "reports/previewdialog.h"
#include "reports/reportpageview.h"
#include "reports/samplereport.h"
#include "ui/mainform.h"
#include "ui_mainform.h"

namespace {

// Seventeen two-letter prefixes for the sample table's MPC field. Row i takes prefix i % 17 and
// then i padded with zeros to five digits, so row 42 gets index 8 and becomes "DL00042".
const char* const kShortcuts[] = {"SO", "KI", "SN", "CH", "OH", "TO", "CR", "CB", "DL",
                                  "GT", "BA", "KE", "VI", "TR", "SW", "PE", "FX"};

// The CPU time of the whole process (CLOCK_PROCESS_CPUTIME_ID), so the difference between two
// calls also counts work done on other threads of the process. The nanoseconds become a fraction:
// 2 s and 500,000,000 ns give 2.5.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The table is opened exclusively and lives as long as the returned pointer. For that reason each
// fill block below lets its table go before the next one opens.
std::unique_ptr<dbf::Table> openTable(const QString& folder, const QString& file)
{
    return dbf::Table::open(toFsPath(tablePath(folder, file)), dbf::OpenMode::Exclusive, {});
}

// A catalogue of 1,000 records, 10,000 songs and `samples` samples.
void fillCatalogue(const QString& folder, int samples)
{
    // The tables are created with their declared fields first, because the rows are then filled by
    // field position. Song i points at disk i / 10 through field 5. Sample i points at song (i /
    // 10) % 10000 in field 6 and names disk (i / 100) % 1000 in field 10, with fields 9 and 11
    // repeating the matching titles. So sample 12345 points at song 1234 and disk 123.
    startup::createMissingTables(folder);
    {
        auto disks = openTable(folder, tablefile::kDisk);
        for (int i = 0; i < 1000; ++i) {
            dbf::Table::Row row = disks->blankRow();
            row.setText(1, QStringLiteral("Blue Moods vol. %1").arg(i).toStdString());
            row.setText(2, "Various Artists");
            row.setInteger(4, i % 6);
            disks->append(row);
        }
    }
    {
        auto songs = openTable(folder, tablefile::kSong);
        for (int i = 0; i < 10000; ++i) {
            dbf::Table::Row row = songs->blankRow();
            row.setText(1, QStringLiteral("Night Walk part %1").arg(i).toStdString());
            row.setInteger(5, i / 10);
            songs->append(row);
        }
    }
    auto table = openTable(folder, tablefile::kSample);
    for (int i = 0; i < samples; ++i) {
        dbf::Table::Row row = table->blankRow();
        // Seven takes per break number: i = 15 gives "Break 2 take 2".
        row.setText(1, QStringLiteral("Break %1 take %2").arg(i / 7).arg(i % 7 + 1).toStdString());
        // The tempo text cycles from 80 to 139: i = 75 gives "95".
        row.setText(2, std::to_string(80 + i % 60));
        row.setText(3, "Am");
        row.setInteger(4, i % 9);
        row.setInteger(5, i % 17);
        row.setInteger(6, (i / 10) % 10000);
        row.setText(7, (QLatin1String(kShortcuts[i % 17]) + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')))
                           .toStdString());
        row.setText(9, QStringLiteral("Night Walk part %1").arg((i / 10) % 10000).toStdString());
        row.setText(10, std::to_string((i / 100) % 1000));
        row.setText(11, QStringLiteral("Blue Moods vol. %1").arg((i / 100) % 1000).toStdString());
        row.setText(12, "Various Artists");
        table->append(row);
    }
}

// Every question is answered without a dialog, so nothing modal stops a run. Messages are dropped,
// error reports go to stderr and return Ok, folder choice is empty, confirmations say yes, and an
// abort ends the process with status 1.
class NoDialogs final : public UserDialogs {
public:
    void showMessage(const QString&) override {}
    ErrorChoice showErrorReport(const QString& text) override
    {
        std::fprintf(stderr, "error report: %s\n", qPrintable(text));
        return ErrorChoice::Ok;
    }
    QString chooseFolder(const QString&) override { return {}; }
    bool confirm(const QString&) override { return true; }
    void abortProgram() override { std::exit(1); }
};

struct Times {
    double wall = 0;
    double cpu = 0;
};

// The vector is taken by value, so sorting leaves the caller's list alone. The result is the
// element at index size / 2 after sorting; for an even count that is the upper middle value, so
// {3, 1, 2, 4} gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // The platform is set before the QApplication is built, because it is read at construction. It
    // is set only when none was chosen, so a caller can still choose a visible platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

    // The layout is: the program folder MPC with its data and backup folders, a work folder that
    // becomes the current directory, and a headless folder for the copied tables.
    QTemporaryDir root;
    const QString program = root.path() + QStringLiteral("/MPC/");
    const QString work = root.path() + QStringLiteral("/work");
    const QString headless = root.path() + QStringLiteral("/headless");
    for (const QString& dir : {program + "data", program + "backup", work, headless})
        QDir().mkpath(dir);
    std::fprintf(stderr, "making a catalogue of %d samples ...\n", rows);
    fillCatalogue(program + "data", rows);
    {
        // This runs before the copy below, so the headless copy carries the same indexes as the
        // window's tables.
        Catalogue warm;  // the declared indexes
        warm.setDataDirectory(program + "data");
        warm.openAll();
    }
    // The headless side reads its own copy: the window holds its tables for itself.
    for (const QString& file : QDir(program + "data").entryList(QDir::Files))
        QFile::copy(program + "data/" + file, headless + "/" + file);
    // Both sides use this copy of the layout. The headless call names its path, and the work
    // folder becomes the current directory just below.
    QFile::copy(QStringLiteral(MPC_SOURCE_DIR "/reports/SampleReport.lrf"), work + "/SampleReport.lrf");
    setProgramFolder(program);
    QDir::setCurrent(work);

    TMainForm form(std::make_unique<NoDialogs>());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "the window did not show\n");
    // The backup step is finished here, before any run, so it is not timed.
    form.finishBackup();
    // The Samples page is made current and events are drained, so its controls are laid out before
    // the first timed click.
    form.ui()->MainPageControl->setCurrentWidget(form.ui()->SampleTabSheet);
    QApplication::processEvents();

    // The headless dataset is opened once, outside the loop, so each run times only the
    // preparation of the pages.
    Dataset alone(QStringLiteral("SampleDbf"));
    alone.setFilePath(headless);
    alone.setTableName(tablefile::kSample);
    alone.open();

    std::vector<double> windowWall, windowCpu, headlessWall, headlessCpu;
    int pages = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run puts both sides on their first sample (the headless side a few lines below), so
        // both start from the same position.
        form.catalogue().SampleDbf.first();
        QApplication::processEvents();
        QElapsedTimer timer;
        double cpu0 = 0;
        Times shown;
        // The click calls this hook with the prepared pages. The hook shows the preview, repaints
        // the page view and drains events before taking the stop times, so the first page is on
        // screen when measured. The times are read right after click() returns; if the hook never
        // ran they stay at zero. timer and cpu0 are captured by reference, so values set after the
        // assignment are the ones used.
        form.showSampleReportPreview = [&](PreparedReport& report) {
            pages = report.pageCount();
            PreviewDialog preview(std::move(report), nullptr, &form);
            preview.show();
            if (!QTest::qWaitForWindowExposed(&preview))
                std::fprintf(stderr, "the preview did not show\n");
            preview.pageView()->repaint();
            QApplication::processEvents();
            // Stopped before close(), so closing the preview is not counted.
            shown = {double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpu0};
            preview.close();
        };
        cpu0 = cpuSeconds();
        timer.start();
        form.ui()->GenerateSampleReportButton->click();
        windowWall.push_back(shown.wall);
        windowCpu.push_back(shown.cpu);

        alone.first();
        cpu0 = cpuSeconds();
        timer.start();
        const PreparedReport report = prepareSampleReport(alone, work + "/SampleReport.lrf");
        headlessWall.push_back(double(timer.nsecsElapsed()) / 1e9);
        headlessCpu.push_back(cpuSeconds() - cpu0);
        // A different page count is only reported; the runs go on.
        if (report.pageCount() != pages)
            std::fprintf(stderr, "the two sides made %d and %d pages\n", pages, report.pageCount());
        std::fprintf(stderr, "run %d: window %.3f s, headless %.3f s\n", run + 1, windowWall.back(),
                     headlessWall.back());
    }
    // The table goes to stdout and the progress lines to stderr, so the table can be redirected
    // alone. The page count is the one from the last window run.
    std::printf("sample report, %d rows, %d pages, median of %d interleaved runs\n", rows, pages, runs);
    std::printf("%-44s %9s %9s\n", "", "wall s", "CPU s");
    std::printf("%-44s %9.3f %9.3f\n", "window: click to visible preview", median(windowWall), median(windowCpu));
    std::printf("%-44s %9.3f %9.3f\n", "headless: preparing the pages", median(headlessWall), median(headlessCpu));
    // A ratio of medians: a window median of 1.2 s against a headless median of 0.4 s prints 3.00.
    std::printf("%-44s %9.2f %9.2f\n", "window / headless", median(windowWall) / median(headlessWall),
                median(windowCpu) / median(headlessCpu));
    return 0;
}
