// Drives our dataset layer over a catalogue folder the way the program does, so
// that the reference dBase engine can check the files afterwards.
//
//   interop_driver modify DIR EXPECT  appends, edits and deletes rows in all six tables
//                                     and writes what it stored to EXPECT, one line per
//                                     value: table, Id, field, value (\N for null), or
//                                     table, Id, "_deleted", "*"
//   interop_driver open DIR           opens every table with its declared index and
//                                     closes it, as a start of the program does

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <optional>

#include "catalogue/dataset.h"

namespace {

struct CatalogueTable {
    const char* file;
    const char* index;
};

// The declared index of each table, as the program's table components declare it.
constexpr CatalogueTable kTables[] = {
    {"Sample2.dbf", "IDXSAMPLEID"},
    {"Song2.dbf", "IDXSONGID"},
    {"Disk.dbf", "IDXDISKID"},
    {"InstrumentType.dbf", "INSTRUMENTTYPEID"},
    {"disktype.dbf", "DISKTYPEID"},
    {"sampletype.dbf", "SAMPLETYPEID"},
};

// Only letters that Latin-1 and Windows-1252 share, so the reference dump
// (which decodes Latin-1) must show exactly these characters.
const QString kLatinText = QStringLiteral("Çà et là: ñ ü ß Æ ø ÿ Ð þ");
const QString kEditedText = QStringLiteral("Édith à Zürich");

void openTable(Dataset& ds, const QString& dir, const CatalogueTable& entry)
{
    ds.setFilePath(dir);
    ds.setTableName(QString::fromLatin1(entry.file));
    ds.setExclusive(true);
    ds.addIndexDef(QString::fromLatin1(entry.index), QStringLiteral("ID"), true);
    ds.open();
}

class Expectations {
public:
    explicit Expectations(const QString& path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            throw std::runtime_error("cannot write " + path.toStdString());
        m_out.setDevice(&m_file);
        m_out.setEncoding(QStringConverter::Utf8);
    }
    void value(const QString& table, int id, const QString& field, const std::optional<QString>& value)
    {
        m_out << table << '\t' << id << '\t' << field << '\t' << value.value_or(QStringLiteral("\\N")) << '\n';
    }
    void deleted(const QString& table, int id)
    {
        m_out << table << '\t' << id << "\t_deleted\t*\n";
    }

private:
    QFile m_file;
    QTextStream m_out;
};

// What a text field shows after a write: cut to its width in characters, pad blanks gone.
std::optional<QString> stored(const QString& text, int width)
{
    QString s = text.left(width);
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

QString textFor(const QString& field, const QString& tag)
{
    if (field == QLatin1String("FILE")) {
        // Longer than the field: the stored value is its first 255 characters,
        // counted in characters, not in UTF-8 bytes.
        QString path = QStringLiteral("/home/zoë/Échantillons/");
        while (path.size() < 300)
            path += QStringLiteral("é_ü-%1/").arg(tag);
        return path.left(300);
    }
    return kLatinText + QLatin1Char(' ') + field + QLatin1Char(' ') + tag;
}

bool isText(const Dataset& ds, int field)
{
    return ds.table()->fields().at(field).type == dbf::FieldType::Character;
}

bool isInteger(const Dataset& ds, int field)
{
    return ds.table()->fields().at(field).type == dbf::FieldType::Integer;
}

void locateId(Dataset& ds, int id)
{
    if (!ds.locate(QStringLiteral("ID"), QVariant(id)))
        throw std::runtime_error(ds.fullPath().toStdString() + ": no row with Id " + std::to_string(id));
}

// Appends a row with every text field set; integer fields stay null when `ints`
// is empty, else take its values in turn.
void appendRow(Dataset& ds, const QString& table, const QString& tag, const std::vector<int>& ints,
               Expectations& expect)
{
    ds.append();
    std::vector<std::pair<int, std::optional<QString>>> values;
    size_t nextInt = 0;
    for (int f = 0; f < ds.fieldCount(); ++f) {
        const QString name = ds.fieldName(f);
        if (isText(ds, f)) {
            const QString text = textFor(name, tag);
            ds.setAsString(name, text);
            values.emplace_back(f, stored(text, ds.fieldWidth(f)));
        } else if (isInteger(ds, f)) {
            if (nextInt < ints.size()) {
                ds.setAsInteger(name, ints[nextInt]);
                values.emplace_back(f, QString::number(ints[nextInt]));
                ++nextInt;
            } else {
                values.emplace_back(f, std::nullopt);
            }
        }
    }
    ds.post();
    const int id = ds.asInteger(QStringLiteral("ID"));
    for (const auto& [f, value] : values)
        expect.value(table, id, ds.fieldName(f), value);
}

void modifyTable(Dataset& ds, const QString& table, Expectations& expect)
{
    // A new row with null integers.
    appendRow(ds, table, QStringLiteral("new"), {}, expect);

    // Edit a stored row: new text, one integer cleared, the others negative.
    locateId(ds, 1);
    ds.edit();
    bool firstText = true;
    bool firstInt = true;
    int negative = -7;
    for (int f = 0; f < ds.fieldCount(); ++f) {
        const QString name = ds.fieldName(f);
        if (isText(ds, f) && firstText) {
            ds.setAsString(name, kEditedText);
            expect.value(table, 1, name, kEditedText);
            firstText = false;
        } else if (isInteger(ds, f) && firstInt) {
            ds.setValue(name, QVariant());
            expect.value(table, 1, name, std::nullopt);
            firstInt = false;
        } else if (isInteger(ds, f)) {
            ds.setAsInteger(name, negative);
            expect.value(table, 1, name, QString::number(negative));
            negative -= 100;
        }
    }
    ds.post();

    locateId(ds, 2);
    ds.remove();
    expect.deleted(table, 2);

    // A row after the deletion, with the extreme integers the format holds
    // (the most negative int32 is the null pattern and cannot be stored).
    appendRow(ds, table, QStringLiteral("last"), {2147483647, -2147483647, 0, 1}, expect);
}

int run(const QStringList& args)
{
    if (args.size() == 4 && args[1] == QLatin1String("modify")) {
        Expectations expect(args[3]);
        for (const CatalogueTable& entry : kTables) {
            Dataset ds(QString::fromLatin1(entry.file));
            openTable(ds, args[2], entry);
            modifyTable(ds, QString::fromLatin1(entry.file), expect);
            ds.close();
        }
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("open")) {
        for (const CatalogueTable& entry : kTables) {
            Dataset ds(QString::fromLatin1(entry.file));
            openTable(ds, args[2], entry);
            ds.close();
        }
        return 0;
    }
    std::fprintf(stderr, "usage: interop_driver modify DIR EXPECT | open DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "interop_driver: %s\n", e.what());
        return 1;
    }
}
