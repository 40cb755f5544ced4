// The dataset layer and the engine under it on a Sample2-like table, at 10,000
// and 100,000 rows: the same operations that reference-engine/bench times for the
// engine that wrote the users' catalogues, plus lookup and a grid scrolling the
// filtered view. bench/run_all.sh prints both side by side.

#include "catalogue/dataset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// Seventeen two-letter prefixes; mpc() picks one by i % 17, so consecutive rows cycle through all
// of them before any prefix repeats.
const char* const kShortcuts[] = {"SO", "KI", "SN", "CH", "OH", "TO", "CR", "CB", "DL",
                                  "GT", "BA", "KE", "VI", "TR", "SW", "PE", "FX"};

QString title(int i)
{
    // Zero-pads i to seven digits, so title(42) is "Sample title 0000042" and every row up to
    // 9,999,999 gets a distinct title of the same length.
    return QStringLiteral("Sample title %1").arg(i, 7, 10, QLatin1Char('0'));
}

QString mpc(int i)
{
    // The prefix is chosen by i % 17 and followed by i padded to six digits: mpc(20) is "CH000020"
    // (20 % 17 = 3). That is eight characters, the width of the MPC field in kSampleFields, and
    // below 1,000,000 rows each name is distinct.
    return QLatin1String(kShortcuts[i % 17]) + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
}

