// Feeds arbitrary text (UTF-8, else Latin-1) to a sample table's filter. Reading the
// expression must either work or raise the dataset's error; when it works, the rows
// the filter lets through must be exactly those a plain comparison of the decoded
// field finds (a text prefix or equality, case-sensitive; or an integer, empty as 0).

#include "catalogue/catalogueerror.h"
#include "catalogue/dataset.h"
#include "catalogue/filterexpression.h"
#include "catalogue/tablecreation.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Table {
    QTemporaryDir dir;
    Dataset sample{QStringLiteral("SampleDbf")};
    std::vector<int> ids;

    Table()
    {
        createSampleDB(dir.path());
        sample.setFilePath(dir.path());
        sample.setTableName(QStringLiteral("Sample2.dbf"));
        sample.setExclusive(true);
        sample.open();
        const char* titles[] = {"Funky Break", "Funky", "funky break", "", "Horn ?", "Café \"quoted\"",
                                "Funky Break  x", "ab", "a"};
        int n = 0;
        for (const char* title : titles) {
            sample.append();
            sample.setAsString(QStringLiteral("SampleTitle"), QString::fromUtf8(title));
            if (n % 3 != 0)
                sample.setAsInteger(QStringLiteral("SampleTypeID"), n - 4);
            sample.setAsString(QStringLiteral("MPC"), QStringLiteral("KI%1").arg(n, 5, 10, QLatin1Char('0')));
            sample.post();
            ++n;
        }
    }
};

QString decode(const uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Which rows a plain reading of the parsed filter lets through, in row order.
std::vector<bool> expectedRows(Dataset& sample, const ParsedFilter& parsed)
{
    std::vector<bool> rows;
    sample.setFiltered(false);
    for (sample.first(); !sample.eof(); sample.next()) {
        if (parsed.isText) {
            const QString value = sample.asString(parsed.field);
            // An empty field reads as a null text, which startsWith() finds to begin with nothing.
            const bool begins = parsed.text.isEmpty() || value.startsWith(parsed.text);
            rows.push_back(parsed.prefix ? begins : value == parsed.text);
        } else {
            rows.push_back(sample.asInteger(parsed.field) == parsed.number);
        }
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "filter_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Table table;
    Dataset& sample = table.sample;

    const QString text = decode(data, size);
    try {
        sample.setFilter(text);
    } catch (const CatalogueError&) {
        return 0;
    }
    sample.setFiltered(true);
    std::vector<int> shown;
    for (sample.first(); !sample.eof(); sample.next())
        shown.push_back(sample.asInteger(QStringLiteral("Id")));

    if (!text.trimmed().isEmpty()) {
        const ParsedFilter parsed = parseFilterText(text);
        const std::vector<bool> expected = expectedRows(sample, parsed);
        std::vector<int> wanted;
        sample.first();
        for (bool pass : expected) {
            if (pass)
                wanted.push_back(sample.asInteger(QStringLiteral("Id")));
            sample.next();
        }
        if (wanted != shown)
            std::abort();
    }
    sample.setFiltered(false);
    return 0;
}
