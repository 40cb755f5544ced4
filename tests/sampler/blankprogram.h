#pragma once

// A blank program as the sampler saves one, written down byte by byte from
// sampler-saved programs rather than from our writer's constants.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace blankprogram {

constexpr std::size_t kFirstSlot = 0x18;
constexpr std::size_t kPadSize = 0xA4;
constexpr std::size_t kSlotSize = 0x18;
constexpr std::size_t kPadNotes = 0x2918;
constexpr std::size_t kNotePads = 0x2958;

// The bytes of a blank program as the sampler saves one, written down from saved
// programs rather than from the writer's own constants.
inline std::vector<uint8_t> samplerBlankProgram()
{
    std::vector<uint8_t> bytes(10756, 0);
    bytes[0] = 0x04;
    bytes[1] = 0x2A;
    const std::string header = "MPC1000 PGM 1.00";
    std::copy(header.begin(), header.end(), bytes.begin() + 4);
    const int drumNotes[48] = {37, 36, 42, 82, 40, 38, 46, 44, 48, 47, 45, 43, 49, 55, 51, 53,
                               54, 69, 81, 80, 65, 66, 76, 77, 56, 62, 63, 64, 73, 74, 71, 39,
                               52, 57, 58, 59, 60, 61, 67, 68, 70, 72, 75, 78, 79, 35, 41, 50};
    std::fill_n(bytes.begin() + kNotePads, 128, uint8_t(64));
    for (int pad = 0; pad < 64; ++pad) {
        const std::size_t at = kFirstSlot + std::size_t(pad) * kPadSize;
        for (int layer = 0; layer < 4; ++layer) {
            bytes[at + layer * 0x18 + 0x11] = 70;   // level
            bytes[at + layer * 0x18 + 0x13] = 127;  // velocity high
        }
        const std::pair<std::size_t, uint8_t> settings[] = {
            {0x62, 0}, {0x63, 0},   {0x65, 1},    {0x66, 0},   {0x67, 5},  {0x68, 0},  {0x6B, 100}, {0x71, 0},
            {0x72, 100}, {0x73, 0}, {0x79, 0},    {0x7A, 100}, {0x8F, 100}, {0x90, 50}, {0x91, 0},  {0x92, 0},
            {0x93, 33}};
        for (const auto& [offset, value] : settings)
            bytes[at + offset] = value;
        const int note = pad < 48 ? drumNotes[pad] : 83 + pad - 48;
        bytes[kPadNotes + std::size_t(pad)] = uint8_t(note);
        bytes[kNotePads + std::size_t(note)] = uint8_t(pad);
    }
    const uint8_t tail[] = {0x00, 0x00, 0x01, 0x00, 0x88, 0x78, 0xce, 0x32, 0x00, 0x7f, 0x00, 0x64, 0x00, 0x64,
                            0x00, 0x01, 0x01, 0x88, 0x78, 0xce, 0x32, 0x00, 0x7f, 0x00, 0x64, 0x00, 0x64};
    std::copy(std::begin(tail), std::end(tail), bytes.begin() + 0x29D8);
    return bytes;
}

// Offsets where `bytes` and `expected` differ, for a readable failure.
inline std::vector<std::size_t> differences(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& expected)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::min(bytes.size(), expected.size()); ++i) {
        if (bytes[i] != expected[i])
            at.push_back(i);
    }
    return at;
}

// Whether `offset` lies in a slot or in the two MIDI tables, which a kit writes.
inline bool inSlotsOrTables(std::size_t offset)
{
    if (offset >= kPadNotes && offset < kNotePads + 128)
        return true;
    if (offset < kFirstSlot || offset >= kPadNotes)
        return false;
    return (offset - kFirstSlot) % kPadSize < 4 * kSlotSize;
}

}  // namespace blankprogram
