#pragma once

// The pre-flight check of a folder before it goes onto the sampler's card:
// everything in it that the sampler would refuse or mangle.

#include <filesystem>
#include <string>
#include <vector>

#include "sampler/mpc500.h"

namespace mpc {

struct CheckOptions {
    unsigned long long memoryBytes = kShippedMemory;
    int bankSize = kDefaultBankSize;  // how pads are labelled in the fault lines
};

struct CheckFault {
    std::string file;  // the file's name within the folder
    std::string message;
    std::string line() const { return file + ": " + message; }
};

// What "load all" on the sampler takes: the audio data of every program's
// samples, each file counted once.
struct FolderTotals {
    int programs = 0;
    unsigned long long audioBytes = 0;
};

// Reads every WAV and program (.wav, .pgm in any letter case) of `folder`, one
// level, in name order, and lists one fault per line: for a WAV its name (length,
// characters, a dot) and its format (PCM, 16 bit, 44.1 kHz, channels, extra
// chunks); for a program a file that is not one, MIDI tables that disagree, each
// slot's name, a sample not beside it or there only in another letter case, and
// the audio data of its samples against the memory. Besides: two names that
// differ only in letter case, a used pad whose mixer level is 0, a used slot of
// level 0 or above 100 or with its velocity low above high. `totals` gets what
// "load all" needs (no fault: a kit split by memory never loads all). A folder that cannot be listed raises
// MpcError. File names are UTF-8.
std::vector<CheckFault> checkFolder(const std::filesystem::path& folder, const CheckOptions& options = {},
                                    FolderTotals* totals = nullptr);

// The line saying whether "load all" fits `memoryBytes`; empty for a folder
// without programs.
std::string loadAllLine(const FolderTotals& totals, unsigned long long memoryBytes);

bool hasExtension(const std::filesystem::path& path, const char* lowerCaseExtension);

}  // namespace mpc
