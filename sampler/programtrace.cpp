/*
 * Builds what the program tools show about a sampler program's samples: a per-slot text report
 * into a RunLog, the catalogue credits of each used slot, and from those credits a printed credits
 * sheet or a CSV manifest. programCredits reads slots pad by pad, layer by layer, and looks each
 * sample name up in the catalogue's sample table, then in its disk and disk-type tables.
 * CreditRows groups those credits for the sheet and serves them through the ReportRows cursor.
 * prepareCreditsSheet measures the rows to size the columns, fills an XML report template with the
 * resulting positions and hands it to the shared report code.
 */
#include "sampler/programtrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

#include "catalogue/catalogue.h"
#include "catalogue/dataset.h"
#include "catalogue/fspath.h"
#include "sampler/programfile.h"
#include "sampler/samplenames.h"
#include "reports/programreport.h"
#include "reports/reporterror.h"
#include "reports/reportpainter.h"
#include "runlog/runlog.h"

// The suffix test ignores letter case, so PGM, Pgm and pgm all qualify; the path must also be an
// existing file, so a folder named x.pgm is not one.
bool isProgramFile(const QString& path)
{
    const QFileInfo info(path);
    return info.suffix().compare(QLatin1String("pgm"), Qt::CaseInsensitive) == 0 && info.isFile();
}

namespace {

QString padText(int pad, int bankSize) { return QString::fromStdString(mpc::padName(pad, bankSize)); }

// Names in a program are ASCII by the sampler's rules; anything else is shown as Latin-1.
QString sampleName(const std::string& name) { return QString::fromLatin1(name.data(), qsizetype(name.size())); }

mpc::ProgramFile readProgram(const QString& programFile)
{
    return mpc::ProgramFile::readFile(toFsPath(programFile));
}

}  // namespace

void runProgramFileReport(Dataset& samples, const QString& programFile, int bankSize, RunLog& out)
{
    out.appendLine(QStringLiteral("Reporting: ") + programFile);
    const mpc::ProgramFile program = readProgram(programFile);
    const QDir folder = QFileInfo(programFile).absoluteDir();
    // The listing includes hidden and system files, and QStringList::contains compares
    // case-sensitively by default, so only an exact NAME.wav or NAME.WAV counts.
    const QStringList beside = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (int pad = 0; pad < mpc::ProgramFile::kPadCount; ++pad) {
        for (int layer = 0; layer < mpc::ProgramFile::kLayerCount; ++layer) {
            const QString name = sampleName(program.slot(pad, layer).name);
            // Empty slots are skipped; every used slot still gets a line even when its sample is
            // not beside the program.
            if (name.isEmpty())
                continue;
            QString line = QStringLiteral("Pad ") + padText(pad, bankSize) + QStringLiteral(" layer ") +
                           QString::number(layer + 1) + QStringLiteral(": ") + programReportLine(samples, name);
            if (!beside.contains(name + QStringLiteral(".wav")) && !beside.contains(name + QStringLiteral(".WAV")))
                line += QStringLiteral("   (no WAV beside the program)");
            out.appendLine(line);
        }
    }
}

void runProgramReportFor(Dataset& samples, const QString& folderOrProgram, int bankSize, RunLog& out)
{
    // A .pgm file gets the per-slot report with bank-labelled pads; anything else goes to the
    // folder-wide report, which takes no bank size.
    if (isProgramFile(folderOrProgram))
        runProgramFileReport(samples, folderOrProgram, bankSize, out);
    else
        runProgramReport(samples, folderOrProgram, out);
}

void completeRecordFields(Catalogue& catalogue, SampleCredit& credit)
{
    // A negative disk id marks a catalogue sample without a record, so there is nothing to look
    // up. The year is kept as trimmed text; the type name needs a second lookup from the disk's
    // type id and stays as it was when that id is null.
    if (credit.diskId < 0)
        return;
    credit.year = catalogue.DiskDbf.lookup(QStringLiteral("Id"), credit.diskId, QStringLiteral("Year")).toString().trimmed();
    const QVariant type = catalogue.DiskDbf.lookup(QStringLiteral("Id"), credit.diskId, QStringLiteral("DiskTypeID"));
    if (!type.isNull())
        credit.recordType =
            catalogue.DiskTypeDbf.lookup(QStringLiteral("Id"), type.toInt(), QStringLiteral("Type")).toString().trimmed();
}

