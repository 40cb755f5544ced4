#pragma once

// What the sampler accepts as a sample or program name, and how it labels pads.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mpc {

constexpr std::size_t kMaxNameLength = 16;

// Letters, digits, space and ! # $ % & ' ( ) - @ _ { }
bool isAllowedNameCharacter(char c);

// Each thing the sampler would refuse in a name (without extension), worded for
// a fault line: longer than 16 characters, a dot, characters outside the set.
std::vector<std::string> nameFaults(std::string_view name);

// A name the sampler takes, made from `name` (UTF-8): characters outside the set
// become '_' (one per character, not per byte), dots too, and it is cut to 16 characters; when that is taken in `used`
// (compared without regard to letter case, as a memory card's file system does),
// its end gives way to "-2", "-3", ... The result is added to `used`.
std::string acceptableName(std::string_view name, std::set<std::string>& used);

// "A01".."D12" for pads 1-48 of banks of 12 (A01..D16 for banks of 16); a pad
// beyond four banks by its number alone. `pad` counts from 0.
std::string padLabel(int pad, int bankSize);
// "A01 (1)": the label and the file's pad number.
std::string padName(int pad, int bankSize);

// "16M", "128M", "512K", a plain number of bytes; 0 when it cannot be read.
unsigned long long parseMemorySize(std::string_view text);

// Lower-cases ASCII letters; names here are ASCII.
std::string asciiLower(std::string_view text);

}  // namespace mpc