std::filesystem::path fsPath(const QString& path)
{
    // Goes through QFile::encodeName so the path reaches std::filesystem in the local 8-bit
    // file-name encoding, not as UTF-16.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Field order matters: fillRow, BM_EngineAppend and the kit rows address fields by position, with
// 0 as the AutoIncrement Id, to which none of them writes a number.
const std::vector<dbf::FieldDef> kSampleFields = {
    {"Id", dbf::FieldType::AutoIncrement, 4},  {"SampleTitle", dbf::FieldType::Character, 80},
    {"BPM", dbf::FieldType::Character, 6},      {"Scale", dbf::FieldType::Character, 6},
    {"SampleTypeID", dbf::FieldType::Integer, 4}, {"InstrumentTypeID", dbf::FieldType::Integer, 4},
    {"SongID", dbf::FieldType::Integer, 4},     {"MPC", dbf::FieldType::Character, 8},
    {"File", dbf::FieldType::Character, 255},  {"SongTitle", dbf::FieldType::Character, 80},
    {"DiskID", dbf::FieldType::Integer, 4},     {"DiskTitle", dbf::FieldType::Character, 80},
    {"Artist", dbf::FieldType::Character, 80},
};

// Fills the fields of row i through the dataset, as a user or a run would.
void fillRow(Dataset& ds, int i)
{
    // Field 0, the Id, is left to the dataset. For i = 12345 the row gets SampleTypeID 6,
    // InstrumentTypeID 3, SongID 1234, DiskID 123 and File "samples/disk0123/sample_0012345.wav",
    // so ten consecutive rows share a song and a hundred share a disk.
    ds.setAsString(1, title(i));
    ds.setAsString(2, QStringLiteral("120"));
    ds.setAsString(3, QStringLiteral("Am"));
    ds.setAsInteger(4, i % 9);
    ds.setAsInteger(5, i % 17);
    ds.setAsInteger(6, i / 10);
    ds.setAsString(7, mpc(i));
    ds.setAsString(8, QStringLiteral("samples/disk%1/sample_%2.wav")
                          .arg(i / 100, 4, 10, QLatin1Char('0'))
                          .arg(i, 7, 10, QLatin1Char('0')));
    ds.setAsString(9, QStringLiteral("Song %1").arg(i / 10, 6, 10, QLatin1Char('0')));
    ds.setAsInteger(10, i / 100);
    ds.setAsString(11, QStringLiteral("Disk %1").arg(i / 100, 4, 10, QLatin1Char('0')));
    ds.setAsString(12, QStringLiteral("Various Artists"));
}

// Every dataset that opens BENCH, FIRST or OPEN goes through here, so they all declare the same
// IDXBENCH tag; the fill of BASE and BM_AppendPost set path and name by hand and declare nothing.
void configure(Dataset& ds, const QString& folder, const QString& file)
{
    ds.setFilePath(folder);
    ds.setTableName(file);
    ds.addIndexDef(QStringLiteral("IDXBENCH"), QStringLiteral("ID"), true);
}

// One folder per size, built once: BASE has only the creation tag (the first
// open adds the declared one), BENCH and OPEN have both.
class Fixture {
public:
    explicit Fixture(int rows)
    {
        // Builds BASE, then BENCH from BASE, then OPEN from BENCH; each step reads the files the
        // previous one left, so the order is fixed.
        const QString base = m_dir.filePath("BASE.dbf");
        {
            // The table lives only in this block, so it is destroyed before the Dataset below
            // opens the same file.
            auto table = dbf::Table::create(fsPath(base), kSampleFields);
            table->addIndex({"IDXBENCH2", "ID", true, true});
        }
        {
            // Filling through Dataset and fillRow gives BASE the same rows that BM_AppendPost
            // times.
            Dataset ds(QStringLiteral("Fill"));
            ds.setFilePath(m_dir.path());
            ds.setTableName(QStringLiteral("BASE.dbf"));
            ds.open();
            for (int i = 0; i < rows; ++i) {
                ds.append();
                fillRow(ds, i);
                ds.post();
            }
        }
        copyBase(QStringLiteral("BENCH"));
        {
            // This dataset is destroyed at the end of its block, so OPEN is copied from BENCH's
            // files after it is gone.
            Dataset ds(QStringLiteral("AddTag"));
            configure(ds, m_dir.path(), QStringLiteral("BENCH.dbf"));
            ds.open();
        }
        // The open benchmark gets its own copy: BENCH stays open for the others.
        for (const char* ext : {".dbf", ".mdx"})
            QFile::copy(m_dir.filePath(QStringLiteral("BENCH") + ext), m_dir.filePath(QStringLiteral("OPEN") + ext));
    }

    QString folder() const { return m_dir.path(); }

    // A fresh copy of BASE under another name, still without the declared tag.
    void copyBase(const QString& name) const
    {
        // The target is removed first because QFile::copy does not overwrite an existing file;
        // without it, a second copyBase with the same name would leave the previous copy in place.
        for (const char* ext : {".dbf", ".mdx"}) {
            const QString target = m_dir.filePath(name + ext);
            QFile::remove(target);
            QFile::copy(m_dir.filePath(QStringLiteral("BASE") + ext), target);
        }
    }

private:
    // Owns the folder and removes it when the Fixture is destroyed, which for the cached fixtures
    // is at program exit.
    QTemporaryDir m_dir;
};

Fixture& fixture(int rows)
{
    // One Fixture per row count, built on first request and kept in a function-local static, so
    // each size is built once however many benchmarks ask, and only if a benchmark of that size
    // runs.
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& slot = fixtures[rows];
    if (!slot)
        slot = std::make_unique<Fixture>(rows);
    return *slot;
}

// An open dataset on BENCH of the given size, kept for the whole run.
Dataset& benchTable(int rows)
{
    // Shared by every benchmark of a size: the current record, filter and other state one
    // benchmark leaves is what the next one sees, so those that filter switch the filter off
    // again.
    static std::map<int, std::unique_ptr<Dataset>> tables;
    auto& slot = tables[rows];
    if (!slot) {
        slot = std::make_unique<Dataset>(QStringLiteral("SampleDbf"));
        configure(*slot, fixture(rows).folder(), QStringLiteral("BENCH.dbf"));
        slot->open();
    }
    return *slot;
}

void BM_AppendPost(benchmark::State& state)
{
    // Times filling an empty table through the dataset; creating and opening the table and closing
    // it fall in paused sections, so only append, fillRow and post are counted.
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        {
            auto table = dbf::Table::create(fsPath(dir.filePath("APPEND.dbf")), kSampleFields);
            table->addIndex({"IDXBENCH2", "ID", true, true});
        }
        Dataset ds(QStringLiteral("Append"));
        ds.setFilePath(dir.path());
        ds.setTableName(QStringLiteral("APPEND.dbf"));
        ds.open();
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) {
            ds.append();
            fillRow(ds, i);
            ds.post();
        }
        state.PauseTiming();
        ds.close();
        state.ResumeTiming();
    }
    // The counter reports the row count in the output beside the time.
    state.counters["rows"] = rows;
}
// Iterations(1): each iteration builds a whole table, so one run per size.
BENCHMARK(BM_AppendPost)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The engine's share of the append+post above: the same rows straight into
// dbf::Table, strings made beforehand.
void BM_EngineAppend(benchmark::State& state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto table = dbf::Table::create(fsPath(dir.filePath("APPEND.dbf")), kSampleFields);
        table->addIndex({"IDXBENCH2", "ID", true, true});
        // One Row is reused for every append; its text fields are set once, to the last row's
        // values, outside the timing, and only the integer fields change per row, so building
        // strings is left out of the engine's share.
        dbf::Table::Row row = table->blankRow();
        row.setText(1, title(rows - 1).toStdString());
        row.setText(2, "120");
        row.setText(3, "Am");
        row.setText(7, mpc(rows - 1).toStdString());
        row.setText(8, "samples/disk0001/sample_0000001.wav");
        row.setText(9, "Song 000001");
        row.setText(11, "Disk 0001");
        row.setText(12, "Various Artists");
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) {
            // std::nullopt for the AutoIncrement Id on every row.
            row.setInteger(0, std::nullopt);
            row.setInteger(4, i % 9);
            row.setInteger(5, i % 17);
            row.setInteger(6, i / 10);
            row.setInteger(10, i / 100);
            table->append(row);
        }
        state.PauseTiming();
        // Destroying the table is paused, as the close is in BM_AppendPost, so both leave out what
        // happens on close.
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineAppend)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenAddingTag(benchmark::State& state)
{
    // Times only the first open of a fresh copy of BASE, the open that has to add the declared
    // IDXBENCH tag; copying and closing are paused.
    const int rows = int(state.range(0));
    const Fixture& f = fixture(rows);
    for (auto _ : state) {
        state.PauseTiming();
        // Replaces FIRST with BASE in every iteration, so each timed open meets a table without
        // the declared tag.
        f.copyBase(QStringLiteral("FIRST"));
        Dataset ds(QStringLiteral("First"));
        configure(ds, f.folder(), QStringLiteral("FIRST.dbf"));
        state.ResumeTiming();
        ds.open();
        state.PauseTiming();
        ds.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAddingTag)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state)
{
    // OPEN already holds both tags, so this is an open with nothing to add; constructing the
    // Dataset and configure fall inside the timing as well.
    const int rows = int(state.range(0));
    const Fixture& f = fixture(rows);
    for (auto _ : state) {
        Dataset ds(QStringLiteral("SampleDbf"));
        configure(ds, f.folder(), QStringLiteral("OPEN.dbf"));
        ds.open();
        // Reading isEmpty gives the open an observable result the compiler has to keep.
        benchmark::DoNotOptimize(ds.isEmpty());
        state.PauseTiming();
        ds.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The engine's share of the open above, to tell the two apart.
void BM_EngineOpen(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const Fixture& f = fixture(rows);
    // The tag configure() declares, given to the engine directly.
    const std::vector<dbf::IndexDef> declared = {{"IDXBENCH", "ID", true, false}};
    for (auto _ : state) {
        // The same OPEN files as BM_Open, so the difference between the two is the dataset layer's
        // share.
        auto table = dbf::Table::open(fsPath(QDir(f.folder()).filePath("OPEN.dbf")), dbf::OpenMode::Exclusive,
                                      declared);
        benchmark::DoNotOptimize(table->recordCount());
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LocateTitle(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Dataset& ds = benchTable(rows);
    // The title fillRow gave the last row of the fixture.
    const QString wanted = title(rows - 1);
    for (auto _ : state) {
        // Each search starts from the first record, so every iteration does the same work whatever
        // the previous one left.
        ds.first();
        if (!ds.locate(QStringLiteral("SampleTitle"), wanted))
            state.SkipWithError("locate on SampleTitle failed");
    }
}
BENCHMARK(BM_LocateTitle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LocateId(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Dataset& ds = benchTable(rows);
    // int64_t keeps i * 7919 from overflowing; in int it would pass INT_MAX after about 271,000
    // iterations.
    int64_t i = 0;
    for (auto _ : state) {
        ++i;
        // The Id sought jumps around the table: with 10,000 rows, iterations 1, 2 and 3 look for
        // 7919, 5838 and 3757.
        if (!ds.locate(QStringLiteral("Id"), int((i * 7919) % rows)))
            state.SkipWithError("locate on Id failed");
    }
}
BENCHMARK(BM_LocateId)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The convert run's question: the MPC name of the sample with this title.
void BM_LookupTitle(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Dataset& ds = benchTable(rows);
    const QString wanted = title(rows - 1);
    for (auto _ : state) {
        // The MPC field of the row whose SampleTitle matches comes back as a QVariant; an invalid
        // one is treated as not found.
        const QVariant found = ds.lookup(QStringLiteral("SampleTitle"), wanted, QStringLiteral("MPC"));
        if (!found.isValid())
            state.SkipWithError("lookup on SampleTitle failed");
    }
}
BENCHMARK(BM_LookupTitle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A window handler that adds one row (append, post: what a convert run does per
// sample), with the sync point
// the window makes after it (Catalogue::flush: index written, files synced) or
// without: the difference is what a sync point costs per handler.
void handlerChangingARow(benchmark::State& state, bool sync)
{
    const int rows = int(state.range(0));
    // A private copy of BENCH, so the rows appended here, one per iteration, never reach the table
    // the other benchmarks share.
    QTemporaryDir dir;
    for (const char* name : {"BENCH.dbf", "BENCH.mdx"})
        QFile::copy(QDir(fixture(rows).folder()).filePath(QLatin1String(name)), dir.filePath(QLatin1String(name)));
    Dataset ds(QStringLiteral("SampleDbf"));
    configure(ds, dir.path(), QStringLiteral("BENCH.dbf"));
    ds.setSyncInterval(0);
    ds.open();
    int64_t i = 0;
    for (auto _ : state) {
        ++i;
        ds.append();
        // rows + i numbers each appended row past the fixture's last: with 10,000 rows the first
        // one is row 10,001.
        fillRow(ds, int(rows + i));
        ds.post();
        // The only difference between the two variants is this flush after each post.
        if (sync)
            ds.table()->flush();
    }
    ds.close();
}
void BM_HandlerWithSync(benchmark::State& state) { handlerChangingARow(state, true); }
void BM_HandlerWithoutSync(benchmark::State& state) { handlerChangingARow(state, false); }
// UseRealTime: waiting for files to be synced spends wall time that CPU time would not show.
BENCHMARK(BM_HandlerWithSync)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandlerWithoutSync)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

int expectedKi0(int rows)
{
    // Counts rows whose MPC name starts with KI0: i % 17 must be 1 and the six-digit number must
    // start with 0, so i < 100,000. That gives 589 rows for 10,000 and 5,883 for 100,000.
    int expected = 0;
    for (int i = 0; i < rows; ++i)
        expected += mpc(i).startsWith(QStringLiteral("KI0"));
    return expected;
}

// Setting the filter and walking the rows it lets through, as the reference does.
void BM_PrefixFilter(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Dataset& ds = benchTable(rows);
    const int expected = expectedKi0(rows);
    for (auto _ : state) {
        // Setting the filter, switching it on and the walk are timed; the check and the reset are
        // paused.
        ds.setFilter(QStringLiteral("MPC = \"KI0*\""));
        ds.setFiltered(true);
        int count = 0;
        for (ds.first(); !ds.eof(); ds.next())
            ++count;
        state.PauseTiming();
        if (count != expected)
            state.SkipWithError("the filter let the wrong rows through");
        // Switched off and cleared so the shared dataset is unfiltered for the next iteration and
        // the next benchmark.
        ds.setFiltered(false);
        ds.setFilter(QString());
        state.ResumeTiming();
    }
    state.counters["passed"] = expected;
}
BENCHMARK(BM_PrefixFilter)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FullScan(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Dataset& ds = benchTable(rows);
    // Read once, outside the loop; the scan calls asString for each field of each row.
    const int fields = ds.fieldCount();
    for (auto _ : state) {
        int64_t chars = 0;
        for (ds.first(); !ds.eof(); ds.next()) {
            for (int f = 0; f < fields; ++f)
                chars += ds.asString(f).size();
        }
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_FullScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A grid painting every cell of the filtered view, row by row, without moving.
void BM_ScrollFilteredView(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Dataset& ds = benchTable(rows);
    // Set once, outside the loop: only painting is timed, unlike BM_PrefixFilter, which times the
    // filter as well.
    ds.setFilter(QStringLiteral("MPC = \"KI0*\""));
    ds.setFiltered(true);
    const int fields = ds.fieldCount();
    for (auto _ : state) {
        int64_t chars = 0;
        // Cells are fetched by row index through displayText, not with first and next;
        // displayRowCount is called again on each pass of the loop condition.
        for (int row = 0; row < ds.displayRowCount(); ++row) {
            for (int f = 0; f < fields; ++f)
                chars += ds.displayText(row, f).size();
        }
        benchmark::DoNotOptimize(chars);
    }
    // Cleared after the loop so later benchmarks on the shared dataset see every row.
    ds.setFiltered(false);
    ds.setFilter(QString());
}
BENCHMARK(BM_ScrollFilteredView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// Google Benchmark's main: it parses the benchmark flags and runs every BENCHMARK registered
// above.
BENCHMARK_MAIN();