std::vector<SampleCredit> programCredits(Catalogue& catalogue, const mpc::ProgramFile& program)
{
    std::vector<SampleCredit> credits;
    Dataset& samples = catalogue.SampleDbf;
    for (int pad = 0; pad < mpc::ProgramFile::kPadCount; ++pad) {
        for (int layer = 0; layer < mpc::ProgramFile::kLayerCount; ++layer) {
            SampleCredit credit;
            credit.pad = pad;
            credit.layer = layer;
            credit.name = sampleName(program.slot(pad, layer).name);
            if (credit.name.isEmpty())
                continue;
            // Each field is a separate lookup keyed on the slot's name in the MPC column, trimmed.
            const auto field = [&](const char* name) {
                return samples.lookup(QStringLiteral("MPC"), credit.name, QString::fromLatin1(name)).toString().trimmed();
            };
            // A null result for the MPC column itself is taken as no matching sample; such a
            // credit keeps only pad, layer and name and is still listed.
            credit.found = !samples.lookup(QStringLiteral("MPC"), credit.name, QStringLiteral("MPC")).isNull();
            if (credit.found) {
                credit.sampleTitle = field("SampleTitle");
                credit.songTitle = field("SongTitle");
                credit.diskTitle = field("DiskTitle");
                credit.artist = field("Artist");
                const QVariant disk = samples.lookup(QStringLiteral("MPC"), credit.name, QStringLiteral("DiskID"));
                // A missing DiskID becomes -1, which completeRecordFields and the sheet read as no
                // record.
                credit.diskId = disk.isNull() ? -1 : disk.toInt();
                completeRecordFields(catalogue, credit);
            }
            credits.push_back(credit);
        }
    }
    return credits;
}

