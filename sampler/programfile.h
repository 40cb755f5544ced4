#pragma once

// An MPC500/MPC1000 program file (.pgm). Every program is 10,756 bytes:
//
//   offset   size        content
//   0x0000   2           file size, little-endian (0x2A04); 0x02-0x03 zero
//   0x0004   16          "MPC1000 PGM 1.00"; 0x14-0x17 zero
//   0x0018   64 x 0xA4   pads; a pad starts with 4 sample slots of 0x18 bytes:
//              +0x00 16  sample name, no extension, 0x00-padded (a 16-character
//                        name has no 0x00; an empty slot is all 0x00)
//              +0x11 1   level 0-100
//              +0x12 1   velocity range low, +0x13 high (0-127)
//              +0x14 2   tuning in cents, signed little-endian, -3600..3600
//              +0x16 1   play mode: 0 one shot, 1 note on
//            pad +0x60..0xA3, the pad's settings:
//              +0x62 voice overlap (0 poly, 1 mono)   +0x63 mute group (0 off, 1-32)
//              +0x65 1 in every saved program         +0x66 attack  +0x67 decay
//              +0x68 decay mode                       +0x6B velocity -> level
//              +0x71 filter 1 type  +0x72 frequency   +0x73 resonance
//              +0x79 filter 2 type  +0x7A frequency
//              +0x8F mixer level 0-100  +0x90 pan (0 left, 50 centre, 100 right)
//              +0x91 output  +0x92 FX send  +0x93 FX send level
//   0x2918   64          the MIDI note of each pad
//   0x2958   128         the pad of each MIDI note (64: none)
//   0x29D8   ...         MIDI program change, slider settings, padding
//
// A new program holds what the sampler itself saves for a blank one (see
// programfile.cpp): a program built from zeros plays silent, panned hard left.
//
// The class keeps the whole file as bytes and interprets only the fields above,
// so a program read and written again comes out byte for byte the same.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sampler/mpcerror.h"

namespace mpc {

// How pads meet MIDI notes. Drums is the sampler's own layout (pad 1 plays note
// 37, pad 2 note 36, ...), which sequences made with the factory kits expect;
// Chromatic is pads 1-64 on notes 35-98.
enum class NoteLayout { Drums, Chromatic };

struct SampleSlot {
    std::string name;  // empty: the slot is unused
    int level = 100;
    int velocityLow = 0;
    int velocityHigh = 127;
    int tuning = 0;    // cents
    int playMode = 0;  // 0 one shot, 1 note on
};

class ProgramFile {
public:
    static constexpr std::size_t kFileSize = 0x2A04;
    static constexpr int kPadCount = 64;
    static constexpr int kLayerCount = 4;
    static constexpr int kNoteCount = 128;
    static constexpr int kNoPad = 64;
    static constexpr std::size_t kNameSize = 16;
    static constexpr int kFirstChromaticNote = 35;  // pad 1; pad 64 is note 98
    static constexpr int kMaxMuteGroup = 32;

    // A new program as the sampler saves a blank one: every pad's settings at
    // their starting values (mixer level 100, pan centre, ...), every slot empty
    // (level 70, velocity 0-127), the drum layout.
    ProgramFile();

    // Refuses, naming `fileName`, what is not a program of this layout: a wrong
    // size, another sampler's .PGM (it begins with 07 04 or 07 00), a wrong header.
    static ProgramFile fromBytes(std::span<const uint8_t> bytes, const std::string& fileName);
    static ProgramFile readFile(const std::filesystem::path& path);
    void writeFile(const std::filesystem::path& path) const;

    const std::array<uint8_t, kFileSize>& bytes() const { return m_bytes; }

    // pad 0..63, layer 0..3
    SampleSlot slot(int pad, int layer) const;
    // Values outside their ranges (a name longer than 16, level 0-100, velocity
    // 0-127, tuning -3600..3600, play mode 0/1) raise MpcError.
    void setSlot(int pad, int layer, const SampleSlot& slot);
    // Changes the name alone, every other byte of the slot as it was.
    void setSampleName(int pad, int layer, const std::string& name);
    // An empty slot as the sampler keeps one: no name, level 70, velocity 0-127.
    void clearSlot(int pad, int layer);

    // The pad's mixer level (0-100) and mute group (0 off, 1-32); pad 0..63.
    int mixerLevel(int pad) const;
    int muteGroup(int pad) const;
    void setMuteGroup(int pad, int group);

    int padNote(int pad) const;
    // kNoPad for none. Some programs fill unused entries with 48 instead: an entry
    // of 48 whose note pad 48 does not play reads as none too.
    int notePad(int note) const;
    // Both MIDI tables from `layout`: pad -> note, and note -> pad its inverse
    // (kNoPad for every note no pad plays).
    void setMidiMap(NoteLayout layout);
    // The note pad `pad` plays in `layout`.
    static int layoutNote(NoteLayout layout, int pad);

    // What is wrong with the two MIDI tables: a note beyond 127, a pad entry beyond
    // the pads, entries that do not point back at each other. Empty when they agree.
    std::vector<std::string> midiTableFaults() const;

private:
    std::size_t slotOffset(int pad, int layer) const;
    std::array<uint8_t, kFileSize> m_bytes{};
};

}  // namespace mpc
