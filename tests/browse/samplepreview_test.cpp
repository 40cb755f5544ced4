/*
 * Tests the sample preview and playback helpers inside a temporary working directory that holds
 * wave/images. Waveform pictures are found by MPC name under wave/images and loaded from there. A
 * file that is not a picture raises a BrowseError naming its path. playSample runs sox/play with
 * the file and the audio device as separate arguments, and the test reads back from played.txt
 * what the player received. A player that cannot start raises a ToolError.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "browse/browseerror.h"
#include "browse/sampleplayback.h"
#include "browse/samplepreview.h"
#include "import/importerror.h"
#include "standin.h"
#include "testcatalogue.h"

namespace {

using namespace seeded;

// A working directory with wave/images, current while the test runs.
class InWorkingDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp ends the test before its body runs. TearDown still restores the
        // directory.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("wave/images"));
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    static void writePicture(const QString& path, QColor colour)
    {
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path, "PNG"));
    }
    static void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // This sets the owner's execute bit so the written file can be run as a program.
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
    QString m_previous;
};

}  // namespace

TEST_F(InWorkingDirectory, PreviewLoadsThePictureOfTheCurrentSampleOrNothing)
{
    EXPECT_EQ(waveformImagePath("KI00042"), QDir::toNativeSeparators("wave/images/KI00042.wav.png"));
    TestCatalogue t;
    t.addSample("Kick one", kSampleTypeDrumloop, kInstrumentKick, std::nullopt);  // KI00000
    t.addSample("Loop", kSampleTypeDrumloop, kInstrumentDrumloop, std::nullopt);  // DL00001
    writePicture("wave/images/KI00000.wav.png", Qt::red);

    Dataset& samples = t.catalogue.SampleDbf;
    samples.first();
    const QImage first = currentWaveformImage(samples);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::red));
    samples.next();
    // The next sample has no picture file, so the result is a null image rather than an error.
    EXPECT_TRUE(currentWaveformImage(samples).isNull()) << "DL00001 was never rendered";
    samples.append();
    // A freshly appended row has an empty MPC name, which also yields a null image.
    EXPECT_TRUE(currentWaveformImage(samples).isNull()) << "an empty MPC name";
}

TEST_F(InWorkingDirectory, AFileThatIsNoPictureIsAnErrorNamingIt)
{
    writeFile("wave/images/SN00007.wav.png", "not a picture");
    try {
        loadWaveformImage(waveformImagePath("SN00007"));
        FAIL() << "no error";
    } catch (const BrowseError& e) {
        EXPECT_TRUE(QString(e.what()).contains(QDir::toNativeSeparators("wave/images/SN00007.wav.png"))) << e.what();
    }
}

// The player gets the file as a plain file name, then the device; the path is
// relative to the working directory, as the player itself is.
TEST_F(InWorkingDirectory, PlayRunsThePlayerWithThePathAsAPlainFileName)
{
    // The installed sox/play writes each argument it gets into played.txt, wrapped in brackets.
    installStandIn(QStringLiteral("sox/play"), "record");
    const struct {
        const char* file;
        const char* arguments;
    } cases[] = {
        {"-x.wav", "[./-x.wav][-t][alsa]"},
        {"|touch owned", "[./|touch owned][-t][alsa]"},
        {"/music/KI00001.wav", "[/music/KI00001.wav][-t][alsa]"},
        {"", "[][-t][alsa]"},
    };
#ifdef Q_OS_WIN
    const QString dotSlash = QStringLiteral(".\\"), device = QStringLiteral("waveaudio");
#else
    const QString dotSlash = QStringLiteral("./"), device = QStringLiteral("alsa");
#endif
    for (const auto& c : cases) {
        playSample(c.file);
        QFile played("played.txt");
        ASSERT_TRUE(played.open(QIODevice::ReadOnly));
        QString expected = QString::fromUtf8(c.arguments);
        expected.replace(QStringLiteral("./"), dotSlash).replace(QStringLiteral("alsa"), device);
        EXPECT_EQ(QString::fromUtf8(played.readAll()), expected);
    }
    // No "owned" file appears, which shows that no shell interpreted the file name.
    EXPECT_FALSE(QFile::exists("owned"));
}

TEST_F(InWorkingDirectory, APlayerThatCannotStartIsAnError)
{
    // No player was installed in this working directory, so starting it fails.
    EXPECT_THROW(playSample("a.wav"), ToolError);
}
