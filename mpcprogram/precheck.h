#pragma once

// The pre-flight check of a folder before it goes onto the sampler's card:
// everything in it that the sampler would refuse or mangle.

#include <filesystem>
#include <string>
#include <vector>

namespace mpc {

constexpr unsigned long long kShippedMemory = 16ULL * 1024 * 1024;

struct CheckOptions {
    unsigned long long memoryBytes = kShippedMemory;
    int bankSize = 12;  // how pads are labelled in the fault lines
};

struct CheckFault {
    std::string file;  // the file's name within the folder
    std::string message;
    std::string line() const { return file + ": " + message; }
};

// Reads every WAV and program (.wav, .pgm in any letter case) of `folder`, one
// level, in name order, and lists one fault per line: for a WAV its name (length,
// characters, a dot) and its format (PCM, 16 bit, 44.1 kHz, channels, extra
// chunks); for a program a file that is not one, MIDI tables that disagree, each
// slot's name, a sample not beside it or there only in another letter case, and
// the audio data of its samples against the memory. A folder that cannot be
// listed raises MpcError.
std::vector<CheckFault> checkFolder(const std::filesystem::path& folder, const CheckOptions& options = {});

bool hasExtension(const std::filesystem::path& path, const char* lowerCaseExtension);

}  // namespace mpc
