/*
 * Keeps a break's audio, its mono mix and an ascending list of cut frames, and derives the hits,
 * the tempo and a full analysis from those cuts on each call. analyse replaces the cuts with the
 * starts of the analysis's hits and keeps its tempo. Every hand edit copies the cuts, changes the
 * copy and hands it to place, which stores the starts of the hits that hitsAtCuts returns and
 * marks the tempo as coming from the cuts' spacing.
 */
#include "breaks/chopsession.h"

#include <algorithm>

#include "chop/onsets.h"

// m_audio is declared before m_mono, so it is already moved in when mono() is called here;
// reordering the two fields would read a moved-from object.
ChopSession::ChopSession(chop::Audio audio) : m_audio(std::move(audio)), m_mono(m_audio.mono()) {}

void ChopSession::analyse(double sensitivity, int slices)
{
    chop::ChopSettings settings;
    settings.sensitivity = sensitivity;
    settings.slices = slices;
    const chop::BreakAnalysis analysis = chop::analyseBreak(m_audio, settings);
    m_onsetBpm = analysis.bpm;
    m_byOnsets = true;  // even slices keep the onsets' tempo too
    std::vector<int64_t> cuts;
    for (const chop::Hit& hit : analysis.hits)
        cuts.push_back(hit.start);
    m_cuts = std::move(cuts);
}

void ChopSession::place(std::vector<int64_t> cuts)
{
    // The stored cuts are the starts of the returned hits, not the frames passed in, so a frame
    // hitsAtCuts drops or shifts does not survive as a cut.
    std::vector<chop::Hit> hits = chop::hitsAtCuts(m_mono, sampleRate(), std::move(cuts));
    m_cuts.clear();
    for (const chop::Hit& hit : hits)
        m_cuts.push_back(hit.start);
    m_byOnsets = false;
}

void ChopSession::addCut(int64_t frame)
{
    std::vector<int64_t> cuts = m_cuts;
    cuts.push_back(frame);
    place(std::move(cuts));
}

void ChopSession::removeCut(std::size_t index)
{
    if (index >= m_cuts.size())
        return;
    std::vector<int64_t> cuts = m_cuts;
    cuts.erase(cuts.begin() + std::ptrdiff_t(index));
    place(std::move(cuts));
}

void ChopSession::moveCut(std::size_t index, int64_t frame)
{
    if (index >= m_cuts.size())
        return;
    // With neighbours at 1000 and 2000, a move to 5000 lands on 1999. Neighbours at 1000 and 1001
    // give low 1001 and high 1000; the max below keeps std::clamp's low not above high, and the
    // cut stays at 1001.
    const int64_t low = index == 0 ? 0 : m_cuts[index - 1] + 1;
    const int64_t high = index + 1 < m_cuts.size() ? m_cuts[index + 1] - 1 : chop::audibleEnd(m_mono) - 1;
    std::vector<int64_t> cuts = m_cuts;
    cuts[index] = std::clamp(frame, low, std::max(low, high));
    place(std::move(cuts));
}

int ChopSession::hitAt(int64_t frame) const
{
    // Hits are recomputed for each lookup; a hit covers start up to, but not including, start +
    // length.
    const std::vector<chop::Hit> all = hits();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (frame >= all[i].start && frame < all[i].start + all[i].length)
            return int(i);
    return -1;
}

std::vector<chop::Hit> ChopSession::hits() const
{
    return chop::hitsAtCuts(m_mono, sampleRate(), m_cuts);
}

double ChopSession::bpm() const
{
    // Cuts chosen by hand give the tempo of their own spacing; the onsets' tempo
    // stands while the cuts are the analysis's.
    if (m_byOnsets)
        return m_onsetBpm;
    return chop::tempoOfHits(hits(), sampleRate(), m_audio.seconds());
}

chop::BreakAnalysis ChopSession::analysis() const
{
    chop::BreakAnalysis analysis;
    analysis.sampleRate = sampleRate();
    analysis.hits = hits();
    analysis.bpm = bpm();
    return analysis;
}
