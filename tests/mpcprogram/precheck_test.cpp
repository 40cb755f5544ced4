/*
 * Checks the WAV header reader and the folder check against files written into a temporary folder.
 * Reader fields are compared one by one. Folder faults are compared as whole printed lines in
 * order, so their wording and sorting are tested too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpcprogram/kitplan.h"
#include "mpcprogram/mpcerror.h"
#include "mpcprogram/precheck.h"
#include "mpcprogram/wavinfo.h"
#include "testdir.h"
#include "wavbytes.h"

namespace {

// Turns faults into their printed lines so that a whole result compares as one vector.
std::vector<std::string> lines(const std::vector<mpc::CheckFault>& faults)
{
    std::vector<std::string> result;
    for (const mpc::CheckFault& fault : faults)
        result.push_back(fault.line());
    return result;
}

using PreCheck = TempDir;

TEST_F(PreCheck, ReadsTheFormatAndTheChunks)
{
    wavbytes::Format format;
    format.rate = 48000;
    format.channels = 1;
    format.bits = 24;
    format.frames = 100;
    format.extraChunks = {"LIST", "abcd"};
    wavbytes::writeWav(m_dir / "a.wav", format);
    const mpc::WavInfo info = mpc::readWavInfo(m_dir / "a.wav");
    EXPECT_TRUE(info.error.empty()) << info.error;
    EXPECT_TRUE(info.plainWav);
    EXPECT_EQ(info.bits, 24);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 100);
    EXPECT_EQ(info.audioBytes(), 200u);  // counted as the sampler keeps it: 16 bit
    EXPECT_EQ(info.extraChunks, (std::vector<std::string>{"LIST", "abcd"}));

    // An extensible header is not the plain one the sampler wants, even for
    // 16-bit PCM; its sub-format still tells the sample format.
    std::string extensible = wavbytes::wav({.frames = 4});
    // Offset 20 holds the format tag; this puts the extensible tag where the plain header keeps
    // its own.
    extensible.replace(20, 2, std::string("\xFE\xFF", 2));
    extensible.replace(16, 4, std::string("\x28\0\0\0", 4));  // fmt grows to 40 bytes
    // Inserts the 24 extension bytes (10 + 14) after the 16-byte fmt body, so the chunk becomes
    // the 40 bytes set above.
    extensible.insert(36, std::string("\x16\0\x10\0\x03\0\0\0\x01\0", 10) + std::string(14, '\0'));
    std::string riffSize;
    // The insert grew the file, so the RIFF size (file size less its 8-byte head) is written
    // again, or the reader would see a wrong length.
    wavbytes::put32(riffSize, uint32_t(extensible.size() - 8));
    extensible.replace(4, 4, riffSize);
    wavbytes::write(m_dir / "x.wav", extensible);
    const mpc::WavInfo ext = mpc::readWavInfo(m_dir / "x.wav");
    EXPECT_TRUE(ext.error.empty()) << ext.error;
    EXPECT_FALSE(ext.plainWav);
    EXPECT_TRUE(ext.pcm);
    EXPECT_EQ(ext.bits, 16);
    EXPECT_EQ(ext.frames, 4);

    // A file cut short counts the frames that are there.
    std::string cut = wavbytes::wav({.frames = 100});
    // Dropping 40 bytes removes 10 of the default format's 4-byte frames, leaving 90.
    cut.resize(cut.size() - 40);
    wavbytes::write(m_dir / "cut.wav", cut);
    EXPECT_EQ(mpc::readWavInfo(m_dir / "cut.wav").frames, 90);
    wavbytes::write(m_dir / "text.wav", "just some text");
    EXPECT_EQ(mpc::wavFaults(mpc::readWavInfo(m_dir / "text.wav")),
              std::vector<std::string>{"not a WAV file (no RIFF WAVE header)"});
}

// One folder with a fault of each kind planted beside clean files: each is
// listed once, on a line that begins with its file's name, in name order.
TEST_F(PreCheck, FindsEachPlantedFault)
{
    // Writes a WAV in the given format; the defaults count as clean, since KI00001.wav gives no
    // line.
    const auto wav = [&](const std::string& name, wavbytes::Format format = {}) {
        wavbytes::writeWav(m_dir / name, format);
    };
    wav("KI00001.wav");
    // An upper-case extension is taken; case.Wav is faulted only where a program asks for
    // case.wav.
    wav("KI00002.WAV");
    wav("case.Wav");
    wav("Sixteen chars ok.wav");
    // Seventeen characters, one past the limit that the file above meets.
    wav("Seventeen chars x.wav");
    wav("Loop.1.wav");
    wav("Hit~1.wav");  // a character Windows takes in a file name but the sampler does not
    wav("rate.wav", {.rate = 48000});
    wav("bits.wav", {.bits = 24});
    wav("float.wav", {.bits = 32, .formatTag = 3});
    wav("quad.wav", {.channels = 4});
    wav("chunk.wav", {.extraChunks = {"LIST"}});
    // Has the RIFF and WAVE marks but no fmt chunk, so it is read as a WAV that cannot be used.
    // The .txt file is skipped.
    wavbytes::write(m_dir / "broken.wav", "RIFF....WAVEjunk");
    wavbytes::write(m_dir / "notes.txt", "not looked at");

    // Refers only to files beside it, so it gives no line.
    mpc::ProgramFile good = mpc::kitProgram({"KI00001", "KI00002"});
    good.writeFile(m_dir / "Good.pgm");
    // Pad 1 is clean; pads 2 to 4 each plant one reference fault.
    mpc::ProgramFile bad = mpc::kitProgram({"KI00001", "missing", "case", "Loop.1"});
    bad.writeFile(m_dir / "Bad.pgm");
    std::string other(10756, '\0');
    // A first byte of 07 marks another sampler's program; the upper-case .PGM extension is still
    // looked at.
    other[0] = 0x07;
    wavbytes::write(m_dir / "Other.PGM", other);

    const std::vector<std::string> expected = {
        "Bad.pgm: pad A02 (2) layer 1: missing.wav is not beside the program",
        "Bad.pgm: pad A03 (3) layer 1: case.wav is beside the program only as case.Wav (the sampler looks for "
        "case.wav or case.WAV)",
        "Bad.pgm: pad A04 (4) layer 1: sample name \"Loop.1\": a dot in the name",
        "Hit~1.wav: characters the sampler does not take: \"~\"",
        "Loop.1.wav: a dot in the name",
        "Other.PGM: another sampler's program (it begins with 07 00), not an MPC500/MPC1000 program",
        "Seventeen chars x.wav: name longer than 16 characters (17)",
        "bits.wav: not 16 bit (24 bit)",
        "broken.wav: not a usable WAV file: no \"fmt \" chunk",
        "chunk.wav: extra chunks: \"LIST\"",
        "float.wav: not PCM (32 bit float)",
        "quad.wav: more than 2 channels (4)",
        "rate.wav: not 44.1 kHz (48000 Hz)",
    };
    // Lines sort by byte order, so upper-case names (Bad, Hit, Loop, Other, Seventeen) come before
    // lower-case ones (bits, broken).
    EXPECT_EQ(lines(mpc::checkFolder(m_dir)), expected);
}

TEST_F(PreCheck, WeighsEachProgramsAudioAgainstTheMemory)
{
    wavbytes::writeWav(m_dir / "A.wav", {.frames = 1000});  // 4,000 bytes of audio
    wavbytes::writeWav(m_dir / "B.wav", {.frames = 1000});
    mpc::kitProgram({"A", "B", "A"}).writeFile(m_dir / "P.pgm");  // A counts once
    // A and B make 8000 bytes, exactly the memory, which still fits; at 7999 the program is one
    // byte over.
    EXPECT_TRUE(mpc::checkFolder(m_dir, {.memoryBytes = 8000}).empty());
    EXPECT_EQ(lines(mpc::checkFolder(m_dir, {.memoryBytes = 7999})),
              std::vector<std::string>{
                  "P.pgm: its samples need 8000 bytes of audio data, more than the memory (7999 bytes)"});
    // At 3999 each 4000-byte WAV is over the memory as well.
    EXPECT_EQ(lines(mpc::checkFolder(m_dir, {.memoryBytes = 3999})).size(), 3u);  // each WAV, and the program
}

TEST_F(PreCheck, ProgramFaultsUseTheBankSizeAndMidiTables)
{
    wavbytes::writeWav(m_dir / "A.wav");
    mpc::ProgramFile program;
    mpc::SampleSlot slot;
    slot.name = "gone";
    // Pad 52 and layer 3 are zero-based; they print as pad 53, layer 4. With 16-pad banks, pad 53
    // is the fifth pad of bank D (49 to 64), hence D05.
    program.setSlot(52, 3, slot);
    std::array<uint8_t, mpc::ProgramFile::kFileSize> bytes = program.bytes();
    // Byte 10 of the note table at 0x2958 becomes 90, a zero-based pad that prints as 91.
    bytes[0x2958 + 10] = 90;
    mpc::ProgramFile::fromBytes(bytes, "P").writeFile(m_dir / "P.pgm");
    EXPECT_EQ(lines(mpc::checkFolder(m_dir, {.bankSize = 16})),
              (std::vector<std::string>{"P.pgm: MIDI note 10 points at pad 91, beyond the 64 pads",
                                        "P.pgm: pad D05 (53) layer 4: gone.wav is not beside the program"}));
    // Without a bank size the pad prints as its number, 53, in both places.
    EXPECT_EQ(lines(mpc::checkFolder(m_dir))[1], "P.pgm: pad 53 (53) layer 4: gone.wav is not beside the program");
}

TEST_F(PreCheck, AFolderThatCannotBeListedIsAnError)
{
    // A folder that cannot be listed throws rather than giving a fault line.
    EXPECT_THROW(mpc::checkFolder(m_dir / "none"), mpc::MpcError);
}

}  // namespace
