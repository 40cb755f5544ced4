/*
 * Holds an MPC500/MPC1000 program as its full 10,756-byte image and reads or writes single fields
 * at fixed offsets within it. The constructor builds a blank program the way the sampler saves
 * one; fromBytes and readFile check a file's size and header before copying it whole, and
 * writeFile emits the image unchanged. Slot and pad accessors go through checkPadLayer before
 * indexing, and setters check every value before writing any byte. The two MIDI tables, pad to
 * note and note to pad, are built together by setMidiMap and cross-checked by midiTableFaults.
 */
#include "sampler/programfile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "dbf/utf8path.h"

namespace mpc {

namespace {

constexpr std::size_t kSizeOffset = 0x00;
constexpr std::size_t kSignatureOffset = 0x04;
constexpr std::string_view kSignature = "MPC1000 PGM 1.00";
constexpr std::size_t kPadsOffset = 0x18;
constexpr std::size_t kPadSize = 0xA4;
// The kSlot offsets count from a slot's start, the kPad offsets from a pad's start, the rest from
// the file's start.
constexpr std::size_t kSlotSize = 0x18;
constexpr std::size_t kSlotLevel = 0x11;
constexpr std::size_t kSlotVelocityLow = 0x12;
constexpr std::size_t kSlotVelocityHigh = 0x13;
constexpr std::size_t kSlotTuning = 0x14;
constexpr std::size_t kSlotPlayMode = 0x16;
constexpr std::size_t kPadMuteGroup = 0x63;
constexpr std::size_t kPadMixerLevel = 0x8F;
constexpr std::size_t kPadNotesOffset = 0x2918;
constexpr std::size_t kNotePadsOffset = 0x2958;
constexpr std::size_t kSettingsOffset = 0x29D8;

// 0x18 + 64 x 0xA4 = 0x18 + 0x2900 = 0x2918, so the pad block ends exactly where the pad -> note
// table begins; 0x2958 + 128 = 0x29D8 puts the settings right after the note -> pad table.
static_assert(kPadsOffset + ProgramFile::kPadCount * kPadSize == kPadNotesOffset);
static_assert(kNotePadsOffset + ProgramFile::kNoteCount == kSettingsOffset);

// What the sampler saves for a blank program, wherever it is not zero.
struct PadByte {
    std::size_t offset;  // from the pad's start
    uint8_t value;
};
// Every offset here is 0x60 or beyond, past the four 0x18-byte slots (4 x 0x18 = 0x60), so
// clearSlot never overwrites these values.
constexpr PadByte kBlankPad[] = {
    {0x65, 1},    // undocumented; 1 in every saved program
    {0x67, 5},    // decay
    {0x6B, 100},  // velocity -> level
    {0x72, 100},  // filter 1 frequency
    {0x7A, 100},  // filter 2 frequency
    {kPadMixerLevel, 100},
    {0x90, 50},   // pan: centre
    {0x93, 33},   // FX send level
};
constexpr uint8_t kEmptySlotLevel = 70;
constexpr uint8_t kEmptySlotVelocityHigh = 127;
// From 0x29D8 (MIDI program change, slider settings); zeros after them.
constexpr uint8_t kBlankSettings[] = {0x00, 0x00, 0x01, 0x00, 0x88, 0x78, 0xce, 0x32, 0x00, 0x7f, 0x00, 0x64, 0x00, 0x64,
                                      0x00, 0x01, 0x01, 0x88, 0x78, 0xce, 0x32, 0x00, 0x7f, 0x00, 0x64, 0x00, 0x64};

// The sampler's own drum layout: the note of pads 1-48; pads 49-64 play 83-98.
constexpr uint8_t kDrumNotes[48] = {37, 36, 42, 82, 40, 38, 46, 44, 48, 47, 45, 43, 49, 55, 51, 53,
                                    54, 69, 81, 80, 65, 66, 76, 77, 56, 62, 63, 64, 73, 74, 71, 39,
                                    52, 57, 58, 59, 60, 61, 67, 68, 70, 72, 75, 78, 79, 35, 41, 50};
// Pad index 48 (pad 49) plays 83, and index 63 (pad 64) plays 83 + 15 = 98.
constexpr int kFirstUpperDrumNote = 83;
// Some programs fill the unused note -> pad entries with this instead of kNoPad.
constexpr int kOtherNoPad = 48;

// Also called with layer 0 for checks that concern a pad only; the message counts from 1, so pad
// -1 reads as pad 0.
void checkPadLayer(int pad, int layer)
{
    if (pad < 0 || pad >= ProgramFile::kPadCount || layer < 0 || layer >= ProgramFile::kLayerCount)
        throw MpcError("pad " + std::to_string(pad + 1) + " layer " + std::to_string(layer + 1) +
                           " is outside the program");
}

// Range check, then narrowing; setters run it before writing, so a refused value leaves the
// program as it was.
uint8_t checkedByte(int value, int low, int high, const char* what)
{
    if (value < low || value > high)
        throw MpcError(std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) +
                       ".." + std::to_string(high));
    return uint8_t(value);
}

}  // namespace

