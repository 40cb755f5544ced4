/*
 * Tests ProgramFile, a program held as its 10756 raw bytes, and the sample-name helpers. A new
 * ProgramFile must equal blankprogram.h's blank program byte for byte; fromBytes and readFile
 * refuse other files with a message naming the file; slot, setSlot, setSampleName and the
 * MIDI-table calls work on fields at fixed offsets while other bytes pass through unchanged.
 * Inputs are made by patching blankBytes at the offsets below: 64 pad blocks of 0xA4 bytes from
 * 0x18, then a 64-entry pad -> note table and a 128-entry note -> pad table.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "sampler/mpcerror.h"
#include "sampler/programfile.h"
#include "sampler/samplenames.h"
#include "blankprogram.h"
#include "testdir.h"
#include "wavbytes.h"

namespace fs = std::filesystem;
using mpc::ProgramFile;

namespace {

constexpr std::size_t kFirstSlot = 0x18;
constexpr std::size_t kPadSize = 0xA4;
constexpr std::size_t kPadNotes = 0x2918;
constexpr std::size_t kNotePads = 0x2958;

// A default-constructed program's bytes as a vector that tests can patch.
std::vector<uint8_t> blankBytes()
{
    const ProgramFile program;
    return {program.bytes().begin(), program.bytes().end()};
}

// The MpcError text fromBytes gives for these bytes under the name BEAT.pgm, or "accepted", so
// each case compares as one string.
std::string refusal(const std::vector<uint8_t>& bytes)
{
    try {
        ProgramFile::fromBytes(bytes, "BEAT.pgm");
    } catch (const mpc::MpcError& e) {
        return e.what();
    }
    return "accepted";
}

}  // namespace

namespace {

TEST(ProgramFile, NewProgramIsTheSamplersBlankProgramByteForByte)
{
    EXPECT_EQ(blankBytes().size(), 10756u);
    // The accessors below must then read mixer level 100, mute group 0, empty names and slot level
    // 70 from those bytes.
    EXPECT_EQ(blankprogram::differences(blankBytes(), blankprogram::samplerBlankProgram()), std::vector<std::size_t>{});
    const ProgramFile program;
    for (int pad = 0; pad < 64; ++pad) {
        EXPECT_EQ(program.mixerLevel(pad), 100);
        EXPECT_EQ(program.muteGroup(pad), 0);
        for (int layer = 0; layer < 4; ++layer) {
            EXPECT_TRUE(program.slot(pad, layer).name.empty());
            EXPECT_EQ(program.slot(pad, layer).level, 70);
        }
    }
    EXPECT_TRUE(program.midiTableFaults().empty());
}

// Each layout: the pad -> note table, and note -> pad its exact inverse with
// "no pad" everywhere else.
TEST(ProgramFile, EachLayoutsMidiTablesAgree)
{
    const struct {
        mpc::NoteLayout layout;
        std::vector<int> firstNotes;  // pads 1, 2, 3, 48, 49, 64
    } layouts[] = {
        {mpc::NoteLayout::Drums, {37, 36, 42, 50, 83, 98}},
        {mpc::NoteLayout::Chromatic, {35, 36, 37, 82, 83, 98}},
    };
    // Drums puts pads 1 to 48 on the drum note list (37, 36, 42 ... 50), Chromatic on 35 upward
    // (pad 48 is 35 + 47 = 82); both put pads 49 to 64 on notes 83 to 98.
    for (const auto& l : layouts) {
        ProgramFile program;
        program.setMidiMap(l.layout);
        std::vector<int> notes;
        for (int pad : {0, 1, 2, 47, 48, 63})
            notes.push_back(program.padNote(pad));
        EXPECT_EQ(notes, l.firstNotes);
        std::set<int> played;
        for (int pad = 0; pad < 64; ++pad) {
            EXPECT_EQ(program.padNote(pad), ProgramFile::layoutNote(l.layout, pad));
            // Each pad's note leads back to that pad, and 64 distinct notes mean no two pads share
            // one.
            EXPECT_EQ(program.notePad(program.padNote(pad)), pad);
            played.insert(program.padNote(pad));
        }
        EXPECT_EQ(played.size(), 64u) << "two pads on one note";
        for (int note = 0; note < 128; ++note) {
            if (played.count(note) == 0) {
                EXPECT_EQ(program.notePad(note), ProgramFile::kNoPad) << note;
            }
        }
        EXPECT_TRUE(program.midiTableFaults().empty());
    }
}

// A program that fills unused note -> pad entries with 48 instead of 64: no
// fault, and those notes play no pad; note 83 still plays pad 49 (index 48).
TEST(ProgramFile, UnusedNoteEntriesOf48ReadAsNoPad)
{
    std::vector<uint8_t> bytes = blankBytes();
    // Only entries holding 64, the blank's filler, change; note 83's entry already holds 48 as a
    // real pad, so the same value must read as no pad at note 0 and as pad index 48 at note 83.
    for (std::size_t note = 0; note < 128; ++note) {
        if (bytes[kNotePads + note] == 64)
            bytes[kNotePads + note] = 48;
    }
    const ProgramFile program = ProgramFile::fromBytes(bytes, "x.pgm");
    EXPECT_TRUE(program.midiTableFaults().empty());
    EXPECT_EQ(program.notePad(0), ProgramFile::kNoPad);
    EXPECT_EQ(program.notePad(83), 48);
}

// Every byte the class does not interpret is kept: a program whose pad settings,
// slot gaps and trailing settings are all set reads and writes back unchanged.
TEST_F(TempDir, ReadAndWriteGiveTheSameBytes)
{
    std::vector<uint8_t> bytes = blankBytes();
    // Every byte of the pad blocks, slots included, and everything from 0x29D8 to the end gets a
    // varied value; the header and both MIDI tables stay blank so fromBytes still takes the bytes.
    for (std::size_t i = 0x18; i < kPadNotes; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    for (std::size_t i = 0x29D8; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13);
    const ProgramFile program = ProgramFile::fromBytes(bytes, "x.pgm");
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), program.bytes().begin()));

    const fs::path path = m_dir / "x.pgm";
    program.writeFile(path);
    EXPECT_EQ(fs::file_size(path), 10756u);
    const ProgramFile again = ProgramFile::readFile(path);
    EXPECT_EQ(again.bytes(), program.bytes());

    // Changing one slot touches that slot's fields and nothing else.
    ProgramFile changed = again;
    // Pad 6, layer 3 (indexes 5 and 2); at is that slot's first byte, and only its 16 name bytes
    // may change.
    changed.setSampleName(5, 2, "KI00042");
    EXPECT_EQ(changed.slot(5, 2).name, "KI00042");
    const std::size_t at = kFirstSlot + 5 * kPadSize + 2 * 0x18;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i < at || i >= at + 16) {
            EXPECT_EQ(changed.bytes()[i], bytes[i]) << "offset " << i;
        }
    }
}

TEST(ProgramFile, SlotFieldsFromHandMadeBytes)
{
    std::vector<uint8_t> bytes = blankBytes();
    // pad 1 layer 1: a 16-character name with no 0x00 at all, level 70, 10-120,
    // tuning -3600 cents, note on
    const std::string sixteen = "ABCDEFGHIJKLMNOP";
    std::copy(sixteen.begin(), sixteen.end(), bytes.begin() + kFirstSlot);
    bytes[kFirstSlot + 0x10] = 'Z';  // the byte after the name is not part of it
    bytes[kFirstSlot + 0x11] = 70;
    bytes[kFirstSlot + 0x12] = 10;
    bytes[kFirstSlot + 0x13] = 120;
    // Tuning is read little-endian: 0xF1F0 = 61936, and as a signed 16-bit value 61936 - 65536 =
    // -3600. Byte 0x16 holds the play mode.
    bytes[kFirstSlot + 0x14] = 0xF0;
    bytes[kFirstSlot + 0x15] = 0xF1;
    bytes[kFirstSlot + 0x16] = 1;
    // pad 64 layer 4: a short name
    const std::size_t last = kFirstSlot + 63 * kPadSize + 3 * 0x18;
    bytes[last] = 'S';
    bytes[last + 1] = 'N';
    const ProgramFile program = ProgramFile::fromBytes(bytes, "x.pgm");
    const mpc::SampleSlot slot = program.slot(0, 0);
    EXPECT_EQ(slot.name, sixteen);
    EXPECT_EQ(slot.level, 70);
    EXPECT_EQ(slot.velocityLow, 10);
    EXPECT_EQ(slot.velocityHigh, 120);
    EXPECT_EQ(slot.tuning, -3600);
    EXPECT_EQ(slot.playMode, 1);
    EXPECT_EQ(program.slot(63, 3).name, "SN");
    EXPECT_TRUE(program.slot(0, 1).name.empty());

    // Written back through setSlot, the same bytes.
    ProgramFile copy;
    // setSlot writes the 16-character name back with no terminator and the tuning as the same two
    // bytes.
    copy.setSlot(0, 0, slot);
    EXPECT_TRUE(std::equal(copy.bytes().begin() + kFirstSlot, copy.bytes().begin() + kFirstSlot + 0x10,
                           bytes.begin() + kFirstSlot));
    EXPECT_EQ(copy.bytes()[kFirstSlot + 0x14], 0xF0);
    EXPECT_EQ(copy.bytes()[kFirstSlot + 0x15], 0xF1);

    mpc::SampleSlot tooLong;
    tooLong.name = "ABCDEFGHIJKLMNOPQ";
    EXPECT_THROW(copy.setSlot(1, 0, tooLong), mpc::MpcError);
    // The unary + turns each captureless lambda into a function pointer so the braced list has one
    // element type; each change goes one step past a limit: level 101, velocity 128, tuning -3601,
    // play mode 2.
    for (auto change : {+[](mpc::SampleSlot& s) { s.level = 101; }, +[](mpc::SampleSlot& s) { s.velocityHigh = 128; },
                        +[](mpc::SampleSlot& s) { s.tuning = -3601; }, +[](mpc::SampleSlot& s) { s.playMode = 2; }}) {
        mpc::SampleSlot outOfRange = slot;
        change(outOfRange);
        EXPECT_THROW(copy.setSlot(1, 0, outOfRange), mpc::MpcError);
    }
    // The refused calls left pad 2's first slot empty; pad index 64 is one past the last pad.
    EXPECT_TRUE(copy.slot(1, 0).name.empty());
    EXPECT_THROW(copy.slot(64, 0), mpc::MpcError);
}

TEST(ProgramFile, RefusesWhatIsNotAProgramNamingTheFile)
{
    std::vector<uint8_t> wrongText = blankBytes();
    wrongText[4] = 'X';
    std::vector<uint8_t> wrongSize = blankBytes();
    wrongSize[2] = 1;
    std::vector<uint8_t> otherSampler = blankBytes();
    otherSampler[0] = 0x07;
    otherSampler[1] = 0x04;
    // 0x3000 bytes starting 07 00: like the 07 04 case, the start decides the message before the
    // size is looked at. The 100-byte cut still starts 04, so its size is reported before its
    // broken header text.
    std::vector<uint8_t> otherSamplerShort(0x3000, 0);
    otherSamplerShort[0] = 0x07;
    std::vector<uint8_t> longer = blankBytes();
    longer.push_back(0);

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"short file", std::vector<uint8_t>(wrongText.begin(), wrongText.begin() + 100),
         "BEAT.pgm: not an MPC program: 100 bytes, a program has 10756"},
        {"empty file", {}, "BEAT.pgm: not an MPC program: 0 bytes, a program has 10756"},
        {"longer file", longer, "BEAT.pgm: not an MPC program: 10757 bytes, a program has 10756"},
        {"wrong header text", wrongText, "BEAT.pgm: not an MPC program: its header is not \"MPC1000 PGM 1.00\""},
        {"wrong size field", wrongSize, "BEAT.pgm: not an MPC program: its header is not \"MPC1000 PGM 1.00\""},
        {"07 04", otherSampler,
         "BEAT.pgm: another sampler's program (it begins with 07 04), not an MPC500/MPC1000 program"},
        {"07 00", otherSamplerShort,
         "BEAT.pgm: another sampler's program (it begins with 07 00), not an MPC500/MPC1000 program"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.bytes), c.message) << c.what;
}

TEST_F(TempDir, ReadFileNamesTheFile)
{
    // The catch checks the text, then rethrows so EXPECT_THROW still sees MpcError; readFile
    // prefixes the full path, not just the file name.
    EXPECT_THROW(
        {
            try {
                ProgramFile::readFile(m_dir / "none.pgm");
            } catch (const mpc::MpcError& e) {
                EXPECT_EQ(std::string(e.what()), (m_dir / "none.pgm").string() + ": cannot be opened");
                throw;
            }
        },
        mpc::MpcError);
    // 20000 bytes, a wrong size, yet the 07 04 start decides the message.
    std::string other(20000, '\0');
    other[0] = 0x07;
    other[1] = 0x04;
    wavbytes::write(m_dir / "AKAI.PGM", other);
    try {
        ProgramFile::readFile(m_dir / "AKAI.PGM");
        FAIL() << "accepted";
    } catch (const mpc::MpcError& e) {
        EXPECT_EQ(std::string(e.what()), (m_dir / "AKAI.PGM").string() +
                                             ": another sampler's program (it begins with 07 04), not an "
                                             "MPC500/MPC1000 program");
    }
}

TEST(ProgramFile, MidiTableFaults)
{
    std::vector<uint8_t> outside = blankBytes();
    outside[kNotePads + 20] = 70;  // note 20 points beyond the pads
    std::vector<uint8_t> disagree = blankBytes();
    disagree[kPadNotes + 0] = 36;  // pad 1 plays note 36, which belongs to pad 2 (pad 1's own is 37)
    std::vector<uint8_t> highNote = blankBytes();
    highNote[kPadNotes + 63] = 200;
    // Pad 64 gets note 200, and note 98's entry, which pointed at pad 64, is set to no pad, so the
    // one line left is the note out of range.
    highNote[kNotePads + 98] = 64;

    EXPECT_EQ(ProgramFile::fromBytes(outside, "x").midiTableFaults(),
              std::vector<std::string>{"MIDI note 20 points at pad 71, beyond the 64 pads"});
    // A pad pointed at another pad's note is reported from both tables: pad 1's new note 36, and
    // its own note 37, whose entry still names pad 1.
    EXPECT_EQ(ProgramFile::fromBytes(disagree, "x").midiTableFaults(),
              (std::vector<std::string>{"pad 1 plays MIDI note 36, but that note points at pad 2",
                                        "MIDI note 37 points at pad 1, which plays note 36"}));
    EXPECT_EQ(ProgramFile::fromBytes(highNote, "x").midiTableFaults(),
              std::vector<std::string>{"pad 64 plays MIDI note 200, beyond 127"});
}

TEST(SampleNames, Faults)
{
    // Lines come in a fixed order, length, dot, then characters; each bad character is listed once
    // in the order first seen, so "a*b?c*" gives "*?".
    const struct {
        const char* name;
        std::vector<std::string> faults;
    } cases[] = {
        {"KI00042", {}},
        {"Aa 0!#$%&'()-@_{", {}},
        {"ABCDEFGHIJKLMNOP", {}},
        {"ABCDEFGHIJKLMNOPQ", {"name longer than 16 characters (17)"}},
        {"Loop.1", {"a dot in the name"}},
        {"a*b?c*", {"characters the sampler does not take: \"*?\""}},
        {"", {"an empty name"}},
        {"much.too*long-sample-name",
         {"name longer than 16 characters (25)", "a dot in the name", "characters the sampler does not take: \"*\""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mpc::nameFaults(c.name), c.faults) << c.name;
}

TEST(SampleNames, AcceptableNamesAreUniqueWithoutRegardToCase)
{
    // used holds lower-cased names, and each returned name joins it: "A VERY LONG SAMPLE" cut to
    // 16 clashes with the "a very long samp" returned just before, so it becomes 14 characters
    // plus "-2"; "hit_1" clashes with "Hit_1" the same way. Cutting "a very long sample name.x" at
    // 16 drops its dot.
    std::set<std::string> used{"ki00042"};
    EXPECT_EQ(mpc::acceptableName("KI00042", used), "KI00042-2");
    EXPECT_EQ(mpc::acceptableName("a very long sample name.x", used), "a very long samp");
    EXPECT_EQ(mpc::acceptableName("A VERY LONG SAMPLE", used), "A VERY LONG SA-2");
    EXPECT_EQ(mpc::acceptableName("Hit*1", used), "Hit_1");
    EXPECT_EQ(mpc::acceptableName("hit_1", used), "hit_1-2");
    EXPECT_EQ(mpc::acceptableName("Caf\xC3\xA9 \xC3\xA9", used), "Caf_ _");  // one '_' per character, not per byte
    for (const char* name : {"KI00042-2", "A VERY LONG SA-2", "hit_1-2"})
        EXPECT_TRUE(mpc::nameFaults(name).empty()) << name;
}

TEST(SampleNames, PadLabelsAndMemorySizes)
{
    // At bank size 12, pads 1 to 48 get a letter A to D and a number within the bank, and pads
    // from 49 only their number; at 16 all 64 get letters.
    const struct {
        int pad;
        int bank;
        const char* name;
    } pads[] = {{0, 12, "A01 (1)"},  {11, 12, "A12 (12)"}, {12, 12, "B01 (13)"}, {47, 12, "D12 (48)"},
                {48, 12, "49 (49)"}, {63, 12, "64 (64)"},  {15, 16, "A16 (16)"}, {63, 16, "D16 (64)"}};
    for (const auto& p : pads)
        EXPECT_EQ(mpc::padName(p.pad, p.bank), p.name);

    // k multiplies by 1024 and M by 1 << 20; bare digits are bytes. Empty, unit-only, signed,
    // zero, trailing-B, leading-letter and too-large text all read as 0.
    EXPECT_EQ(mpc::parseMemorySize("16M"), 16ULL << 20);
    EXPECT_EQ(mpc::parseMemorySize("128M"), 128ULL << 20);
    EXPECT_EQ(mpc::parseMemorySize("512k"), 512ULL << 10);
    EXPECT_EQ(mpc::parseMemorySize("1000"), 1000ULL);
    for (const char* bad : {"", "M", "16MB", "-5", "0", "x16M", "99999999999999999999G"})
        EXPECT_EQ(mpc::parseMemorySize(bad), 0ULL) << bad;
}

}  // namespace