namespace {

// The sheet's rows: one per slot, grouped by record (in the order of first use),
// then by song; a group's own fields only on its first line.
class CreditRows final : public ReportRows {
public:
    CreditRows(const std::vector<SampleCredit>& credits, int bankSize)
    {
        // A vector with linear search, rather than a map, keeps records in the order their first
        // sample appears.
        std::vector<std::pair<QString, std::vector<const SampleCredit*>>> records;
        for (const SampleCredit& credit : credits) {
            // The key joins id, title and artist with newlines. All unknown credits share the
            // empty key and form one group, which never meets a found key, since a found key
            // always holds two newlines.
            const QString key = credit.found ? QStringLiteral("%1\n%2\n%3").arg(credit.diskId).arg(credit.diskTitle, credit.artist)
                                             : QString();
            auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.first == key; });
            if (it == records.end())
                it = records.insert(records.end(), {key, {}});
            it->second.push_back(&credit);
        }
        for (auto& [key, uses] : records) {
            // Songs in the order of their first use, pads in order within a song.
            std::map<QString, std::size_t> songRank;
            // emplace keeps the first index of each song, so ranks follow first use: songs A, B, A
            // get ranks 0 and 1, and the stable sort turns the uses into A, A, B, pad order kept
            // within a song.
            for (std::size_t i = 0; i < uses.size(); ++i)
                songRank.emplace(uses[i]->songTitle, i);
            std::stable_sort(uses.begin(), uses.end(), [&](const SampleCredit* a, const SampleCredit* b) {
                return songRank[a->songTitle] < songRank[b->songTitle];
            });
            QString lastSong;
            for (std::size_t i = 0; i < uses.size(); ++i) {
                const SampleCredit& c = *uses[i];
                QStringList row(kFields.size());
                if (i == 0) {
                    // Only the group's first row carries the record: "(not in the catalogue)" for
                    // the unknown group, "(no record)" for a catalogue sample without a disk.
                    row[0] = !c.found          ? QStringLiteral("(not in the catalogue)")
                             : c.diskId < 0 ? QStringLiteral("(no record)")
                                            : c.diskTitle;
                    row[1] = c.artist;
                    row[2] = c.year;
                    row[3] = c.recordType;
                }
                // The song is written only where it changes, and always on the group's first row.
                if (i == 0 || c.songTitle != lastSong)
                    row[4] = c.songTitle;
                lastSong = c.songTitle;
                // Layer 1 stays implicit; layer index 2 shows as " L3" after the pad name.
                row[5] = padText(c.pad, bankSize) + (c.layer > 0 ? QStringLiteral(" L%1").arg(c.layer + 1) : QString());
                row[6] = c.name;
                row[7] = c.sampleTitle;
                m_rows.push_back(row);
            }
        }
    }

    // Letter case is ignored; -1 for a name that is no field.
    int fieldIndex(const QString& name) const override
    {
        for (int i = 0; i < kFields.size(); ++i) {
            if (kFields[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    bool first() override
    {
        // Restarting the cursor lets layOutColumns walk the rows to measure them before
        // prepareReport gets them.
        m_at = 0;
        return !m_rows.empty();
    }
    // Advances, then says whether a row is left; text reads the row the cursor is on.
    bool next() override { return ++m_at < m_rows.size(); }
    QString text(int field) const override { return m_rows[m_at][field]; }

private:
    inline static const QStringList kFields = {"Record", "Artist", "Year", "Type", "Song", "Pad", "MPC", "Sample"};
    std::vector<QStringList> m_rows;
    std::size_t m_at = 0;
};

QString xmlText(QString text)
{
    // '&' goes first so the entities added afterwards are not escaped again; '[' is doubled
    // because the template marks fields with brackets, as in [DATE] and [Record].
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;").replace('[', "[[");
}

// A column of the credits sheet: its field, its title in the page header and
// the face of its texts.
struct CreditColumn {
    const char* field;
    const char* title;
    double size;
    bool bold;
    const char* family;
    const char* color;
    bool shrinks;  // a free text that may give up room (record, artist, song, sample title)
    // Set by layOutColumns in the page's millimetres from the left margin.
    double x = 0;
    double width = 0;
};

// A4's 210 mm width less the template's 15 mm left and right margins.
constexpr double kSheetWidth = 180;

ReportItem columnItem(const CreditColumn& column)
{
    ReportItem item;
    item.family = QString::fromLatin1(column.family);
    item.size = column.size;
    item.bold = column.bold;
    return item;
}

// Widths from the texts themselves: every column is as wide as its widest text
// (title included), so a long sample title takes the room short records leave.
// Where the texts together are wider than the page, the short columns (year,
// type, pad, code) keep their width and the free texts give up room: the sample
// titles last (the sheet is about them), once the others are down to
// kNarrowestFree; the others share what is left, the narrower of them whole and
// the wider cut to equal widths.
constexpr double kNarrowestFree = 24;

void layOutColumns(std::vector<CreditColumn>& columns, ReportRows& rows)
{
    std::vector<double> wanted(columns.size());
    const double padding = 2;  // an item's inner space, both sides
    std::vector<int> fields(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        fields[c] = rows.fieldIndex(QString::fromLatin1(columns[c].field));
        ReportItem title = columnItem(columns[c]);
        title.size = 8;
        title.bold = true;
        title.family = QStringLiteral("DejaVu Sans");
        // Titles are measured in the header's face, 8 pt bold sans, whatever the column's own
        // face.
        wanted[c] = reportTextWidth(title, QString::fromLatin1(columns[c].title)) + padding;
    }
    for (bool more = rows.first(); more; more = rows.next()) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            wanted[c] = std::max(wanted[c], reportTextWidth(columnItem(columns[c]), rows.text(fields[c])) + padding);
    }
    // Round up to a tenth of a millimetre, so that a text measured to fit still fits.
    for (double& w : wanted)
        w = std::ceil(w * 10) / 10;
    double fixed = 0;
    std::vector<std::size_t> free;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].shrinks)
            free.push_back(c);
        else
            fixed += wanted[c];
    }
    std::vector<double> width = wanted;
    double room = kSheetWidth - fixed;
    // The last column holds the sample titles and must be a shrinking one, because it is erased
    // from free.
    const std::size_t titles = columns.size() - 1;
    free.erase(std::find(free.begin(), free.end(), titles));
    double othersAtLeast = 0;
    for (std::size_t c : free)
        othersAtLeast += std::min(wanted[c], kNarrowestFree);
    // Example: fixed columns of 60 leave room 120; free columns wanting 50, 30 and 10 reserve 24 +
    // 24 + 10 = 58, so titles wanting 100 get 62. The remaining 58 goes narrowest first: 10 takes
    // 10 of a 19.3 share, 30 takes 24 of 24, and 50 gets the last 24.
    width[titles] = std::max(0.0, std::min(wanted[titles], std::floor((room - othersAtLeast) * 10) / 10));
    room -= width[titles];
    std::sort(free.begin(), free.end(), [&](std::size_t a, std::size_t b) { return wanted[a] < wanted[b]; });
    for (std::size_t i = 0; i < free.size(); ++i) {
        // From the narrowest wanted width up, a column wanting less than its equal share takes
        // only that and leaves the rest to the wider ones.
        const double share = std::floor(room / double(free.size() - i) * 10) / 10;
        width[free[i]] = std::min(wanted[free[i]], share);
        room -= width[free[i]];
    }
    // What is left over widens the sample titles, the last column.
    width.back() += std::max(0.0, std::floor(room * 10) / 10);
    double x = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        columns[c].x = x;
        columns[c].width = width[c];
        x += width[c];
    }
}