ProgramFile::ProgramFile()
{
    // The size field is little-endian: 0x2A04 gives 0x04 at offset 0 and 0x2A at offset 1, while
    // bytes 2-3 stay zero from m_bytes' value-initialisation.
    m_bytes[kSizeOffset] = uint8_t(kFileSize & 0xFF);
    m_bytes[kSizeOffset + 1] = uint8_t(kFileSize >> 8);
    std::memcpy(&m_bytes[kSignatureOffset], kSignature.data(), kSignature.size());
    for (int pad = 0; pad < kPadCount; ++pad) {
        const std::size_t padStart = kPadsOffset + std::size_t(pad) * kPadSize;
        for (const PadByte& setting : kBlankPad)
            m_bytes[padStart + setting.offset] = setting.value;
        for (int layer = 0; layer < kLayerCount; ++layer)
            clearSlot(pad, layer);
    }
    std::copy(std::begin(kBlankSettings), std::end(kBlankSettings), m_bytes.begin() + kSettingsOffset);
    // The drum layout goes in last and writes both MIDI tables; every byte not set above stays
    // zero.
    setMidiMap(NoteLayout::Drums);
}

namespace {

// `head` is the file's beginning, `size` its whole length.
void refuseOtherFiles(std::span<const uint8_t> head, uintmax_t size, const std::string& fileName)
{
    // The foreign-header test comes before the size test, so another sampler's program of any
    // length gets the more specific message; a span that passes both tests is exactly kFileSize
    // bytes.
    if (head.size() >= 2 && head[0] == 0x07 && (head[1] == 0x04 || head[1] == 0x00))
        throw MpcError(fileName + ": another sampler's program (it begins with 07 " +
                           (head[1] == 0x04 ? "04" : "00") + "), not an MPC500/MPC1000 program");
    if (size != ProgramFile::kFileSize)
        throw MpcError(fileName + ": not an MPC program: " + std::to_string(size) + " bytes, a program has " +
                           std::to_string(ProgramFile::kFileSize));
}

}  // namespace

ProgramFile ProgramFile::fromBytes(std::span<const uint8_t> bytes, const std::string& fileName)
{
    // Passing the span's own size makes refuseOtherFiles guarantee exactly kFileSize bytes, which
    // keeps the fixed indexes below in range.
    refuseOtherFiles(bytes, bytes.size(), fileName);
    // The four bytes must read 04 2A 00 00.
    const bool sizeField = bytes[0] == (kFileSize & 0xFF) && bytes[1] == (kFileSize >> 8) && bytes[2] == 0 &&
                           bytes[3] == 0;
    const bool signature =
        std::equal(kSignature.begin(), kSignature.end(), bytes.begin() + kSignatureOffset,
                   [](char c, uint8_t b) { return uint8_t(c) == b; });
    if (!sizeField || !signature)
        throw MpcError(fileName + ": not an MPC program: its header is not \"MPC1000 PGM 1.00\"");
    ProgramFile program;
    // The whole image is copied, including fields this class does not interpret, so writing it
    // back reproduces the file.
    std::copy(bytes.begin(), bytes.end(), program.m_bytes.begin());
    return program;
}

ProgramFile ProgramFile::readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw MpcError(utf8Text(path) + ": cannot be opened");
    // One byte more than a program holds is enough to tell a longer file.
    std::vector<uint8_t> bytes(kFileSize + 1);
    // A short read sets eofbit and failbit but not badbit, so only bad() means a read error;
    // gcount gives how much arrived.
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (in.bad())
        throw MpcError(utf8Text(path) + ": cannot be read");
    bytes.resize(std::size_t(in.gcount()));
    // Only a file longer than a program takes this branch. Its real size goes into the message, or
    // kFileSize + 1 if file_size fails; either way it differs from kFileSize, so refuseOtherFiles
    // throws. Shorter files go on to fromBytes, which refuses them by size.
    if (bytes.size() > kFileSize) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        refuseOtherFiles(bytes, error ? bytes.size() : size, utf8Text(path));
    }
    return fromBytes(bytes, utf8Text(path));
}

