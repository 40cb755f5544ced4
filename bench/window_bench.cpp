// The window's data-aware controls driven offscreen over a catalogue whose sample
// table holds 10,000 or 100,000 rows: opening the catalogue and showing the first
// page of the three grids, jumping to the last sample, a filter toggled on and
// off with the grid following, and one keystroke-edit-post of a sample row in
// the grid, the sample post rule included. Each should take well under 100 ms.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "browse/postrules.h"
#include "catalogue/catalogue.h"
#include "catalogue/startup.h"
#include "catalogue/tablecreation.h"
#include "ui/datasettablemodel.h"
#include "ui/datasource.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dblookupcombobox.h"
#include "ui/dbnavigator.h"

namespace {

// Song i points at disk i % kDisks. Sample i points at song (i / 10) % kSongs and disk (i / 10) %
// kDisks, so every song has ten samples.
constexpr int kSongs = 10000;
constexpr int kDisks = 1000;

// The same MPC prefixes as the sample report bench. Row i takes prefix i % 17 and i padded to five
// digits.
const char* const kShortcuts[] = {"SO", "KI", "SN", "CH", "OH", "TO", "CR", "CB", "DL",
                                  "GT", "BA", "KE", "VI", "TR", "SW", "PE", "FX"};

// The grids' columns as the main window sets them.
const QStringList kDiskColumns = {"ID|ID|20|left|", "DISKTITLE|DISKTITLE|370|left|", "ARTIST|ARTIST|280|left|",
                                  "YEAR|YEAR|50|left|", "DISKTYPEID|DISKTYPEID|70|left|"};
const QStringList kSongColumns = {"ID|ID|30|left|",          "SONGTITLE|SONGTITLE|300|left|",
                                  "BPM|BPM|auto|right|",     "SCALE|SCALE|auto|right|",
                                  "DISKTITLE|DISKTITLE|200|left|", "SAMPLENAME|SAMPLENAME|310|left|",
                                  "Title||auto|left|"};
// Two sample columns carry a fifth part naming a font; every other entry leaves that part empty.
const QStringList kSampleColumns = {
    "ID|ID|30|left|",           "SAMPLETITLE|SAMPLETITLE|150|left|", "MPC|MPC|auto|right|Courier New:13",
    "BPM|BPM|auto|right|Courier New:13", "SCALE|SCALE|auto|left|", "SONG TITLE|SONGTITLE|200|left|",
    "ARTIST|ARTIST|200|left|",  "INSTRUMENTTYPEID|INSTRUMENTTYPEID|50|left|", "FILE|FILE|225|left|"};

std::unique_ptr<dbf::Table> openTable(const QString& folder, const QString& file)
{
    // The table lives as long as the returned pointer, and each fill block releases it before the
    // next table opens.
    return dbf::Table::open(toFsPath(tablePath(folder, file)), dbf::OpenMode::Exclusive, {});
}

// A catalogue made by the table creation code, filled straight through the
// engine, then opened once so that the declared indexes exist.
class CatalogueFolder {
public:
    // Worked row: sample 12345 gets the title "Sample title 0012345", the MPC value "CH12345"
    // (12345 % 17 is 3), the file "samples/disk0123/sample_0012345.wav", song 1234 titled "Song
    // 001234", and disk 234. The Catalogue used to warm the indexes is local to this constructor,
    // so its tables are let go before any benchmark opens the folder.
    explicit CatalogueFolder(int samples)
    {
        const QString folder = m_dir.path();
        startup::createMissingTables(folder);
        {
            auto disks = openTable(folder, tablefile::kDisk);
            for (int i = 0; i < kDisks; ++i) {
                dbf::Table::Row row = disks->blankRow();
                row.setText(1, QStringLiteral("Disk %1").arg(i, 4, 10, QLatin1Char('0')).toStdString());
                row.setText(2, "Various Artists");
                row.setText(3, "1979");
                row.setInteger(4, i % 6);
                disks->append(row);
            }
        }
        {
            auto songs = openTable(folder, tablefile::kSong);
            for (int i = 0; i < kSongs; ++i) {
                dbf::Table::Row row = songs->blankRow();
                row.setText(1, QStringLiteral("Song %1").arg(i, 6, 10, QLatin1Char('0')).toStdString());
                row.setText(2, "120");
                row.setText(3, "Am");
                row.setInteger(5, i % kDisks);
                row.setText(6, QStringLiteral("Disk %1").arg(i % kDisks, 4, 10, QLatin1Char('0')).toStdString());
                row.setText(7, "Various Artists");
                songs->append(row);
            }
        }
        {
            auto table = openTable(folder, tablefile::kSample);
            for (int i = 0; i < samples; ++i) {
                dbf::Table::Row row = table->blankRow();
                row.setText(1, QStringLiteral("Sample title %1").arg(i, 7, 10, QLatin1Char('0')).toStdString());
                row.setText(2, "120");
                row.setText(3, "Am");
                row.setInteger(4, i % 9);
                row.setInteger(5, i % 17);
                row.setInteger(6, (i / 10) % kSongs);
                row.setText(7, (QLatin1String(kShortcuts[i % 17]) + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')))
                                   .toStdString());
                row.setText(8, QStringLiteral("samples/disk%1/sample_%2.wav")
                                   .arg(i / 100, 4, 10, QLatin1Char('0'))
                                   .arg(i, 7, 10, QLatin1Char('0'))
                                   .toStdString());
                row.setText(9, QStringLiteral("Song %1").arg((i / 10) % kSongs, 6, 10, QLatin1Char('0')).toStdString());
                row.setInteger(10, (i / 10) % kDisks);
                row.setText(11, "Disk");
                row.setText(12, "Various Artists");
                table->append(row);
            }
        }
        Catalogue warm;
        warm.setDataDirectory(folder);
        warm.openAll();
    }

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// One folder is built per sample count, on first request, and kept in a static map for the whole
// run. Both the opening benchmark and openWindow reuse it. Benchmarks call this before their timed
// loop, so the building is never timed.
CatalogueFolder& folder(int samples)
{
    static std::map<int, std::unique_ptr<CatalogueFolder>> folders;
    auto& slot = folders[samples];
    if (!slot)
        slot = std::make_unique<CatalogueFolder>(samples);
    return *slot;
}

// Error reports are collected in errors instead of being shown, so a benchmark can fail with the
// first one. An abort does nothing here and does not end the process.
class NoDialogs final : public UserDialogs {
public:
    void showMessage(const QString&) override {}
    ErrorChoice showErrorReport(const QString& text) override
    {
        errors << text;
        return ErrorChoice::Ok;
    }
    QString chooseFolder(const QString&) override { return {}; }
    bool confirm(const QString&) override { return true; }
    void abortProgram() override {}
    QStringList errors;
};

// The catalogue pages of the window: three grids, and the Samples page's bound
// edits, look-ups and navigator, over data sources with the window's guard.
class Window {
public:
    // m_catalogue is declared before m_rules, so it already exists when the rules are bound to it.
    // Each data source runs its actions through the guard: the body, then a flush. Any
    // std::exception becomes an error report and a false result. The sources are pushed in the
    // order disk 0, song 1, sample 2, instrument type 3, sample type 4. The grids and look-ups
    // below choose their sources by these indexes.
    explicit Window(const QString& dataDirectory) : m_rules(m_catalogue)
    {
        m_catalogue.setDataDirectory(dataDirectory);
        m_rules.bind();
        auto guard = [this](const std::function<void()>& body) {
            try {
                body();
                m_catalogue.flush();
                return true;
            } catch (const std::exception& e) {
                m_dialogs.showErrorReport(QString::fromUtf8(e.what()));
                return false;
            }
        };
        for (Dataset* ds : {&m_catalogue.DiskDbf, &m_catalogue.SongDbf, &m_catalogue.SampleDbf,
                            &m_catalogue.InstrumentTypeDbf, &m_catalogue.SampleTypeDbf})
            m_sources.push_back(std::make_unique<DataSource>(*ds, guard, m_dialogs));
        m_window.resize(1024, 508);
        diskGrid = grid(kDiskColumns, 0, 224);
        songGrid = grid(kSongColumns, 1, 224);
        sampleGrid = grid(kSampleColumns, 2, 244);
        for (const char* field : {"SAMPLETITLE", "MPC", "BPM", "SCALE", "FILE"}) {
            auto* edit = new DBEdit(&m_window);
            edit->setDataField(field);
            edit->setDataSource(m_sources[2].get());
        }
        // Each look-up binds a sample field to the Id of a list source. Songs list SONGTITLE; the
        // two type tables list TYPE.
        const std::pair<const char*, int> lookups[] = {{"SONGID", 1}, {"SAMPLETYPEID", 4}, {"INSTRUMENTTYPEID", 3}};
        for (const auto& [field, list] : lookups) {
            auto* box = new DBLookupComboBox(&m_window);
            box->setDataField(field);
            box->setKeyField("ID");
            box->setListField(list == 1 ? "SONGTITLE" : "TYPE");
            box->setDataSource(m_sources[2].get());
            box->setListSource(m_sources[size_t(list)].get());
        }
        navigator = new DBNavigator(&m_window);
        navigator->setDataSource(m_sources[2].get());
        navigator->resize(497, 25);
        m_window.show();
        QApplication::setActiveWindow(&m_window);  // keys reach a cell editor only in the active window
        QApplication::processEvents();
    }

    // The widgets are deleted first, while the data sources they are bound to still exist. The
    // sources go next, before the dialogs, rules and catalogue that the guard and sources refer
    // to.
    ~Window()
    {
        for (QWidget* child : m_window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete child;
        m_sources.clear();
    }

    void open() { m_catalogue.openAll(); }
    // grab() renders the grid into a pixmap, which forces the visible rows to be painted. Using
    // the pixmap's cache key keeps that work from being optimised away.
    void show(DBGrid* grid) { benchmark::DoNotOptimize(grid->grab().cacheKey()); }
    Dataset& samples() { return m_catalogue.SampleDbf; }
    const QStringList& errors() const { return m_dialogs.errors; }

    DBGrid* diskGrid = nullptr;
    DBGrid* songGrid = nullptr;
    DBGrid* sampleGrid = nullptr;
    DBNavigator* navigator = nullptr;

private:
    DBGrid* grid(const QStringList& columns, int source, int height)
    {
        auto* grid = new DBGrid(&m_window);
        grid->setColumns(columns);
        grid->setDataSource(m_sources[size_t(source)].get());
        grid->resize(824, height);
        return grid;
    }

    Catalogue m_catalogue;
    PostRules m_rules;
    NoDialogs m_dialogs;
    std::vector<std::unique_ptr<DataSource>> m_sources;
    QWidget m_window;
};

// Only opening the catalogue and painting the three grids is timed. Building and destroying the
// window happen with timing paused. The argument is the number of samples.
void BM_OpenAndShowFirstPages(benchmark::State& state)
{
    const QString data = folder(int(state.range(0))).path();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>(data);
        state.ResumeTiming();
        window->open();
        window->show(window->diskGrid);
        window->show(window->songGrid);
        window->show(window->sampleGrid);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndShowFirstPages)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One window per catalogue size, open for the benchmarks below; they go before
// the application object does.
std::map<int, std::unique_ptr<Window>> g_windows;

// One opened window per size is shared by the jump, filter and edit benchmarks. Whatever one of
// them leaves behind, such as a position or an edited title, is what the next one starts from.
Window& openWindow(int samples)
{
    auto& slot = g_windows[samples];
    if (!slot) {
        slot = std::make_unique<Window>(folder(samples).path());
        slot->open();
    }
    return *slot;
}

// The Last button and the repaint that follows are timed. The check that the grid's current row is
// the final record, and the move back to the first row, are not. So every iteration jumps the
// whole length of the table.
void BM_JumpToLastSample(benchmark::State& state)
{
    Window& window = openWindow(int(state.range(0)));
    for (auto _ : state) {
        window.navigator->button(DBNavigator::Last)->click();
        window.show(window.sampleGrid);
        state.PauseTiming();
        if (window.sampleGrid->currentIndex().row() != window.samples().recordCount() - 1)
            state.SkipWithError("the grid did not follow to the last row");
        window.samples().first();
        window.show(window.sampleGrid);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JumpToLastSample)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A filter switched on and off again as the filter panel does, the grid shown
// after each switch.
void toggleFilter(benchmark::State& state, const QString& expression)
{
    Window& window = openWindow(int(state.range(0)));
    Dataset& samples = window.samples();
    int passed = 0;
    for (auto _ : state) {
        // The expression is set, and then filtering is switched on. passed holds the row count the
        // grid's model shows while filtered, and the counter reports the value from the last
        // iteration. Switching filtering off again leaves the shared window unfiltered for the
        // next iteration and for later benchmarks.
        samples.setFilter(expression);
        samples.setFiltered(true);
        window.show(window.sampleGrid);
        passed = window.sampleGrid->model()->rowCount();
        samples.setFiltered(false);
        window.show(window.sampleGrid);
    }
    state.counters["passed"] = passed;
}

void BM_FilterMpcPrefix(benchmark::State& state)
{
    // Among the rows built above, MPC values start with "KI0" only where i % 17 is 1 and i is
    // below 10,000, for example row 18, "KI00018".
    toggleFilter(state, QStringLiteral("MPC = \"KI0*\""));
}
BENCHMARK(BM_FilterMpcPrefix)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FilterInstrument(benchmark::State& state)
{
    toggleFilter(state, QStringLiteral("InstrumentTypeID=1"));
}
BENCHMARK(BM_FilterInstrument)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A key typed into a sample's title cell puts the row into edit, Enter posts
// it, and the post rule copies the song's fields, names it and posts again.
void BM_KeystrokeEditPost(benchmark::State& state)
{
    Window& window = openWindow(int(state.range(0)));
    DBGrid* grid = window.sampleGrid;
    Dataset& samples = window.samples();
    // A middle row, at column 1, which is the SAMPLETITLE column in kSampleColumns. Every
    // iteration edits this same row.
    const int row = samples.recordCount() / 2;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, 1));
    int typed = 0;
    for (auto _ : state) {
        // The letters cycle through a to z: iteration 0 and iteration 26 both type 'a'.
        QTest::keyClick(grid, char('a' + typed++ % 26));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // The key must have given focus to a line editor inside the grid. Otherwise the
        // keystroke-edit path was not exercised, and timing the rest would be meaningless.
        if (!editor || !grid->isAncestorOf(editor)) {
            state.SkipWithError("the key opened no cell editor");
            break;
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();  // the cell closes after the key, and posts
        window.show(grid);
        // After the post, and the post rule's second post, the dataset must be back in Browse.
        if (samples.state() != DatasetState::Browse) {
            state.SkipWithError("the row was not posted");
            break;
        }
    }
    // Any error caught by a data source's guard during the runs fails the benchmark with the first
    // message.
    if (!window.errors().isEmpty())
        state.SkipWithError(window.errors().first().toStdString().c_str());
}
BENCHMARK(BM_KeystrokeEditPost)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown command-line arguments end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_windows.clear();
    benchmark::Shutdown();
    return 0;
}
