#pragma once

// How a kit's samples are spread over programs: one sample per pad, one program
// per four banks, a new program when the pads or the sampler's memory run out.

#include <cstdint>
#include <string>
#include <vector>

#include "sampler/programfile.h"

namespace mpc {

struct KitSample {
    std::string name;         // the sample's name in the programs (its file is NAME.wav)
    uint64_t audioBytes = 0;  // frames x channels x 2
};

struct KitProgramPlan {
    std::string name;              // the program's name (its file is NAME.pgm)
    std::vector<int> samples;      // indexes into the input; the i-th plays on pad i
    uint64_t audioBytes = 0;
};

struct KitPlan {
    std::vector<KitProgramPlan> programs;
    std::vector<int> tooLarge;  // samples whose audio alone exceeds the memory: left out
};

// Fills programs in input order. `baseName` is cut so that the numbered names
// ("Beat01", "Beat02", ...) stay within 16 characters.
KitPlan planKit(const std::vector<KitSample>& samples, int bankSize, uint64_t memoryBytes,
                const std::string& baseName);

struct KitProgramOptions {
    NoteLayout notes = NoteLayout::Drums;
    // The user's own program (kit --template): its pad settings (envelope,
    // filters, mixer, mute groups) and trailing settings are kept. None: a blank
    // program as the sampler makes one.
    const ProgramFile* pattern = nullptr;
    // Mute groups by pad (0 leaves the pad's own group); open and closed hi-hats
    // share one so that a closed hat chokes an open one.
    std::vector<int> muteGroups;
};

// A program that plays `names` on pads 1, 2, ...: one sample per pad on layer 1,
// level 70, velocity 0-127, one shot; every other slot empty; both MIDI tables
// from `options.notes`.
ProgramFile kitProgram(const std::vector<std::string>& names, const KitProgramOptions& options = {});

constexpr int kKitLevel = 70;

}  // namespace mpc