void ProgramFile::writeFile(const std::filesystem::path& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_bytes.data()), std::streamsize(m_bytes.size()));
    // Closing flushes, so one check of the stream after close catches failures in opening, writing
    // and the final flush alike.
    out.close();
    if (!out)
        throw MpcError(utf8Text(path) + ": cannot be written");
}

std::size_t ProgramFile::slotOffset(int pad, int layer) const
{
    checkPadLayer(pad, layer);
    // Example: pad 2, layer 1 sits at 0x18 + 2 x 0xA4 + 0x18 = 0x178.
    return kPadsOffset + std::size_t(pad) * kPadSize + std::size_t(layer) * kSlotSize;
}

SampleSlot ProgramFile::slot(int pad, int layer) const
{
    const std::size_t at = slotOffset(pad, layer);
    SampleSlot slot;
    const auto* name = reinterpret_cast<const char*>(&m_bytes[at]);
    // strnlen stops at 16, so a 16-character name with no 0x00 reads whole without going past the
    // name field.
    slot.name.assign(name, strnlen(name, kNameSize));
    slot.level = m_bytes[at + kSlotLevel];
    slot.velocityLow = m_bytes[at + kSlotVelocityLow];
    slot.velocityHigh = m_bytes[at + kSlotVelocityHigh];
    // Rebuilt little-endian and sign-extended through int16_t: bytes 0x38 0xFF give 0xFF38, read
    // as -200 cents.
    slot.tuning = int16_t(uint16_t(m_bytes[at + kSlotTuning] | (m_bytes[at + kSlotTuning + 1] << 8)));
    slot.playMode = m_bytes[at + kSlotPlayMode];
    return slot;
}

void ProgramFile::setSlot(int pad, int layer, const SampleSlot& slot)
{
    // Every value is checked before the first write, and setSampleName checks the name before it
    // writes, so a refused slot leaves the program unchanged.
    const std::size_t at = slotOffset(pad, layer);
    const uint8_t level = checkedByte(slot.level, 0, 100, "level");
    const uint8_t low = checkedByte(slot.velocityLow, 0, 127, "velocity");
    const uint8_t high = checkedByte(slot.velocityHigh, 0, 127, "velocity");
    const uint8_t playMode = checkedByte(slot.playMode, 0, 1, "play mode");
    if (slot.tuning < -3600 || slot.tuning > 3600)
        throw MpcError("tuning " + std::to_string(slot.tuning) + " is outside -3600..3600 cents");
    setSampleName(pad, layer, slot.name);
    m_bytes[at + kSlotLevel] = level;
    m_bytes[at + kSlotVelocityLow] = low;
    m_bytes[at + kSlotVelocityHigh] = high;
    // The reverse of slot(): -200 cents becomes 0xFF38, stored as 0x38 then 0xFF.
    const auto tuning = uint16_t(int16_t(slot.tuning));
    m_bytes[at + kSlotTuning] = uint8_t(tuning & 0xFF);
    m_bytes[at + kSlotTuning + 1] = uint8_t(tuning >> 8);
    m_bytes[at + kSlotPlayMode] = playMode;
}

void ProgramFile::setSampleName(int pad, int layer, const std::string& name)
{
    const std::size_t at = slotOffset(pad, layer);
    if (name.size() > kNameSize)
        throw MpcError("sample name \"" + name + "\" is longer than 16 characters");
    // Zeroing all 16 bytes first removes any tail of a longer previous name; a 16-character name
    // fills the field with no terminator.
    std::fill_n(&m_bytes[at], kNameSize, uint8_t(0));
    std::memcpy(&m_bytes[at], name.data(), name.size());
}

void ProgramFile::clearSlot(int pad, int layer)
{
    const std::size_t at = slotOffset(pad, layer);
    // All 0x18 bytes go to zero, name, tuning and play mode included, before level and high
    // velocity get the empty-slot values.
    std::fill_n(&m_bytes[at], kSlotSize, uint8_t(0));
    m_bytes[at + kSlotLevel] = kEmptySlotLevel;
    m_bytes[at + kSlotVelocityHigh] = kEmptySlotVelocityHigh;
}

