/*
 * Checks the sample update run. Each test builds a fresh RunFixture, places WAV files under its
 * root and calls UpdateSampleButtonClick. It then compares the run log line by line, and checks
 * the File and BPM the catalogue now holds. An update only rewrites catalogue rows and renders
 * pictures, so nothing appears in the target folder.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

#include "import/importerror.h"
#include "runfixture.h"

namespace {

const QString kFinished = QStringLiteral("Update finished");

// The three lines logged per updated file: the Updating line, the renderer's command and a blank
// line.
QStringList updated(const RunFixture& f, const QString& src, const QString& out, const QString& tempName)
{
    return {QStringLiteral("Updating ") + src + QStringLiteral(" -> ") + out, f.waveLine(out, tempName), QString()};
}

TEST(UpdateRun, UpdatesCataloguedFilesWithATypeAndLeavesTheRestAlone)
{
    // typeLine is the first line logged. out is the expected target path: it is empty when the run
    // logs Not Updating and null when it logs nothing more. title is null for a file with no
    // catalogue row.
    const struct {
        const char* file;
        const char* typeLine;
        const char* out;  // empty: left alone
        const char* title;
    } cases[] = {
        {"Funky Break.wav", "Drumloop", "Drumloop/DL00012.wav", "Funky Break"},
        {"_Funky.wav", "Drumloop", "Drumloop/KI00015.wav", "_Funky"},
        {"Break.wav", "Break no SampleType found", "", nullptr},
        {"Horn Stab.wav", "Horn Stab no SampleType found", "", "Horn Stab"},
        {"Loop.Wav", "Drumloop", nullptr, "Loop"},  // fails the extension test
    };
    for (const auto& c : cases) {
        RunFixture f;
        const QString src = f.R() + QString::fromLatin1(c.file);
        touchFile(src);
        f.import.UpdateSampleButtonClick(f.root(), f.target());

        QStringList expected{QString::fromLatin1(c.typeLine)};
        if (c.out && *c.out) {
            const QString out = native(f.T() + QString::fromLatin1(c.out));
            // The picture is named after the output file, e.g. DL00012.wav renders to
            // wave/images/DL00012.wav.png.
            expected += updated(f, src, out, QFileInfo(out).fileName());
            EXPECT_EQ(f.sampleField(QString::fromLatin1(c.title), QStringLiteral("File")), out) << c.file;
            // 98 is the BPM of the seeded song that the sample belongs to.
            EXPECT_EQ(f.sampleField(QString::fromLatin1(c.title), QStringLiteral("BPM")), QStringLiteral("98"));
        } else if (c.out) {
            expected << QStringLiteral("Not Updating ") + src;
        }
        // A catalogued sample that was not updated keeps an empty File field.
        if (c.title && !(c.out && *c.out)) {
            EXPECT_TRUE(f.sampleField(QString::fromLatin1(c.title), QStringLiteral("File")).isEmpty()) << c.file;
        }
        expected << kFinished;
        EXPECT_EQ(f.log.lines(), expected) << c.file;
        // Rows and pictures only: no folder, no WAV file in the target.
        EXPECT_FALSE(QDirIterator(f.target(), QDir::AllEntries | QDir::NoDotAndDotDot).hasNext()) << c.file;
    }
}

TEST(UpdateRun, ARendererThatCannotStartEndsTheRunClosingEveryOpenFolder)
{
    RunFixture f;
    touchFile(native(f.R() + QStringLiteral("a/b/Funky Break.wav")));
    // toolProgram adds .exe on Windows, so the renderer is removed on every platform and cannot be
    // started.
    QFile::remove(toolProgram(f.P() + QStringLiteral("wave/waveform")));
    const QString src = native(f.R() + QStringLiteral("a/b/Funky Break.wav"));
    const QString out = native(f.T() + QStringLiteral("Drumloop/DL00012.wav"));
    EXPECT_THROW(f.import.UpdateSampleButtonClick(f.root(), f.target()), ToolError);
    // One Update finished is logged for each folder still open when the error stops the run: b, a
    // and the root.
    EXPECT_EQ(f.log.lines(), (QStringList{QStringLiteral("Drumloop"),
                                          QStringLiteral("Updating ") + src + QStringLiteral(" -> ") + out,
                                          f.waveLine(out, QStringLiteral("DL00012.wav")), kFinished, kFinished,
                                          kFinished}));
}

// The song table stands on another song then: its BPM is not this sample's.
TEST(UpdateRun, SampleWhoseSongDoesNotExistKeepsItsBpm)
{
    RunFixture f;
    Dataset& sample = f.db.catalogue.SampleDbf;
    f.db.addSample(QStringLiteral("Orphan"), seeded::kSampleTypeDrumloop, seeded::kInstrumentKick, 77);
    sample.edit();
    sample.setAsString(QStringLiteral("BPM"), QStringLiteral("77"));
    sample.post();
    f.db.addSong(QStringLiteral("Other"), QStringLiteral("120"), std::nullopt);
    touchFile(f.R() + QStringLiteral("Orphan.wav"));

    f.import.UpdateSampleButtonClick(f.root(), f.target());
    // Ids 12 to 15 are taken by the seeded samples, so Orphan gets 16, and its Kick instrument
    // gives the KI prefix.
    EXPECT_EQ(f.sampleField(QStringLiteral("Orphan"), QStringLiteral("File")),
              native(f.T() + QStringLiteral("Drumloop/KI00016.wav")));
    EXPECT_EQ(f.sampleField(QStringLiteral("Orphan"), QStringLiteral("BPM")), QStringLiteral("77"));
}

TEST(UpdateRun, MissingRootLogsOnlyTheClosingLine)
{
    RunFixture f;
    // The root does not exist, so nothing is found and only the closing line is logged.
    f.import.UpdateSampleButtonClick(f.R() + QStringLiteral("nowhere"), f.target());
    EXPECT_EQ(f.log.lines(), QStringList{kFinished});
}

}  // namespace
