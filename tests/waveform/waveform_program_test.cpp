// Runs the waveform executable on files made with sox and reads its pictures back with libpng.

#include "tools/waveform/pngwriter.h"
#include "tools/waveform/renderer.h"
#include "tools/waveform/soundfile.h"
#include "tools/waveform/waveformerror.h"

#include <gtest/gtest.h>
#include <png.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// exitCode stays -1 unless the process ended with a normal exit.
struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Waits with no time limit. When stdoutFile is given, standard output goes to that file instead of
// into out.
RunResult run(const QString& program, const QStringList& arguments, const QString& stdoutFile = {})
{
    QProcess process;
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    process.start(program, arguments);
    process.waitForFinished(-1);
    RunResult result;
    // A crash becomes -1, so it cannot pass for the exit codes 0, 1 or 2 that the tests expect.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

RunResult runWaveform(const QStringList& arguments)
{
    // WAVEFORM_PROGRAM is a macro set at build time to the path of the executable under test.
    return run(QStringLiteral(WAVEFORM_PROGRAM), arguments);
}

using Rgb = std::array<std::uint8_t, 3>;

// Looks up the RGB triple of a palette index in kWavePalette, for comparing with decoded pixels.
Rgb colour(WaveImage::Colour index)
{
    return {kWavePalette[index][0], kWavePalette[index][1], kWavePalette[index][2]};
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    // Pixels are stored row by row at three bytes each; in a 548-wide picture, (2, 1) starts at
    // byte (548 + 2) * 3 = 1650.
    Rgb at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // True when every pixel of row y has colour c.
    bool rowIs(int y, const Rgb& c) const
    {
        for (int x = 0; x < width; ++x)
            if (at(x, y) != c)
                return false;
        return true;
    }
};

// Decodes with libpng's simplified reader; an empty Picture when the file is no PNG.
Picture readPng(const QString& path)
{
    // The simplified reader needs a zeroed struct with the version set before begin_read.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, QFile::encodeName(path).constData()))
        return {};
    // Asking for RGB makes libpng convert whatever the file stores into three bytes per pixel,
    // matching Picture::at.
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    // PNG_IMAGE_SIZE gives the buffer size for the chosen format; the row stride of 0 passed to
    // finish_read means tightly packed rows.
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        return {};
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// Lists every name in the folder, hidden and system ones included, sorted by name. Comparing two
// listings therefore shows any file the program left behind or removed.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Rate and channels go to the null input, so that sox synthesises at the file's own rate and
// does not resample (which would lower the peaks); the encoding goes to the output.
QStringList soxArguments(const QStringList& source, const QStringList& encoding, const QString& path,
                         const QStringList& effects)
{
    // For example, source {-r, 8000} with no encoding and effects {synth, 0.1, sine, 300} gives:
    // -r 8000 -n path synth 0.1 sine 300.
    return source + QStringList{"-n"} + encoding + QStringList{path} + effects;
}

// Passes no output encoding options; true only when sox exits with 0.
bool makeSound(const QString& path, const QStringList& source, const QStringList& effects)
{
    return run("sox", soxArguments(source, {}, path, effects)).exitCode == 0;
}

// Wave: drawn in every column, reaching near both edges. Flat: one wave-coloured row at the
// centre. Empty: only the centre line colour.
enum class Shape { Wave, Flat, Empty };

struct SoundCase {
    const char* name;
    QStringList source;
    QStringList encoding;
    QStringList effects;
    Shape shape;
    bool toStdout = false;  // sox writes to a pipe and cannot fill in the length afterwards
};

// Lets gtest print a case by its name.
void PrintTo(const SoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class RendersSoundFile : public ::testing::TestWithParam<SoundCase> {};

TEST_P(RendersSoundFile, WritesAPictureOfTheChosenSizeAndNothingElse)
{
    const SoundCase& c = GetParam();
#ifdef Q_OS_WIN
    // The Windows build's libsndfile is built without external codecs: no FLAC.
    if (c.toStdout)
        GTEST_SKIP() << "no FLAC in the Windows build";
#endif
    QTemporaryDir dir;
    // With toStdout, sox writes to "-" and run redirects that output into the input file, so sox
    // never fills in the length afterwards.
    const QString input = dir.filePath(QString(c.name) + (c.toStdout ? ".flac" : ".wav"));
    const QString output = dir.filePath("out.png");
    ASSERT_EQ(run("sox", soxArguments(c.source, c.encoding, c.toStdout ? "-" : input, c.effects),
                  c.toStdout ? input : QString())
                  .exitCode,
              0);
    // A file already at the output path must be replaced. The listing check below then allows only
    // the input and out.png, so no temporary file may remain.
    QFile old(output);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older picture");
    old.close();

    const RunResult result = runWaveform({input, output});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.isEmpty());
    QStringList expected{QFileInfo(input).fileName(), "out.png"};
    expected.sort();
    EXPECT_EQ(entries(dir.path()).join('|').toStdString(), expected.join('|').toStdString());

    const Picture picture = readPng(output);
    ASSERT_EQ(picture.width, kPictureWidth);
    ASSERT_EQ(picture.height, kPictureHeight);
    // waveRow maps sample value 0 to the centre row; the flat and empty pictures are judged there.
    const int centre = waveRow(0.0f, kPictureHeight);
    const Rgb wave = colour(WaveImage::kWave);
    const Rgb background = colour(WaveImage::kBackground);
    switch (c.shape) {
    case Shape::Wave: {
        // top starts below the last row and bottom above the first, so the first wave pixel moves
        // both. They end as the highest and lowest wave rows over all columns.
        int top = kPictureHeight;
        int bottom = -1;
        for (int x = 0; x < picture.width; ++x) {
            bool drawn = false;
            for (int y = 0; y < picture.height; ++y) {
                if (picture.at(x, y) == wave) {
                    drawn = true;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
            EXPECT_TRUE(drawn) << "column " << x;
        }
        // Full-scale sines; 8-bit peaks stop one step short of full scale.
        EXPECT_LE(top, 1);
        EXPECT_GE(bottom, kPictureHeight - 2);
        break;
    }
    // Silence must draw exactly one wave-coloured row, with background rows directly above and
    // below it.
    case Shape::Flat:
        EXPECT_TRUE(picture.rowIs(centre, wave));
        EXPECT_TRUE(picture.rowIs(centre - 1, background));
        EXPECT_TRUE(picture.rowIs(centre + 1, background));
        break;
    // With no frames, the centre row must be the centre line colour and the top row background.
    case Shape::Empty:
        EXPECT_TRUE(picture.rowIs(centre, colour(WaveImage::kCentreLine)));
        EXPECT_TRUE(picture.rowIs(0, background));
        break;
    }
}

// The cases span 8- to 64-bit samples, integer and float, one to six channels, a ten-minute file
// and a FLAC written through a pipe. Silence and a zero-frame file cover the flat and empty
// pictures. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Formats, RendersSoundFile,
    ::testing::Values(
        SoundCase{"int24_96k_6ch", {"-r", "96000", "-c", "6"}, {"-b", "24"}, {"synth", "1", "sine", "300"},
                  Shape::Wave},
        SoundCase{"uint8_mono", {"-r", "8000"}, {"-b", "8"}, {"synth", "0.5", "sine", "440"}, Shape::Wave},
        SoundCase{"int32", {}, {"-e", "signed-integer", "-b", "32"}, {"synth", "0.3", "sine", "200"}, Shape::Wave},
        SoundCase{"float_stereo", {"-c", "2"}, {"-e", "floating-point", "-b", "32"}, {"synth", "0.3", "square", "100"},
                  Shape::Wave},
        SoundCase{"double", {}, {"-e", "floating-point", "-b", "64"}, {"synth", "0.3", "sine", "100"}, Shape::Wave},
        SoundCase{"long_10min", {"-r", "8000"}, {"-b", "16"}, {"synth", "600", "sine", "50"}, Shape::Wave},
        SoundCase{"flac_unknown_length", {"-r", "44100"}, {"-t", "flac"}, {"synth", "0.7", "sine", "300"}, Shape::Wave,
                  true},
        SoundCase{"silence", {"-r", "44100", "-c", "2"}, {"-b", "16"}, {"trim", "0", "1"}, Shape::Flat},
        SoundCase{"no_frames", {"-r", "44100"}, {"-b", "16"}, {"trim", "0", "0"}, Shape::Empty}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    // Lays out the case in the folder; returns {input, output, text the message must hold}.
    std::function<std::array<QString, 3>(const QString& folder)> setup;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// On failure, ASSERT_TRUE returns only from this helper, not from the calling test; the file is
// closed when it goes out of scope.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class RefusesBadFiles : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RefusesBadFiles, ExitsWithAMessageNamingTheFileAndWritesNothing)
{
    // Every case starts from a folder holding good.wav and old.png, which the setup may add to.
    // The listing and the input's bytes are recorded so the test can confirm the run created,
    // changed or removed nothing.
    QTemporaryDir dir;
    ASSERT_TRUE(makeSound(dir.filePath("good.wav"), {"-r", "8000"}, {"synth", "0.1", "sine", "300"}));
    writeText(dir.filePath("old.png"), "an older picture");
    const auto [input, output, named] = GetParam().setup(dir.path());
    const QStringList before = entries(dir.path());
    QFile inputFile(input);
    // An input that cannot be opened (missing, or a folder) is recorded as empty, and its contents
    // are not rechecked at the end.
    const QByteArray inputBefore = inputFile.open(QIODevice::ReadOnly) ? inputFile.readAll() : QByteArray();
    inputFile.close();

    const RunResult result = runWaveform({input, output});
    // A bad file gives exit code 1, while a wrong argument count gives 2.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.startsWith("waveform: ")) << result.err.constData();
    // The message must name the path the case gives, encoded as the file system spells it.
    EXPECT_TRUE(result.err.contains(QFile::encodeName(named))) << result.err.constData();
    EXPECT_EQ(entries(dir.path()), before);
    QFile old(dir.filePath("old.png"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // old.png must keep its bytes even when the run targeted it or a path under it.
    EXPECT_EQ(old.readAll(), QByteArray("an older picture"));
    if (inputFile.open(QIODevice::ReadOnly)) {
        EXPECT_EQ(inputFile.readAll(), inputBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesBadFiles,
    ::testing::Values(
        FailureCase{"missing_input",
                    [](const QString& d) {
                        // The third element is what the message must name: the input when it
                        // cannot be read, the missing or wrong folder when the output's folder is
                        // bad, and the output itself when it is a folder or the input.
                        return std::array<QString, 3>{d + "/none.wav", d + "/old.png", d + "/none.wav"};
                    }},
        FailureCase{"text_named_wav",
                    [](const QString& d) {
                        writeText(d + "/notes.wav", "not a sound at all\n");
                        return std::array<QString, 3>{d + "/notes.wav", d + "/old.png", d + "/notes.wav"};
                    }},
        FailureCase{"folder_as_input",
                    [](const QString& d) {
                        QDir(d).mkdir("take.wav");
                        return std::array<QString, 3>{d + "/take.wav", d + "/old.png", d + "/take.wav"};
                    }},
        FailureCase{"output_folder_missing",
                    [](const QString& d) {
                        return std::array<QString, 3>{d + "/good.wav", d + "/images/x.png", d + "/images"};
                    }},
        FailureCase{"output_folder_is_a_file",
                    [](const QString& d) {
                        return std::array<QString, 3>{d + "/good.wav", d + "/old.png/x.png", d + "/old.png"};
                    }},
        FailureCase{"output_is_a_folder",
                    [](const QString& d) {
                        QDir(d).mkdir("pictures");
                        return std::array<QString, 3>{d + "/good.wav", d + "/pictures", d + "/pictures"};
                    }},
        FailureCase{"output_is_the_input",
                    [](const QString& d) {
                        // The "./" spells the input differently, so the same file must be
                        // recognised even though the path strings differ.
                        return std::array<QString, 3>{d + "/good.wav", d + "/./good.wav", d + "/./good.wav"};
                    }}
#ifdef Q_OS_WIN
        ,
        // Windows spells one file in many ways: letter case, backslashes, "..".
        FailureCase{"output_is_the_input_spelled_otherwise",
                    [](const QString& d) {
                        // Steps up to the parent, comes back in by the folder's name, upper-cases
                        // the file name and uses backslashes.
                        const QString other = QDir::toNativeSeparators(d + "/../" + QFileInfo(d).fileName() + "/GOOD.WAV");
                        return std::array<QString, 3>{d + "/good.wav", other, other};
                    }}
#endif
        ),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(WaveformProgram, WrongArgumentCountPrintsUsageAndExits2)
{
    // Zero, one and three arguments must each give exit code 2 and a usage line on standard error.
    for (const QStringList& arguments : {QStringList{}, QStringList{"a.wav"}, QStringList{"a.wav", "b.png", "c"}}) {
        const RunResult result = runWaveform(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.startsWith("usage: waveform ")) << result.err.constData();
    }
}

// The bytes of a sound file read in memory (as the fuzzer feeds them) draw the same
// picture as the file; bytes that are no sound give the error naming the stand-in name.
TEST(SoundFileInMemory, DrawsAsTheFileDoesAndNamesItInErrors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stereo.wav");
    // A stereo file with two sines, so both channels carry signal.
    ASSERT_TRUE(makeSound(path, {"-r", "8000", "-c", "2"}, {"synth", "0.3", "sine", "300", "sine", "500"}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // The same bytes are drawn once through SoundFile from memory and once through renderSoundFile
    // from the path. Every bar must have the same top and bottom in both.
    SoundFile inMemory(bytes.constData(), std::size_t(bytes.size()), "memory.wav");
    const WaveImage fromMemory = renderSound(inMemory);
    const WaveImage fromFile = renderSoundFile(QFile::encodeName(path).toStdString());
    ASSERT_EQ(fromMemory.bars.size(), fromFile.bars.size());
    for (std::size_t x = 0; x < fromFile.bars.size(); ++x) {
        EXPECT_EQ(fromMemory.bars[x].top, fromFile.bars[x].top) << x;
        EXPECT_EQ(fromMemory.bars[x].bottom, fromFile.bars[x].bottom) << x;
    }

    // The inputs are an empty buffer, a bare RIFF tag and the first 60 bytes of the real file. Any
    // WaveformError thrown must carry the name given to SoundFile.
    for (const QByteArray& junk : {QByteArray(), QByteArray("RIFF"), bytes.left(60)}) {
        try {
            SoundFile broken(junk.constData(), std::size_t(junk.size()), "memory.wav");
            renderSound(broken);
        } catch (const WaveformError& e) {
            EXPECT_NE(std::string(e.what()).find("memory.wav"), std::string::npos) << e.what();
        }
    }
}

} // namespace