// One decimal, matching the layout's rounding to a tenth.
QString mm(double value) { return QString::number(value, 'f', 1); }

QString creditsTemplate(const std::vector<CreditColumn>& columns)
{
    QString header;
    QString data;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const CreditColumn& column = columns[c];
        // The sample's title stands under the "Sample" header with its code.
        if (*column.title)
            header += QStringLiteral(R"(    <text x="%1" y="0.5" width="%2" height="6" size="8" bold="true">%3</text>
)")
                          .arg(mm(column.x),
                               mm(c + 1 < columns.size() && !*columns[c + 1].title ? column.width + columns[c + 1].width
                                                                                    : column.width),
                               QString::fromLatin1(column.title));
        // Each data text is a [field] placeholder in the column's face and colour, filled per row
        // from CreditRows.
        data += QStringLiteral(R"(    <text x="%1" y="0" width="%2" height="5.5" size="%3" bold="%4" font="%5" color="%6">[%7]</text>
)")
                    .arg(mm(column.x), mm(column.width), QString::number(column.size),
                         column.bold ? QStringLiteral("true") : QStringLiteral("false"),
                         QString::fromLatin1(column.family), QString::fromLatin1(column.color),
                         QString::fromLatin1(column.field));
    }
    // %1 and %2 stay open for prepareCreditsSheet to fill with the program name and the summary;
    // [DATE], [PAGE#] and [TOTALPAGES] stay in brackets for the report code.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<report title="Credits: %1" version="1">
  <page size="A4" orientation="portrait" margin-left="15" margin-top="12" margin-right="15" margin-bottom="12"/>
  <band type="title" height="22">
    <text x="0" y="0" width="130" height="10" size="18" bold="true" valign="bottom" padding="0">Credits: %1</text>
    <text x="130" y="0" width="50" height="10" size="8" color="#555555" align="right" valign="bottom" padding="0">MPC Tamboro · [DATE]</text>
    <text x="0" y="11" width="180" height="6" size="8" color="#333333" padding="0">%2</text>
    <line x1="0" y1="18" x2="180" y2="18" width="0.6" color="#222222"/>
  </band>
  <band type="page-header" height="7">
    <frame x="0" y="0.5" width="180" height="6" fill="#e4e7ec" line-width="0"/>
)") + header +
           QStringLiteral(R"(  </band>
  <band type="data" height="5.5">
)") + data +
           QStringLiteral(R"(  </band>
  <band type="page-footer" height="8">
    <line x1="0" y1="2" x2="180" y2="2" width="0.3" color="#888888"/>
    <text x="0" y="3" width="90" height="5" size="7" color="#555555" padding="0">Credits: %1</text>
    <text x="90" y="3" width="90" height="5" size="7" color="#555555" align="right" padding="0">Page [PAGE#] of [TOTALPAGES]</text>
  </band>
</report>
)");
}