int ProgramFile::mixerLevel(int pad) const
{
    checkPadLayer(pad, 0);
    return m_bytes[kPadsOffset + std::size_t(pad) * kPadSize + kPadMixerLevel];
}

int ProgramFile::muteGroup(int pad) const
{
    checkPadLayer(pad, 0);
    return m_bytes[kPadsOffset + std::size_t(pad) * kPadSize + kPadMuteGroup];
}

void ProgramFile::setMuteGroup(int pad, int group)
{
    checkPadLayer(pad, 0);
    m_bytes[kPadsOffset + std::size_t(pad) * kPadSize + kPadMuteGroup] =
        checkedByte(group, 0, kMaxMuteGroup, "mute group");
}

int ProgramFile::padNote(int pad) const
{
    checkPadLayer(pad, 0);
    return m_bytes[kPadNotesOffset + std::size_t(pad)];
}

int ProgramFile::notePad(int note) const
{
    if (note < 0 || note >= kNoteCount)
        throw MpcError("MIDI note " + std::to_string(note) + " is outside 0-127");
    const int pad = m_bytes[kNotePadsOffset + std::size_t(note)];
    // An entry of 48 is ambiguous, since pad index 48 is a real pad, so it counts only if pad 48
    // plays this very note. In the drum layout pad 48 plays 83, so 48 at note 60 reads as kNoPad
    // while 48 at note 83 reads as pad 48.
    if (pad == kOtherNoPad && padNote(kOtherNoPad) != note)
        return kNoPad;
    return pad;
}

int ProgramFile::layoutNote(NoteLayout layout, int pad)
{
    checkPadLayer(pad, 0);
    if (layout == NoteLayout::Chromatic)
        return kFirstChromaticNote + pad;
    // Drums takes the first 48 pads from the table and the rest from 83 up; Chromatic maps index 0
    // to 35 and index 63 to 98.
    return pad < int(std::size(kDrumNotes)) ? kDrumNotes[pad] : kFirstUpperDrumNote + pad - int(std::size(kDrumNotes));
}

void ProgramFile::setMidiMap(NoteLayout layout)
{
    // Filling with kNoPad first makes every note no pad plays read as none; each pad then writes
    // both directions, so the tables are each other's inverse whenever the layout's notes are
    // distinct.
    std::fill_n(&m_bytes[kNotePadsOffset], kNoteCount, uint8_t(kNoPad));
    for (int pad = 0; pad < kPadCount; ++pad) {
        const int note = layoutNote(layout, pad);
        m_bytes[kPadNotesOffset + std::size_t(pad)] = uint8_t(note);
        m_bytes[kNotePadsOffset + std::size_t(note)] = uint8_t(pad);
    }
}

std::vector<std::string> ProgramFile::midiTableFaults() const
{
    std::vector<std::string> faults;
    for (int pad = 0; pad < kPadCount; ++pad) {
        const int note = m_bytes[kPadNotesOffset + std::size_t(pad)];
        const std::string padText = "pad " + std::to_string(pad + 1);
        // A note beyond 127 is reported without asking notePad, which throws for it.
        if (note >= kNoteCount)
            faults.push_back(padText + " plays MIDI note " + std::to_string(note) + ", beyond 127");
        else if (notePad(note) != pad)
            faults.push_back(padText + " plays MIDI note " + std::to_string(note) + ", but that note points at " +
                             (notePad(note) == kNoPad ? std::string("no pad")
                                                      : "pad " + std::to_string(notePad(note) + 1)));
    }
    for (int note = 0; note < kNoteCount; ++note) {
        const int pad = notePad(note);
        const std::string noteText = "MIDI note " + std::to_string(note);
        // The raw byte can be up to 255, so anything above kNoPad is a pad index past the 64 pads.
        // A mismatched pair can be reported twice, once from each table's loop.
        if (pad > kNoPad)
            faults.push_back(noteText + " points at pad " + std::to_string(pad + 1) + ", beyond the 64 pads");
        else if (pad != kNoPad && padNote(pad) != note)
            faults.push_back(noteText + " points at pad " + std::to_string(pad + 1) + ", which plays note " +
                             std::to_string(padNote(pad)));
    }
    return faults;
}

}  // namespace mpc
