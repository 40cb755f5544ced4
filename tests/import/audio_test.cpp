// The convert run with the real converter (and renderer, when built): the copy
// is 16-bit, 44,100 Hz and peak-normalised.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "import/toolrunner.h"
#include "runfixture.h"

namespace {

#ifdef MPC_SOX_PROGRAM
// Puts links to the real converter and renderer where the fixture expects its tools. Each old file
// is removed first, because QFile::link fails when the link name already exists.
void installRealTools(const RunFixture& f)
{
    QFile::remove(f.P() + QStringLiteral("sox/sox"));
    ASSERT_TRUE(QFile::link(QStringLiteral(MPC_SOX_PROGRAM), f.P() + QStringLiteral("sox/sox")));
#ifdef MPC_WAVEFORM_PROGRAM
    QFile::remove(f.P() + QStringLiteral("wave/waveform"));
    ASSERT_TRUE(QFile::link(QStringLiteral(MPC_WAVEFORM_PROGRAM), f.P() + QStringLiteral("wave/waveform")));
#endif
}

// Half a second of a quiet 440 Hz sine at 22,050 Hz, 24-bit.
void writeSine(const QString& path)
{
    // sox's -n with synth generates the input itself, so the test needs no audio fixture.
    ASSERT_EQ(QProcess::execute(QStringLiteral(MPC_SOX_PROGRAM),
                                {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-b"),
                                 QStringLiteral("24"), QStringLiteral("-t"), QStringLiteral("wav"), toolFileArgument(path),
                                 QStringLiteral("synth"), QStringLiteral("0.5"), QStringLiteral("sine"),
                                 QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.25")}),
              0);
}

// Returns a zeroed SF_INFO when the file cannot be opened, so a missing output fails the
// samplerate and format checks instead of crashing.
SF_INFO soundInfo(const QString& path)
{
    SF_INFO info{};
    if (SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info))
        sf_close(file);
    return info;
}

TEST(ConvertRunAudio, CopyIsSixteenBitFortyFourKilohertzNormalised)
{
    RunFixture f;
    installRealTools(f);
    const QString input = f.R() + QStringLiteral("Funky Break.wav");
    writeSine(input);

    f.import.ConvertSampleButtonClick(f.root(), f.target());
    const QString out = native(f.T() + QStringLiteral("Drumloop/DL00012.wav"));
    // A log line containing " failed" means some step of the conversion did not work.
    EXPECT_FALSE(f.log.lines().join(QLatin1Char('\n')).contains(QStringLiteral(" failed"))) << f.log.lines().join(QLatin1Char('\n')).toStdString();

    SF_INFO info{};
    SNDFILE* file = sf_open(out.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // libsndfile counts frames per channel, so the buffer holds frames × channels floats.
    std::vector<float> samples(size_t(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 44100);
    // Half a second at 44,100 Hz is 22,050 frames. The ±2 allows for frames gained or lost in
    // resampling from 22,050 Hz.
    EXPECT_NEAR(double(info.frames), 22050.0, 2.0);
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    // The sine was made at volume 0.25, so a peak near 1 shows the copy was normalised.
    EXPECT_GT(peak, 0.98f);

    QFile picture(f.workDir() + QStringLiteral("/wave/images/DL00012.wav.png"));
    // The picture file is expected even without the renderer built. Its PNG signature is checked
    // only when the renderer is present.
    ASSERT_TRUE(picture.exists());
#ifdef MPC_WAVEFORM_PROGRAM
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_TRUE(picture.read(8).startsWith("\x89PNG"));
#endif
}

// File names from a sample pack nobody checked reach the real converter as plain
// file names: as sources (the root is the working directory) and as targets (the
// target is). The log shows every path as it stands.
TEST(ConvertRunAudio, NamesThatSoxWouldReadAsCommandsOrAddressesStayFileNames)
{
    const QStringList names = {QStringLiteral("|touch PWNED;x.wav"), QStringLiteral("-x.wav"),
                               QStringLiteral("http:x.wav"),       QStringLiteral("ftp:x.wav"),
                               QStringLiteral("a b \"c\" 'd'.wav"),  QString::fromUtf8("Ünïcödé ß ♪.wav")};
    // First run: sources are named relative to the working directory with an empty root. Second
    // run: targets are named relative, with an empty target.
    for (const bool sourcesRelative : {true, false}) {
        RunFixture f;
        installRealTools(f);
        const QString sourceFolder = sourcesRelative ? QString() : f.R();
        const QString targetFolder = sourcesRelative ? f.T() : QString();
        for (const QString& name : names)
            writeSine(sourcesRelative ? f.workDir() + QLatin1Char('/') + name : f.R() + name);

        f.import.ConvertSampleButtonClick(sourcesRelative ? QString() : f.root(), sourcesRelative ? f.target() : QString());
        const QStringList& lines = f.log.lines();
        for (const QString& name : names) {
            const QString out = targetFolder + name;
            // The log must show each path exactly as given, with no quoting or escaping added.
            const qsizetype at = lines.indexOf(QStringLiteral("Processing ") + sourceFolder + name + QStringLiteral(" -> ") + out);
            ASSERT_GE(at, 0) << name.toStdString() << "\n" << lines.join(QLatin1Char('\n')).toStdString();
            // Each of the four lines after "Processing" is checked in turn: the converter's
            // command, its empty output, the renderer's command, and the renderer's empty output.
            EXPECT_EQ(lines[at + 1], f.soxLine(sourceFolder + name, out));
            EXPECT_EQ(lines[at + 2], QString()) << "the converter said: " << lines[at + 2].toStdString();
            EXPECT_EQ(lines[at + 3], f.waveLine(out, name)) << "the converter failed: " << lines[at + 3].toStdString();
            EXPECT_EQ(lines[at + 4], QString()) << "the renderer said: " << lines[at + 4].toStdString();
            // In the second run the output path is relative, so it is resolved against the working
            // directory.
            const SF_INFO info = soundInfo(sourcesRelative ? out : f.workDir() + QLatin1Char('/') + out);
            EXPECT_EQ(info.samplerate, 44100) << name.toStdString();
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << name.toStdString();
            EXPECT_TRUE(QFileInfo::exists(f.workDir() + QStringLiteral("/wave/images/") + name + QStringLiteral(".png")));
        }
        // Neither PWNED nor x.wav may appear. Either file would mean part of a name was taken as
        // something other than a file name.
        EXPECT_FALSE(QFileInfo::exists(f.workDir() + QStringLiteral("/PWNED")));
        EXPECT_FALSE(QFileInfo::exists(f.workDir() + QStringLiteral("/x.wav")));
    }
}
#endif

}  // namespace
