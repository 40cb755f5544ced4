#pragma once

// What the MPC500 holds, in the one place every check, plan, page and command reads it.

namespace mpc {

// Sample memory: 16 MB as the sampler ships, 128 MB with the memory expansion
// fitted. The check and the kit assume the first unless told otherwise.
constexpr unsigned long long kShippedMemory = 16ULL * 1024 * 1024;
constexpr unsigned long long kFittedMemory = 128ULL * 1024 * 1024;

// Pads per bank in pad labels: 12 as the sampler's four banks of 12 pads
// (A01..D12), or 16 (A01..D16).
constexpr int kDefaultBankSize = 12;
constexpr int kWideBankSize = 16;

}  // namespace mpc
