/*
 * Checks how samples are split into kit programs and what each kit program holds. planKit takes
 * samples with their audio sizes, a bank size, a memory size and a base name, and returns numbered
 * programs of sample indexes plus the indexes that fit nowhere. kitProgram turns sample names into
 * a ProgramFile with one sample on layer 1 of each pad. The byte checks compare kit programs with
 * blankprogram.h's blank program or with a template built here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sampler/kitplan.h"
#include "sampler/mpcerror.h"
#include "blankprogram.h"

namespace {

// Sample counts per planned program, so a whole plan compares as one vector.
std::vector<std::size_t> programSizes(const mpc::KitPlan& plan)
{
    std::vector<std::size_t> sizes;
    for (const auto& program : plan.programs)
        sizes.push_back(program.samples.size());
    return sizes;
}

TEST(KitPlan, OneProgramPerFourBanksAndANewOneWhenMemoryRunsOut)
{
    // A program takes at most four banks: 48 pads at bank size 12, 64 at 16, so 100 samples split
    // 48+48+4 or 64+36; with 250 bytes only 25 ten-byte samples fit, so memory splits first.
    const std::vector<mpc::KitSample> hundred(100, {"S", 10});
    EXPECT_EQ(programSizes(mpc::planKit(hundred, 12, 1 << 20, "Kit")), (std::vector<std::size_t>{48, 48, 4}));
    EXPECT_EQ(programSizes(mpc::planKit(hundred, 16, 1 << 20, "Kit")), (std::vector<std::size_t>{64, 36}));
    EXPECT_EQ(programSizes(mpc::planKit(hundred, 12, 250, "Kit")), (std::vector<std::size_t>{25, 25, 25, 25}));

    // With 100 bytes: A (10) opens program 1, Huge (101) fits nowhere and is set aside by index, B
    // (95) would make 105 so opens program 2, and C (5) brings that to exactly 100, which still
    // fits.
    const mpc::KitPlan plan = mpc::planKit({{"A", 10}, {"Huge", 101}, {"B", 95}, {"C", 5}}, 12, 100, "Kit");
    EXPECT_EQ(plan.tooLarge, std::vector<int>{1});
    ASSERT_EQ(plan.programs.size(), 2u);
    EXPECT_EQ(plan.programs[0].samples, std::vector<int>{0});
    EXPECT_EQ(plan.programs[1].samples, (std::vector<int>{2, 3}));
    EXPECT_EQ(plan.programs[1].audioBytes, 100u);
    EXPECT_EQ(plan.programs[0].name, "Kit01");
    EXPECT_EQ(plan.programs[1].name, "Kit02");

    // The base name is cut to 14 characters so the two-digit number keeps it at 16; an empty
    // sample list throws.
    EXPECT_EQ(mpc::planKit({{"A", 1}}, 12, 100, "A much longer kit name").programs[0].name, "A much longer 01");
    EXPECT_THROW(mpc::planKit({}, 10, 100, "Kit"), mpc::MpcError);
}

TEST(KitPlan, KitProgramPlaysOneSamplePerPad)
{
    const mpc::ProgramFile program = mpc::kitProgram({"KI00001", "SN00002"});
    EXPECT_EQ(program.slot(0, 0).name, "KI00001");
    EXPECT_EQ(program.slot(1, 0).name, "SN00002");
    EXPECT_EQ(program.slot(0, 0).level, 70);
    EXPECT_EQ(program.slot(1, 0).velocityLow, 0);
    EXPECT_EQ(program.slot(1, 0).velocityHigh, 127);
    EXPECT_TRUE(program.slot(0, 1).name.empty());
    EXPECT_TRUE(program.slot(2, 0).name.empty());
    EXPECT_TRUE(program.midiTableFaults().empty());
    // Pad 2 (index 1) gets 36, the drum layout's second note; 65 names cannot fit 64 pads and
    // throw.
    EXPECT_EQ(program.padNote(1), 36);
    EXPECT_THROW(mpc::kitProgram(std::vector<std::string>(65, "X")), mpc::MpcError);
}

// A user's template whose every pad setting differs from the blank one.
mpc::ProgramFile templateProgram()
{
    // Bytes below 0x18 stay blank so the header still reads as a program; everything outside the
    // slots and MIDI tables gets a value from 1 to 7, so any copied setting shows in the test
    // below.
    mpc::ProgramFile program;
    std::vector<uint8_t> bytes(program.bytes().begin(), program.bytes().end());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i >= 0x18 && !blankprogram::inSlotsOrTables(i))
            bytes[i] = uint8_t(i % 7 + 1);
    }
    for (int pad = 0; pad < 64; ++pad)
        bytes[0x18 + std::size_t(pad) * 0xA4 + 0x63] = uint8_t(pad % 32 + 1);  // a mute group
    // Only the first three name bytes of each of pad 6's four slots change; the kit test expects
    // those names empty.
    for (int layer = 0; layer < 4; ++layer)  // the template's own sample, to be replaced
        std::copy_n("OLD", 3, bytes.begin() + 0x18 + 0xA4 * 5 + layer * 0x18);
    return mpc::ProgramFile::fromBytes(bytes, "Template.pgm");
}

// The programs a kit writes: every byte outside the slots and the MIDI tables is
// the sampler's blank program's or the template's; the slots hold the kit alone.
TEST(KitPlan, KitProgramsKeepBlankOrTemplateSettings)
{
    const mpc::ProgramFile pattern = templateProgram();
    const std::vector<uint8_t> blank = blankprogram::samplerBlankProgram();
    const std::vector<uint8_t> patternBytes(pattern.bytes().begin(), pattern.bytes().end());
    // settings refers to blank or patternBytes, which outlive the loop; the options hold the
    // layout, the template (nullptr for the blank program) and the mute groups.
    const struct {
        const char* what;
        mpc::KitProgramOptions options;
        const std::vector<uint8_t>& settings;
    } cases[] = {
        {"blank, drums", {}, blank},
        {"blank, chromatic", {mpc::NoteLayout::Chromatic, nullptr, {}}, blank},
        {"template, drums", {mpc::NoteLayout::Drums, &pattern, {}}, patternBytes},
    };
    for (const auto& c : cases) {
        const mpc::ProgramFile program = mpc::kitProgram({"KI00001", "SN00002"}, c.options);
        const std::vector<uint8_t> bytes(program.bytes().begin(), program.bytes().end());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (!blankprogram::inSlotsOrTables(i)) {
                ASSERT_EQ(bytes[i], c.settings[i]) << c.what << ": offset " << i;
            }
        }
        for (int pad = 0; pad < 64; ++pad) {
            EXPECT_EQ(program.padNote(pad), mpc::ProgramFile::layoutNote(c.options.notes, pad)) << c.what;
            for (int layer = 0; layer < 4; ++layer) {
                const mpc::SampleSlot slot = program.slot(pad, layer);
                // Only pads 1 and 2 on layer 1 carry names, so pad 6's OLD from the template must
                // be gone.
                const std::string name = layer == 0 && pad < 2 ? (pad == 0 ? "KI00001" : "SN00002") : "";
                EXPECT_EQ(slot.name, name) << c.what << ": pad " << pad << " layer " << layer;
                EXPECT_EQ(slot.level, 70);
                EXPECT_EQ(slot.velocityLow, 0);
                EXPECT_EQ(slot.velocityHigh, 127);
            }
        }
        EXPECT_TRUE(program.midiTableFaults().empty()) << c.what;
    }
}

TEST(KitPlan, MuteGroupsSetOnlyThePadsGiven)
{
    const mpc::ProgramFile pattern = templateProgram();
    const mpc::ProgramFile program = mpc::kitProgram({"CH00001", "OH00002", "KI00003"},
                                                     {mpc::NoteLayout::Drums, &pattern, {32, 32, 0}});
    // A nonzero group is written to its pad; 0 leaves pad 3 at the template's value, 3 (2 % 32 +
    // 1), and 33 is out of range.
    EXPECT_EQ(program.muteGroup(0), 32);
    EXPECT_EQ(program.muteGroup(1), 32);
    EXPECT_EQ(program.muteGroup(2), pattern.muteGroup(2));
    EXPECT_THROW(mpc::kitProgram({"A"}, {mpc::NoteLayout::Drums, nullptr, {33}}), mpc::MpcError);
}

}  // namespace
