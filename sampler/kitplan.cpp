/*
 * Spreads a kit's samples over programs and builds each program file. planKit keeps the input
 * order, sets aside samples larger than the memory, and starts a new program when the pads or the
 * memory of the current one run out. It then names the programs with a base name followed by a
 * zero-padded number. kitProgram starts from the pattern or a blank program, empties every slot,
 * applies the mute groups and places one sample per pad.
 */
#include "sampler/kitplan.h"

#include <algorithm>

#include "sampler/mpcerror.h"
#include "sampler/samplenames.h"

namespace mpc {

KitPlan planKit(const std::vector<KitSample>& samples, int bankSize, uint64_t memoryBytes,
                const std::string& baseName)
{
    if (bankSize != 12 && bankSize != 16)
        throw MpcError("a bank has 12 or 16 pads, not " + std::to_string(bankSize));
    // Four banks per program: 48 pads with 12-pad banks, 64 with 16.
    const std::size_t padsPerProgram = std::size_t(4 * bankSize);
    KitPlan plan;
    for (int i = 0; i < int(samples.size()); ++i) {
        const uint64_t bytes = samples[std::size_t(i)].audioBytes;
        if (bytes > memoryBytes) {
            plan.tooLarge.push_back(i);
            continue;
        }
        // A sample that does not fit opens a new program; earlier programs are never back-filled.
        // For example, with 10 MB used out of 16, an 8 MB sample starts the next program.
        if (plan.programs.empty() || plan.programs.back().samples.size() == padsPerProgram ||
            plan.programs.back().audioBytes + bytes > memoryBytes)
            plan.programs.emplace_back();
        plan.programs.back().samples.push_back(i);
        plan.programs.back().audioBytes += bytes;
    }
    // At least two digits are used, so three programs are numbered 01 to 03; 100 or more programs
    // use as many digits as the count has. The base is cut by that many characters.
    const std::size_t digits = plan.programs.size() < 100 ? 2 : std::to_string(plan.programs.size()).size();
    const std::string base = baseName.substr(0, kMaxNameLength - digits);
    for (std::size_t p = 0; p < plan.programs.size(); ++p) {
        std::string number = std::to_string(p + 1);
        number.insert(0, digits - number.size(), '0');
        plan.programs[p].name = base + number;
    }
    return plan;
}

ProgramFile kitProgram(const std::vector<std::string>& names, const KitProgramOptions& options)
{
    if (names.size() > std::size_t(ProgramFile::kPadCount))
        throw MpcError("a program holds 64 pads, not " + std::to_string(names.size()));
    ProgramFile program = options.pattern ? *options.pattern : ProgramFile();
    // Every slot is cleared, so none of the pattern's samples survive into the kit.
    for (int pad = 0; pad < ProgramFile::kPadCount; ++pad) {
        for (int layer = 0; layer < ProgramFile::kLayerCount; ++layer)
            program.clearSlot(pad, layer);
    }
    for (std::size_t pad = 0; pad < options.muteGroups.size() && pad < std::size_t(ProgramFile::kPadCount); ++pad) {
        // A zero leaves the group that the pattern or blank program already has; pads beyond the
        // list are left untouched.
        if (options.muteGroups[pad] != 0)
            program.setMuteGroup(int(pad), options.muteGroups[pad]);
    }
    for (std::size_t pad = 0; pad < names.size(); ++pad) {
        SampleSlot slot;
        slot.name = names[pad];
        slot.level = kKitLevel;
        slot.velocityLow = 0;
        slot.velocityHigh = 127;
        program.setSlot(int(pad), 0, slot);
    }
    program.setMidiMap(options.notes);
    return program;
}

}  // namespace mpc
