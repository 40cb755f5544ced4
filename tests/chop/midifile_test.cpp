/*
 * Checks the bytes from chop::midiFileBytes by parsing them back with a small reader defined here.
 * The header must describe a format 0 file with one track at a division of 96, the tempo meta
 * event must match the pattern's BPM, and each note must return with its tick, length, pitch,
 * velocity and channel 0. Further tests cover multi-byte delta times, refusal of out-of-range
 * notes and tempo, and the tick and velocity conversions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chop/choperror.h"
#include "chop/midifile.h"

namespace {

// On and off ticks are absolute, summed from the track's deltas.
struct ReadNote {
    int64_t onTick, offTick;
    int note, velocity, channel;
};

// -1 marks header fields and a tempo that were never read.
struct ReadFile {
    int format = -1, tracks = -1, division = -1;
    int64_t tempo = -1;
    std::vector<ReadNote> notes;
};

// A reader of standard MIDI files that knows just enough: header, one track,
// running status, note on/off, meta events.
ReadFile readMidi(const std::vector<uint8_t>& b)
{
    ReadFile file;
    std::size_t at = 0;
    // Big-endian read of n bytes; at() makes a read past the end throw instead of reading beyond
    // the buffer.
    const auto be = [&](int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | b.at(at++);
        return v;
    };
    // Variable-length quantity: seven bits per byte, most significant first, high bit set on all
    // but the last; 0x8C 0x9A 0x3F decodes as (12·128 + 26)·128 + 63 = 199999.
    const auto vlq = [&] {
        uint64_t v = 0;
        uint8_t c;
        do {
            c = b.at(at++);
            v = (v << 7) | (c & 0x7F);
        } while (c & 0x80);
        return v;
    };
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MThd");
    at = 4;
    EXPECT_EQ(be(4), 6u);
    file.format = int(be(2));
    file.tracks = int(be(2));
    file.division = int(be(2));
    EXPECT_EQ(std::string(b.begin() + long(at), b.begin() + long(at) + 4), "MTrk");
    at += 4;
    // The track must run to the buffer's last byte, so a second track or trailing bytes fail here.
    const std::size_t length = be(4);
    const std::size_t end = at + length;
    EXPECT_EQ(end, b.size());
    int64_t tick = 0;
    uint8_t status = 0;
    std::vector<ReadNote> open;
    while (at < end) {
        tick += int64_t(vlq());
        // Running status: a byte with the high bit clear is data and reuses the previous status,
        // so a status byte is consumed only when present.
        if (b.at(at) & 0x80)
            status = b.at(at++);
        if (status == 0xFF) {
            const uint8_t type = b.at(at++);
            const uint64_t length = vlq();
            if (type == 0x51)
                file.tempo = int64_t((uint64_t(b[at]) << 16) | (uint64_t(b[at + 1]) << 8) | b[at + 2]);
            at += length;
            if (type == 0x2F)
                break;
            continue;
        }
        // Each channel event is read with two data bytes, as note on and off have; a note-on of
        // velocity 0 counts as a note-off, and an off closes the first open note of the same pitch
        // on any channel.
        const int kind = status & 0xF0;
        const int note = b.at(at++);
        const int velocity = b.at(at++);
        if (kind == 0x90 && velocity > 0) {
            open.push_back({tick, -1, note, velocity, status & 0x0F});
        } else if (kind == 0x80 || kind == 0x90) {
            for (auto it = open.begin(); it != open.end(); ++it)
                if (it->note == note) {
                    it->offTick = tick;
                    file.notes.push_back(*it);
                    open.erase(it);
                    break;
                }
        }
    }
    // Every note must have been closed, and the end-of-track event must sit exactly at the track's
    // end.
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(at, end);
    return file;
}

}  // namespace

TEST(MidiFile, ReadsBackOneNotePerHitAtItsTick)
{
    chop::MidiPattern pattern;
    pattern.bpm = 93.5;
    pattern.notes = {{0, 24, 37, 127}, {24, 12, 36, 40}, {36, 60, 37, 90}, {96, 200, 50, 1}};
    const ReadFile file = readMidi(chop::midiFileBytes(pattern));
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.tracks, 1);
    EXPECT_EQ(file.division, 96);
    EXPECT_EQ(file.tempo, 641711);  // 60,000,000 / 93.5
    ASSERT_EQ(file.notes.size(), 4u);
    std::vector<ReadNote> notes = file.notes;
    // Notes are stored as they end, so they are sorted by start before being compared with the
    // pattern in its order.
    std::sort(notes.begin(), notes.end(), [](const ReadNote& a, const ReadNote& b) { return a.onTick < b.onTick; });
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notes[i].onTick, pattern.notes[i].tick);
        EXPECT_EQ(notes[i].offTick, pattern.notes[i].tick + pattern.notes[i].lengthTicks);
        EXPECT_EQ(notes[i].note, pattern.notes[i].note);
        EXPECT_EQ(notes[i].velocity, pattern.notes[i].velocity);
        EXPECT_EQ(notes[i].channel, 0);
    }
}

TEST(MidiFile, LongDeltasUseSeveralBytes)
{
    chop::MidiPattern pattern;
    pattern.notes = {{0, 1, 36, 100}, {200000, 1, 36, 100}};  // delta 199,999 needs three bytes
    const ReadFile file = readMidi(chop::midiFileBytes(pattern));
    ASSERT_EQ(file.notes.size(), 2u);
    EXPECT_EQ(file.notes[1].onTick, 200000);
}

TEST(MidiFile, RefusesValuesOutOfRange)
{
    // A pitch above 127, a velocity of 0 (which the reader above would take as a note-off) and a
    // negative tick are each refused, as is a tempo of 0.
    for (const chop::MidiNote& bad : {chop::MidiNote{0, 1, 128, 100}, chop::MidiNote{0, 1, 36, 0},
                                      chop::MidiNote{-1, 1, 36, 100}}) {
        chop::MidiPattern pattern;
        pattern.notes = {bad};
        EXPECT_THROW(chop::midiFileBytes(pattern), chop::ChopError);
    }
    chop::MidiPattern noTempo;
    noTempo.bpm = 0;
    EXPECT_THROW(chop::midiFileBytes(noTempo), chop::ChopError);
}

TEST(MidiFile, TicksAndVelocities)
{
    EXPECT_EQ(chop::secondsToTick(0.5, 120, 96), 96);   // a quarter at 120 BPM
    EXPECT_EQ(chop::secondsToTick(0.125, 120, 96), 24);  // a 16th
    EXPECT_EQ(chop::velocityOfPeak(0.8f, 0.8f), 127);
    EXPECT_NEAR(chop::velocityOfPeak(0.08f, 0.8f), 64, 1);  // -20 dB: half way down the 40 dB
    // A peak far below the reference, and a reference peak of 0, both give the lowest velocity, 1.
    EXPECT_EQ(chop::velocityOfPeak(0.0001f, 0.8f), 1);
    EXPECT_EQ(chop::velocityOfPeak(0.5f, 0.0f), 1);
}
