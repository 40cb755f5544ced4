/*
 * Tests the folder check that finds why a sampler would refuse or mis-play files. readWavInfo
 * reads a WAV's format and chunks, wavFaults turns that into fault text, and checkFolder walks a
 * folder's WAVs and programs, returning CheckFault entries whose line() begins with the file name.
 * Each test writes files into the TempDir fixture's m_dir with the wavbytes helpers, often
 * patching header fields of a plain WAV at fixed offsets, and compares the lines exactly, so both
 * wording and order count.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sampler/kitplan.h"
#include "sampler/mpcerror.h"
#include "sampler/precheck.h"
#include "sampler/wavinfo.h"
#include "testdir.h"
#include "wavbytes.h"

namespace {

// Each fault's line() in checkFolder's order, so a whole report compares as one vector.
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
    // 100 mono frames at 2 bytes each give 200, though the file stores 3 bytes per sample.
    EXPECT_EQ(info.audioBytes(), 200u);  // counted as the sampler keeps it: 16 bit
    EXPECT_EQ(info.extraChunks, (std::vector<std::string>{"LIST", "abcd"}));

    // An extensible header is not the plain one the sampler wants, even for
    // 16-bit PCM; its sub-format still tells the sample format.
    std::string extensible = wavbytes::wav({.frames = 4});
    // The format tag at 20 and the fmt size at 16 are rewritten, and 24 bytes go in at 36, right
    // after the 16-byte fmt body, matching the size going from 16 to 40.
    extensible.replace(20, 2, std::string("\xFE\xFF", 2));
    extensible.replace(16, 4, std::string("\x28\0\0\0", 4));  // fmt grows to 40 bytes
    extensible.insert(36, std::string("\x16\0\x10\0\x03\0\0\0\x01\0", 10) + std::string(14, '\0'));
    // The insertion changed the length, so the RIFF size at offset 4 is reset to the file size
    // less its 8 bytes of id and size field.
    std::string riffSize;
    wavbytes::put32(riffSize, uint32_t(extensible.size() - 8));
    extensible.replace(4, 4, riffSize);
    wavbytes::write(m_dir / "x.wav", extensible);
    const mpc::WavInfo ext = mpc::readWavInfo(m_dir / "x.wav");
    EXPECT_TRUE(ext.error.empty()) << ext.error;
    EXPECT_FALSE(ext.plainWav);
    EXPECT_TRUE(ext.pcm);
    EXPECT_EQ(ext.bits, 16);
    EXPECT_EQ(ext.frames, 4);

    wavbytes::write(m_dir / "text.wav", "just some text");
    EXPECT_EQ(mpc::wavFaults(mpc::readWavInfo(m_dir / "text.wav")),
              std::vector<std::string>{"not a WAV file (no RIFF WAVE header)"});
}

// One folder with a fault of each kind planted beside clean files: each is
// listed once, on a line that begins with its file's name, in name order.
TEST_F(PreCheck, FindsEachPlantedFault)
{
    const auto wav = [&](const std::string& name, wavbytes::Format format = {}) {
        wavbytes::writeWav(m_dir / name, format);
    };
    // The first four are clean: .wav and .WAV are both taken and 16 characters is the limit, so
    // "Sixteen chars ok" passes where the 17-character name fails; case.Wav only draws a line
    // through Bad.pgm.
    wav("KI00001.wav");
    wav("KI00002.WAV");
    wav("case.Wav");
    wav("Sixteen chars ok.wav");
    wav("Seventeen chars x.wav");
    wav("Loop.1.wav");
    wav("Hit~1.wav");  // a character Windows takes in a file name but the sampler does not
    wav("rate.wav", {.rate = 48000});
    wav("bits.wav", {.bits = 24});
    wav("float.wav", {.bits = 32, .formatTag = 3});
    wav("quad.wav", {.channels = 4});
    wav("chunk.wav", {.extraChunks = {"LIST"}});
    // A RIFF/WAVE start with no fmt chunk; notes.txt is no WAV and yields no line.
    wavbytes::write(m_dir / "broken.wav", "RIFF....WAVEjunk");
    wavbytes::write(m_dir / "notes.txt", "not looked at");

    mpc::ProgramFile good = mpc::kitProgram({"KI00001", "KI00002"});
    good.writeFile(m_dir / "Good.pgm");
    // Pads 2 to 4 name a sample with no file, one present only under a case the sampler does not
    // search, and one with a dot; Good.pgm's samples all exist, so it adds nothing.
    mpc::ProgramFile bad = mpc::kitProgram({"KI00001", "missing", "case", "Loop.1"});
    bad.writeFile(m_dir / "Bad.pgm");
    // 10756 bytes starting 07: named as another sampler's program even under an upper-case .PGM.
    std::string other(10756, '\0');
    other[0] = 0x07;
    wavbytes::write(m_dir / "Other.PGM", other);

    // Ordered by byte value, so capitalised names come before lower-case ones; pad 1 of Bad.pgm,
    // whose KI00001.wav exists, has no line.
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
    EXPECT_EQ(lines(mpc::checkFolder(m_dir)), expected);
}

TEST_F(PreCheck, WeighsEachProgramsAudioAgainstTheMemory)
{
    // Stereo 16-bit by default: 1000 frames x 2 channels x 2 bytes.
    wavbytes::writeWav(m_dir / "A.wav", {.frames = 1000});  // 4,000 bytes of audio
    wavbytes::writeWav(m_dir / "B.wav", {.frames = 1000});
    mpc::kitProgram({"A", "B", "A"}).writeFile(m_dir / "P.pgm");  // A counts once
    // P needs A and B once each, 8000 bytes: a memory of exactly 8000 passes, 7999 gives one line
    // for the program.
    EXPECT_TRUE(mpc::checkFolder(m_dir, {.memoryBytes = 8000}).empty());
    EXPECT_EQ(lines(mpc::checkFolder(m_dir, {.memoryBytes = 7999})),
              std::vector<std::string>{
                  "P.pgm: its samples need 8000 bytes of audio data, more than the memory (7999 bytes)"});
    EXPECT_EQ(lines(mpc::checkFolder(m_dir, {.memoryBytes = 3999})).size(), 3u);  // each WAV, and the program
}

TEST_F(PreCheck, ProgramFaultsUseTheBankSizeAndMidiTables)
{
    wavbytes::writeWav(m_dir / "A.wav");
    mpc::ProgramFile program;
    mpc::SampleSlot slot;
    slot.name = "gone";
    // Pad index 52, layer index 3 reads as pad 53, layer 4; at bank size 16 that is bank D (52 /
    // 16 = 3) and pad 05 (52 % 16 = 4, counted from 1).
    program.setSlot(52, 3, slot);
    std::array<uint8_t, mpc::ProgramFile::kFileSize> bytes = program.bytes();
    // Note 10's note -> pad entry set to index 90, reported 1-based as pad 91.
    bytes[0x2958 + 10] = 90;
    mpc::ProgramFile::fromBytes(bytes, "P").writeFile(m_dir / "P.pgm");
    EXPECT_EQ(lines(mpc::checkFolder(m_dir, {.bankSize = 16})),
              (std::vector<std::string>{"P.pgm: MIDI note 10 points at pad 91, beyond the 64 pads",
                                        "P.pgm: pad D05 (53) layer 4: gone.wav is not beside the program"}));
    // Under the default options the same slot is labelled 53 with no bank letter; the MIDI line
    // still comes first, so [1] is the slot line.
    EXPECT_EQ(lines(mpc::checkFolder(m_dir))[1], "P.pgm: pad 53 (53) layer 4: gone.wav is not beside the program");
}

// Returns a copy with the 4 bytes at `at` replaced by value as put32 writes it; the string is
// taken by value, so the caller's is untouched.
std::string with32(std::string bytes, std::size_t at, uint32_t value)
{
    std::string field;
    wavbytes::put32(field, value);
    return bytes.replace(at, 4, field);
}

std::string with16(std::string bytes, std::size_t at, uint16_t value)
{
    std::string field;
    wavbytes::put16(field, value);
    return bytes.replace(at, 2, field);
}

// A plain WAV whose "fmt " chunk is followed by `chunk` (id, size, content as given).
std::string withChunkAfterFormat(const std::string& chunk, bool atEnd = false)
{
    // At 36 the chunk sits between fmt and data; appended, it follows data. The RIFF size is reset
    // either way, so only the chunk itself can be wrong.
    std::string bytes = wavbytes::wav({.frames = 4});
    if (atEnd)
        bytes += chunk;
    else
        bytes.insert(36, chunk);
    return with32(bytes, 4, uint32_t(bytes.size() - 8));
}

// The size is given apart from the content so the two can disagree, as with an odd size and no pad
// byte.
std::string chunk(const std::string& id, uint32_t size, const std::string& content)
{
    std::string bytes = id;
    wavbytes::put32(bytes, size);
    return bytes + content;
}

// Headers that lie about the file are refused, the lie named; every one of them
// passed the old reader, which took the header's word.
TEST_F(PreCheck, RefusesLyingWavHeaders)
{
    const std::string good = wavbytes::wav({.frames = 4});  // stereo, 16 bytes of data at 44
    // The 12-byte RIFF header, then the data chunk (from 36: 8-byte header and 16 bytes), then the
    // fmt chunk (bytes 12 to 35).
    std::string dataFirst = good.substr(0, 12) + good.substr(36) + good.substr(12, 24);
    // Offsets in good: RIFF size 4, channels 22, block align 32, data size 40. Cutting 6 bytes
    // leaves 10 of the 16 data bytes; block align must be 2 channels x 2 bytes = 4; a chunk of odd
    // size needs one pad byte after it; an unprintable id is shown escaped.
    const struct {
        const char* what;
        std::string bytes;
        std::string fault;
    } cases[] = {
        {"data longer than the file", with32(good, 40, 1000),
         "its header lies: its \"data\" chunk claims 1000 bytes, but the file ends after 16"},
        {"file cut short", good.substr(0, good.size() - 6),
         "its header lies: its \"data\" chunk claims 16 bytes, but the file ends after 10"},
        {"0 channels", with16(good, 22, 0), "its header lies: 0 channels"},
        {"block align 0", with16(good, 32, 0), "its header lies: block align 0, not channels x bytes per sample (4)"},
        {"block align not channels x bytes", with16(good, 32, 6),
         "its header lies: block align 6, not channels x bytes per sample (4)"},
        {"RIFF size 0xFFFFFFFF", with32(good, 4, 0xFFFFFFFF),
         "its header lies: RIFF size 0xFFFFFFFF (a writer that never finished)"},
        {"data size 0xFFFFFFFF", with32(good, 40, 0xFFFFFFFF),
         "its header lies: \"data\" size 0xFFFFFFFF (a writer that never finished)"},
        {"data before fmt", dataFirst, "its header lies: its \"data\" chunk comes before its \"fmt \" chunk"},
        {"odd chunk without its pad byte", withChunkAfterFormat(chunk("LIST", 3, "abc")),
         "its header lies: its chunk \"LIST\" of odd size 3 has no pad byte after it"},
        {"odd chunk at the end without its pad byte", withChunkAfterFormat(chunk("note", 3, "abc"), true),
         "its header lies: its chunk \"note\" of odd size 3 has no pad byte after it"},
        {"odd chunk with its pad byte", withChunkAfterFormat(chunk("LIST", 3, std::string("abc\0", 4))),
         "extra chunks: \"LIST\""},
        {"unprintable chunk id", withChunkAfterFormat(chunk(std::string("a\0\x01\\", 4), 2, "xx")),
         "extra chunks: \"a\\x00\\x01\\x5C\""},
    };
    for (const auto& c : cases) {
        wavbytes::write(m_dir / "t.wav", c.bytes);
        // Each bad file yields exactly one line, its lie; good yields none.
        EXPECT_EQ(mpc::wavFaults(mpc::readWavInfo(m_dir / "t.wav")), std::vector<std::string>{c.fault}) << c.what;
    }
    wavbytes::write(m_dir / "t.wav", good);
    EXPECT_TRUE(mpc::wavFaults(mpc::readWavInfo(m_dir / "t.wav")).empty());
}

// What makes the sampler play a used pad silent or never: the old check saw
// none of it (a kit of ours had mixer level 0 on every pad and passed).
TEST_F(PreCheck, FindsPadsAndSlotsThatCannotSound)
{
    wavbytes::writeWav(m_dir / "A.wav");
    mpc::ProgramFile program = mpc::kitProgram({"A", "A", "A", "A"});
    std::array<uint8_t, mpc::ProgramFile::kFileSize> bytes = program.bytes();
    // pad(p) is where pad p's block starts; in the first slot 0x11 is level and 0x12 and 0x13 the
    // velocity low and high, and 0x8F in the block is the pad's mixer level.
    const auto pad = [](int p) { return std::size_t(0x18 + p * 0xA4); };
    bytes[pad(0) + 0x8F] = 0;         // pad 1: mixer level 0
    bytes[pad(1) + 0x11] = 0;         // pad 2 layer 1: level 0
    bytes[pad(2) + 0x11] = 120;       // pad 3 layer 1: level 120
    bytes[pad(3) + 0x12] = 90;        // pad 4 layer 1: velocity 90-20
    bytes[pad(3) + 0x13] = 20;
    bytes[pad(10) + 0x8F] = 0;        // an unused pad's level does not matter
    // Pad 11 plays nothing, so neither its mixer level nor its layer-2 level (0x18 + 0x11) draws a
    // line.
    bytes[pad(10) + 0x18 + 0x11] = 0; // nor an unused slot's
    mpc::ProgramFile::fromBytes(bytes, "P").writeFile(m_dir / "P.pgm");
    EXPECT_EQ(lines(mpc::checkFolder(m_dir)),
              (std::vector<std::string>{
                  "P.pgm: pad A01 (1): mixer level 0 (the pad plays silent)",
                  "P.pgm: pad A02 (2) layer 1: level 0 (the slot plays silent)",
                  "P.pgm: pad A03 (3) layer 1: level 120, above 100",
                  "P.pgm: pad A04 (4) layer 1: velocity range 90-20 is empty (low above high: the slot never plays)"}));
}

TEST_F(PreCheck, NamesThatDifferOnlyInLetterCaseAreAFault)
{
#ifdef _WIN32
    GTEST_SKIP() << "a Windows folder cannot hold two names that differ only in letter case";
#endif
    wavbytes::writeWav(m_dir / "KI00001.wav");
    wavbytes::writeWav(m_dir / "ki00001.WAV");
    wavbytes::writeWav(m_dir / "KI00002.wav");
    // Each of the pair gets its own line naming the other; KI00002.wav has no twin and gets none.
    EXPECT_EQ(lines(mpc::checkFolder(m_dir)),
              (std::vector<std::string>{
                  "KI00001.wav: differs from ki00001.WAV only in letter case (a card cannot hold both)",
                  "ki00001.WAV: differs from KI00001.wav only in letter case (a card cannot hold both)"}));
}

// Each program fits on its own; "load all" needs their samples together, each
// file once.
TEST_F(PreCheck, WeighsAllProgramsTogether)
{
    wavbytes::writeWav(m_dir / "A.wav", {.frames = 1000});  // 4,000 bytes of audio
    wavbytes::writeWav(m_dir / "B.wav", {.frames = 1000});
    wavbytes::writeWav(m_dir / "C.wav", {.frames = 500});
    mpc::kitProgram({"A"}).writeFile(m_dir / "P1.pgm");
    mpc::kitProgram({"A", "B"}).writeFile(m_dir / "P2.pgm");
    mpc::kitProgram({"C"}).writeFile(m_dir / "P3.pgm");
    mpc::FolderTotals totals;
    // No program needs more than 8000 (P2 needs A + B), so no line, though the folder needs 4000 +
    // 4000 + 2000 = 10000 with A counted once; the totals report that sum without judging it.
    EXPECT_TRUE(mpc::checkFolder(m_dir, {.memoryBytes = 8000}, &totals).empty());
    EXPECT_EQ(totals.programs, 3);
    EXPECT_EQ(totals.audioBytes, 10000u);
}

TEST_F(PreCheck, AFolderThatCannotBeListedIsAnError)
{
    // A folder that does not exist throws rather than giving an empty report.
    EXPECT_THROW(mpc::checkFolder(m_dir / "none"), mpc::MpcError);
}

}  // namespace
