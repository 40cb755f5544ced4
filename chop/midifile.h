#pragma once

// A standard MIDI file of one track (type 0) that plays a chopped break back from
// the sampler's pads. Layout, all numbers big-endian:
//
//   "MThd" 00 00 00 06  format 00 00  tracks 00 01  division (ticks per quarter)
//   "MTrk" length  events, each a variable-length delta time then:
//     FF 51 03 tt tt tt   tempo, microseconds per quarter
//     FF 58 04 04 02 18 08  4/4
//     9n kk vv / 8n kk 00   note on / note off, channel n
//     FF 2F 00            end of track

#include <cstdint>
#include <filesystem>
#include <vector>

namespace chop {

struct MidiNote {
    int64_t tick = 0;
    int64_t lengthTicks = 1;
    int note = 0;      // 0-127
    int velocity = 1;  // 1-127
};

struct MidiPattern {
    int ticksPerQuarter = 96;
    double bpm = 120;
    int channel = 0;  // 0-15
    std::vector<MidiNote> notes;
};

std::vector<uint8_t> midiFileBytes(const MidiPattern& pattern);
// throws ChopError naming the file when it cannot be written.
void writeMidiFile(const std::filesystem::path& path, const MidiPattern& pattern);

// The tick of a time in seconds at the pattern's tempo.
int64_t secondsToTick(double seconds, double bpm, int ticksPerQuarter);

// A hit's velocity from its peak against the loudest hit's: 127 for the loudest,
// falling by 127 over 40 dB, at least 1.
int velocityOfPeak(float peak, float loudest);

}  // namespace chop
