/*
 * Checks the kit planner's split of samples into programs by bank size and memory, and the kit
 * program it builds with one sample per pad. Both are tested only through the plans and programs
 * they return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpcprogram/kitplan.h"
#include "mpcprogram/mpcerror.h"

namespace {

// Reduces a plan to each program's sample count, so a whole split can be checked in one
// expectation.
std::vector<std::size_t> programSizes(const mpc::KitPlan& plan)
{
    std::vector<std::size_t> sizes;
    for (const auto& program : plan.programs)
        sizes.push_back(program.samples.size());
    return sizes;
}

TEST(KitPlan, OneProgramPerFourBanksAndANewOneWhenMemoryRunsOut)
{
    const std::vector<mpc::KitSample> hundred(100, {"S", 10});
    // A program takes four banks: 4 × 12 = 48 pads gives 48, 48, 4 for 100 samples, and 4 × 16 =
    // 64 gives 64, 36.
    EXPECT_EQ(programSizes(mpc::planKit(hundred, 12, 1 << 20, "Kit")), (std::vector<std::size_t>{48, 48, 4}));
    EXPECT_EQ(programSizes(mpc::planKit(hundred, 16, 1 << 20, "Kit")), (std::vector<std::size_t>{64, 36}));
    // Here memory splits first: 250 bytes holds 25 ten-byte samples, below the 48-pad limit.
    EXPECT_EQ(programSizes(mpc::planKit(hundred, 12, 250, "Kit")), (std::vector<std::size_t>{25, 25, 25, 25}));

    // Huge (101 bytes) is over the 100-byte memory alone, so only its index, 1, goes to tooLarge.
    // A (10) plus B (95) would be 105, so B opens a second program, and C (5) fills that to
    // exactly 100.
    const mpc::KitPlan plan = mpc::planKit({{"A", 10}, {"Huge", 101}, {"B", 95}, {"C", 5}}, 12, 100, "Kit");
    EXPECT_EQ(plan.tooLarge, std::vector<int>{1});
    ASSERT_EQ(plan.programs.size(), 2u);
    EXPECT_EQ(plan.programs[0].samples, std::vector<int>{0});
    EXPECT_EQ(plan.programs[1].samples, (std::vector<int>{2, 3}));
    EXPECT_EQ(plan.programs[1].audioBytes, 100u);
    EXPECT_EQ(plan.programs[0].name, "Kit01");
    EXPECT_EQ(plan.programs[1].name, "Kit02");

    // The base name is cut so that it and the two-digit number make 16 characters: 14 + 2.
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
    // Only layer 0 of each named pad is filled; further layers and pads stay empty.
    EXPECT_TRUE(program.slot(0, 1).name.empty());
    EXPECT_TRUE(program.slot(2, 0).name.empty());
    EXPECT_TRUE(program.midiTableFaults().empty());
    EXPECT_EQ(program.padNote(1), 36);
    // 65 names are one more than the 64 pads.
    EXPECT_THROW(mpc::kitProgram(std::vector<std::string>(65, "X")), mpc::MpcError);
}

}  // namespace
