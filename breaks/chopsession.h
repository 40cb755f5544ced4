#pragma once

// The cuts of a break while the user chooses them: from the onsets at a
// sensitivity, from even slices, or moved, added and removed by hand. The hits
// and the tempo follow the cuts.

#include <cstdint>
#include <vector>

#include "chop/audio.h"
#include "chop/breakanalysis.h"

class ChopSession {
public:
    explicit ChopSession(chop::Audio audio);

    const chop::Audio& audio() const { return m_audio; }
    const std::vector<float>& mono() const { return m_mono; }
    int sampleRate() const { return m_audio.sampleRate; }

    // Cuts anew from the onsets (slices 0) or into even slices (2-64).
    // throws ChopError for values out of range.
    void analyse(double sensitivity, int slices);

    // Cut frames, ascending, each on the zero crossing its hit starts at.
    const std::vector<int64_t>& cuts() const { return m_cuts; }
    void addCut(int64_t frame);
    void removeCut(std::size_t index);
    // Moves a cut; it stays between its neighbours.
    void moveCut(std::size_t index, int64_t frame);
    // The index of the hit that plays at `frame`; -1 before the first cut or after the sound.
    int hitAt(int64_t frame) const;

    std::vector<chop::Hit> hits() const;
    double bpm() const;  // 0 when the cuts give no tempo
    chop::BreakAnalysis analysis() const;

private:
    void place(std::vector<int64_t> cuts);

    chop::Audio m_audio;
    std::vector<float> m_mono;
    std::vector<int64_t> m_cuts;
    double m_onsetBpm = 0;  // the tempo of the onsets, while the cuts are theirs
    bool m_byOnsets = true;
};
