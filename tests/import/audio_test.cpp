// The convert run with the real converter (and renderer, when built): the copy
// is 16-bit, 44,100 Hz and peak-normalised.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runfixture.h"

namespace {

#ifdef MPC_SOX_PROGRAM
TEST(ConvertRunAudio, CopyIsSixteenBitFortyFourKilohertzNormalised)
{
    RunFixture f;
    QFile::remove(f.P() + QStringLiteral("sox/sox"));
    ASSERT_TRUE(QFile::link(QStringLiteral(MPC_SOX_PROGRAM), f.P() + QStringLiteral("sox/sox")));
#ifdef MPC_WAVEFORM_PROGRAM
    QFile::remove(f.P() + QStringLiteral("wave/waveform"));
    ASSERT_TRUE(QFile::link(QStringLiteral(MPC_WAVEFORM_PROGRAM), f.P() + QStringLiteral("wave/waveform")));
#endif
    const QString input = f.R() + QStringLiteral("Funky Break.wav");
    ASSERT_EQ(QProcess::execute(QStringLiteral(MPC_SOX_PROGRAM),
                                {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-b"),
                                 QStringLiteral("24"), input, QStringLiteral("synth"), QStringLiteral("0.5"),
                                 QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                                 QStringLiteral("0.25")}),
              0);

    f.import.ConvertSampleButtonClick(f.root(), f.target());
    const QString out = f.T() + QStringLiteral("Drumloop/DL00012.wav");
    EXPECT_FALSE(f.log.lines().join(QLatin1Char('\n')).contains(QStringLiteral(" failed"))) << f.log.lines().join(QLatin1Char('\n')).toStdString();

    SF_INFO info{};
    SNDFILE* file = sf_open(out.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(size_t(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_NEAR(double(info.frames), 22050.0, 2.0);
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.98f);

    QFile picture(f.workDir() + QStringLiteral("/wave/images/DL00012.wav.png"));
    ASSERT_TRUE(picture.exists());
#ifdef MPC_WAVEFORM_PROGRAM
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_TRUE(picture.read(8).startsWith("\x89PNG"));
#endif
}
#endif

}  // namespace