QString csvField(const QString& text)
{
    // A field is quoted only when it holds a comma, quote or line break; inner quotes are doubled,
    // so a"b becomes "a""b".
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    return '"' + QString(text).replace('"', "\"\"") + '"';
}

}  // namespace

PreparedReport prepareCreditsSheet(const QString& programName, const std::vector<SampleCredit>& credits,
                                   int bankSize, const QDate& date)
{
    // Used as a set of distinct records by id, title and artist, counting only found samples that
    // have a disk. E.g. 12 slots from 3 records with 2 unknown give "12 samples from 3 records; 2
    // not in the catalogue".
    std::map<QString, int> records;
    int unknown = 0;
    for (const SampleCredit& credit : credits) {
        if (!credit.found)
            ++unknown;
        else if (credit.diskId >= 0)
            records[QString::number(credit.diskId) + credit.diskTitle + '\n' + credit.artist] = 1;
    }
    QString summary = QStringLiteral("%1 samples from %2 records").arg(credits.size()).arg(records.size());
    if (unknown > 0)
        summary += QStringLiteral("; %1 not in the catalogue").arg(unknown);
    CreditRows rows(credits, bankSize);
    std::vector<CreditColumn> columns = {
        {"Record", "Record", 8, true, "DejaVu Sans", "#000000", true},
        {"Artist", "Artist", 8, false, "DejaVu Sans", "#000000", true},
        {"Year", "Year", 8, false, "DejaVu Sans", "#000000", false},
        {"Type", "Type", 8, false, "DejaVu Sans", "#000000", false},
        {"Song", "Song", 8, false, "DejaVu Sans", "#000000", true},
        {"Pad", "Pad", 8, false, "DejaVu Sans Mono", "#000000", false},
        {"MPC", "Sample", 8, false, "DejaVu Sans Mono", "#000000", false},
        {"Sample", "", 7, false, "DejaVu Sans", "#444444", true},
    };
    // The rows are measured before the template exists, since the column positions are written
    // into its XML.
    layOutColumns(columns, rows);
    // Both texts are escaped only now; the program name fills the title and the footer.
    const QString xml = creditsTemplate(columns).arg(xmlText(programName), xmlText(summary));
    const ReportTemplate layout = parseReportTemplate(xml.toUtf8(), QStringLiteral("credits sheet"));
    return prepareReport(layout, rows, date);
}

void writeCreditsManifest(const QString& fileName, const std::vector<SampleCredit>& credits, int bankSize)
{
    // A plain write, no sync: the manifest goes into a new kit folder, which the
    // kit writes to the disk once when it is complete.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ReportError(fileName + QStringLiteral(": cannot be written: ") + file.errorString());
    // CRLF line ends, UTF-8, layers from 1, one row per credit in the order given; an unknown
    // sample has empty catalogue fields.
    QString text = QStringLiteral("pad,layer,sample,MPC code,record,artist,song,year\r\n");
    for (const SampleCredit& c : credits) {
        const QStringList fields = {padText(c.pad, bankSize), QString::number(c.layer + 1), c.sampleTitle, c.name,
                                    c.diskTitle, c.artist, c.songTitle, c.year};
        QStringList quoted;
        for (const QString& field : fields)
            quoted << csvField(field);
        text += quoted.join(',') + QStringLiteral("\r\n");
    }
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed flush throws with Qt's error text; close then only releases the
    // file.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw ReportError(fileName + QStringLiteral(": cannot be written: ") + file.errorString());
    file.close();
}
