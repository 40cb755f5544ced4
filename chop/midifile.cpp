/*
 * Builds a single-track Standard MIDI File (format 0) from a note pattern. Each note becomes a
 * note-on and a note-off, sorted by tick and written as delta times after a tempo event and a
 * time-signature event. midiFileBytes checks and encodes the pattern, and writeMidiFile puts those
 * bytes on disk. secondsToTick and velocityOfPeak turn chopper times and hit peaks into pattern
 * values.
 */
#include "chop/midifile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "chop/choperror.h"
#include "dbf/utf8path.h"

namespace chop {
namespace {

void putVariableLength(std::vector<uint8_t>& out, uint64_t value)
{
    // Seven bits per byte, most significant group first, with the high bit set on all but the
    // last: 200 gives 0x81 0x48. Ten groups cover all 64 bits.
    uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(uint8_t(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

void putBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t((value >> (8 * i)) & 0xFF));
}

struct Event {
    int64_t tick;
    int order;  // at one tick: note offs before note ons
    uint8_t status, data1, data2;
};

}  // namespace

std::vector<uint8_t> midiFileBytes(const MidiPattern& pattern)
{
    // The channel is held as 0-15, the low nibble of the status byte.
    if (pattern.bpm <= 0 || pattern.ticksPerQuarter <= 0 || pattern.ticksPerQuarter > 0x7FFF || pattern.channel < 0 ||
        pattern.channel > 15)
        throw ChopError("a MIDI file needs a tempo, 1-32767 ticks per quarter and a channel 1-16");
    std::vector<Event> events;
    for (const MidiNote& note : pattern.notes) {
        if (note.note < 0 || note.note > 127 || note.velocity < 1 || note.velocity > 127 || note.tick < 0)
            throw ChopError("MIDI note " + std::to_string(note.note) + " velocity " + std::to_string(note.velocity) +
                            " at tick " + std::to_string(note.tick) + " is out of range");
        const auto channel = uint8_t(pattern.channel);
        events.push_back({note.tick, 1, uint8_t(0x90 | channel), uint8_t(note.note), uint8_t(note.velocity)});
        // A note-off lands at least one tick after its note-on, so a zero length still sounds.
        // Order 0 puts offs before ons at the same tick, so a repeated note is not silenced by the
        // previous note's off.
        events.push_back({note.tick + std::max<int64_t>(1, note.lengthTicks), 0, uint8_t(0x80 | channel),
                          uint8_t(note.note), 0});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

    std::vector<uint8_t> track;
    // Tempo is microseconds per quarter in three bytes: 120 BPM gives 500000.
    const auto microseconds = uint32_t(std::clamp(std::lround(60e6 / pattern.bpm), 1L, 0xFFFFFFL));
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03});
    putBigEndian(track, microseconds, 3);
    // Time signature 4/4, 24 MIDI clocks per click, eight 32nd notes per quarter.
    track.insert(track.end(), {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    int64_t last = 0;
    for (const Event& event : events) {
        // Each delta is measured from the previous event; the events are sorted, so no delta is
        // negative.
        putVariableLength(track, uint64_t(event.tick - last));
        last = event.tick;
        track.insert(track.end(), {event.status, event.data1, event.data2});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    // Header chunk: length 6, format 0, one track, followed by the ticks-per-quarter division.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    putBigEndian(file, uint64_t(pattern.ticksPerQuarter), 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    putBigEndian(file, track.size(), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

void writeMidiFile(const std::filesystem::path& path, const MidiPattern& pattern)
{
    const std::vector<uint8_t> bytes = midiFileBytes(pattern);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a failure while flushing is caught as well.
    if (!out)
        throw ChopError(mpc::utf8Text(path) + ": the MIDI file cannot be written");
}

int64_t secondsToTick(double seconds, double bpm, int ticksPerQuarter)
{
    // At 120 BPM and 480 ticks per quarter, 0.5 s is one quarter, tick 480.
    return std::llround(seconds * bpm / 60.0 * ticksPerQuarter);
}

int velocityOfPeak(float peak, float loudest)
{
    // A zero or NaN peak or loudest gives the softest velocity, 1, rather than taking the log of
    // zero.
    if (!(loudest > 0) || !(peak > 0))
        return 1;
    const double db = 20 * std::log10(double(peak) / loudest);
    // Velocity falls by 127/40 per dB below the loudest hit: equal peaks give 127, 20 dB down
    // gives 64, and 40 dB or more is clamped to 1.
    return int(std::clamp(std::lround(127 + db * 127 / 40), 1L, 127L));
}

}  // namespace chop
