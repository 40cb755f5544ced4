/*
 * Runs the pre-flight check of one sample folder. The FolderCheck constructor lists the folder's
 * regular files once, sorts them and builds a lower-case index; run then walks them in name order,
 * sends WAVs and programs to their own checks, and collects one CheckFault per problem. WAV
 * headers are read on first use and cached by name, so a sample used by several programs is read
 * once. That cached header feeds both each program's memory sum and the folder-wide load-all
 * total. checkFolder builds a temporary FolderCheck and calls run on it once.
 */
#include "sampler/precheck.h"

#include <algorithm>
#include <map>
#include <set>

#include "sampler/mpcerror.h"
#include "sampler/programfile.h"
#include "sampler/samplenames.h"
#include "dbf/utf8path.h"
#include "sampler/wavinfo.h"

namespace mpc {

namespace fs = std::filesystem;

// Compares in ASCII lower case, so a path ending .WAV or .Wav matches ".wav"; the argument must
// already be lower case and include its dot.
bool hasExtension(const fs::path& path, const char* lowerCaseExtension)
{
    return asciiLower(utf8Text(path.extension())) == lowerCaseExtension;
}

namespace {

std::string bytesText(unsigned long long bytes) { return std::to_string(bytes) + " bytes"; }

class FolderCheck {
public:
    // Only regular files are kept. An entry whose type cannot be read counts as not regular and is
    // skipped without a fault, while an error opening or stepping the listing throws MpcError
    // naming the folder.
    FolderCheck(const fs::path& folder, const CheckOptions& options) : m_folder(folder), m_options(options)
    {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error)
            throw MpcError(utf8Text(folder) + ": cannot be listed: " + error.message());
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                throw MpcError(utf8Text(folder) + ": cannot be listed: " + error.message());
            std::error_code typeError;
            if (it->is_regular_file(typeError))
                m_names.push_back(utf8Text(it->path().filename()));
        }
        // sampleFile's binary_search relies on this sort, and it also fixes the order of the fault
        // lines.
        std::sort(m_names.begin(), m_names.end());
        // Several real names can share one lower-case key, e.g. Kick.wav and KICK.wav both under
        // kick.wav; checkCaseTwins and the letter-case hint for missing samples read this
        // multimap.
        for (const std::string& name : m_names)
            m_byLowerName.emplace(asciiLower(name), name);
    }

    std::vector<CheckFault> run(FolderTotals* totals)
    {
        // Files with other extensions are listed only so that case twins and samples can be found;
        // they get no check of their own.
        for (const std::string& name : m_names) {
            checkCaseTwins(name);
            if (hasExtension(pathFromUtf8(name), ".wav"))
                checkWav(name);
            else if (hasExtension(pathFromUtf8(name), ".pgm"))
                checkProgram(name);
        }
        // The folder total takes the union of every program's samples, so a WAV used by three
        // programs is added once; a WAV whose header could not be read adds nothing, its error
        // having been listed by checkWav.
        unsigned long long all = 0;
        for (const std::string& file : m_allSamples) {
            const WavInfo& info = wavInfo(file);
            if (info.error.empty())
                all += info.audioBytes();
        }
        if (totals)
            *totals = {m_programs, all};
        return std::move(m_faults);
    }

private:
    void add(const std::string& file, const std::string& message) { m_faults.push_back({file, message}); }

    // Reads a WAV's header at most once per check; the returned reference stays valid because
    // std::map nodes do not move on later inserts.
    const WavInfo& wavInfo(const std::string& name)
    {
        auto it = m_wavs.find(name);
        if (it == m_wavs.end())
            it = m_wavs.emplace(name, readWavInfo(m_folder / pathFromUtf8(name))).first;
        return it->second;
    }

    // A FAT card cannot hold two names that differ only in letter case.
    void checkCaseTwins(const std::string& name)
    {
        // The range includes the name itself, which is skipped; each twin gets its own line, so
        // Kick.wav and KICK.wav yield two faults, one under each name.
        const auto [first, last] = m_byLowerName.equal_range(asciiLower(name));
        for (auto it = first; it != last; ++it) {
            if (it->second != name)
                add(name, "differs from " + it->second + " only in letter case (a card cannot hold both)");
        }
    }

    void checkWav(const std::string& name)
    {
        for (const std::string& fault : nameFaults(utf8Text(pathFromUtf8(name).stem())))
            add(name, fault);
        const WavInfo& info = wavInfo(name);
        for (const std::string& fault : wavFaults(info))
            add(name, fault);
        // A WAV too big for the memory on its own is flagged here; a program whose samples only
        // together exceed it is flagged in checkProgram.
        if (info.error.empty() && info.audioBytes() > m_options.memoryBytes)
            add(name, "its audio data (" + bytesText(info.audioBytes()) + ") is more than the memory (" +
                          bytesText(m_options.memoryBytes) + ")");
    }

    void checkProgram(const std::string& name)
    {
        for (const std::string& fault : nameFaults(utf8Text(pathFromUtf8(name).stem())))
            add(name, fault);
        const fs::path path = m_folder / pathFromUtf8(name);
        ProgramFile program;
        try {
            program = ProgramFile::readFile(path);
        } catch (const MpcError& e) {
            // The line begins with the file's name already.
            std::string message = e.what();
            // Strips the full path and ": " that readFile puts first; a message without that
            // prefix is kept whole.
            const std::string prefix = utf8Text(path) + ": ";
            if (message.rfind(prefix, 0) == 0)
                message.erase(0, prefix.size());
            add(name, message);
            return;
        }
        // Only programs that parsed are counted, so loadAllLine stays empty when none did.
        ++m_programs;
        for (const std::string& fault : program.midiTableFaults())
            add(name, fault);

        std::set<std::string> samples;  // the files its slots find, each counted once
        for (int pad = 0; pad < ProgramFile::kPadCount; ++pad) {
            bool playsSample = false;
            for (int layer = 0; layer < ProgramFile::kLayerCount; ++layer) {
                const SampleSlot slot = program.slot(pad, layer);
                if (slot.name.empty())
                    continue;
                playsSample = true;
                // Pads are labelled by padName with the configured bank size and layers count from
                // 1, so layer index 1 reads "layer 2".
                const std::string where = "pad " + padName(pad, m_options.bankSize) + " layer " +
                                          std::to_string(layer + 1) + ": ";
                checkSlotLevels(name, where, slot);
                for (const std::string& fault : nameFaults(slot.name))
                    add(name, where + "sample name \"" + slot.name + "\": " + fault);
                // Only the exact .wav or .WAV spelling counts, as the sampler looks; a name
                // present in another letter case falls through to the hint below.
                const std::string file = sampleFile(slot.name);
                if (!file.empty()) {
                    samples.insert(file);
                    continue;
                }
                // Example: slot Kick with only kick.wav beside it finds kick.wav here and names
                // it, instead of reporting the sample as missing.
                const auto other = m_byLowerName.find(asciiLower(slot.name + ".wav"));
                if (other != m_byLowerName.end())
                    add(name, where + slot.name + ".wav is beside the program only as " + other->second +
                                  " (the sampler looks for " + slot.name + ".wav or " + slot.name + ".WAV)");
                else
                    add(name, where + slot.name + ".wav is not beside the program");
            }
            // A pad that plays nothing is silent whatever its level.
            if (playsSample && program.mixerLevel(pad) == 0)
                add(name, "pad " + padName(pad, m_options.bankSize) + ": mixer level 0 (the pad plays silent)");
        }
        m_allSamples.insert(samples.begin(), samples.end());
        unsigned long long audio = 0;
        for (const std::string& file : samples) {
            const WavInfo& info = wavInfo(file);
            if (info.error.empty())
                audio += info.audioBytes();
        }
        // The program's own need counts each distinct file once, even when several slots play it;
        // unreadable WAVs count as zero.
        if (audio > m_options.memoryBytes)
            add(name, "its samples need " + bytesText(audio) + " of audio data, more than the memory (" +
                          bytesText(m_options.memoryBytes) + ")");
    }

    void checkSlotLevels(const std::string& name, const std::string& where, const SampleSlot& slot)
    {
        // Reads the raw bytes, so any level or velocity pair a foreign or hand-edited program
        // holds is reported rather than refused.
        if (slot.level == 0)
            add(name, where + "level 0 (the slot plays silent)");
        else if (slot.level > 100)
            add(name, where + "level " + std::to_string(slot.level) + ", above 100");
        if (slot.velocityLow > slot.velocityHigh)
            add(name, where + "velocity range " + std::to_string(slot.velocityLow) + "-" +
                          std::to_string(slot.velocityHigh) + " is empty (low above high: the slot never plays)");
    }

    // NAME.wav or NAME.WAV beside the program, as the sampler looks for it; empty when neither.
    std::string sampleFile(const std::string& sample) const
    {
        // The lower-case extension is tried first, so when both Kick.wav and Kick.WAV exist the
        // lower-case one is chosen.
        for (const char* extension : {".wav", ".WAV"}) {
            if (std::binary_search(m_names.begin(), m_names.end(), sample + extension))
                return sample + extension;
        }
        return {};
    }

    fs::path m_folder;
    CheckOptions m_options;
    std::vector<std::string> m_names;  // sorted
    std::multimap<std::string, std::string> m_byLowerName;
    std::map<std::string, WavInfo> m_wavs;
    std::set<std::string> m_allSamples;  // of every program, each counted once
    int m_programs = 0;
    std::vector<CheckFault> m_faults;
};

}  // namespace

std::vector<CheckFault> checkFolder(const fs::path& folder, const CheckOptions& options, FolderTotals* totals)
{
    return FolderCheck(folder, options).run(totals);
}

std::string loadAllLine(const FolderTotals& totals, unsigned long long memoryBytes)
{
    // Empty when no program parsed, whatever the audio total; otherwise a total equal to the
    // memory counts as fitting.
    if (totals.programs == 0)
        return {};
    return "Load all: the programs' samples need " + std::to_string(totals.audioBytes) +
           " bytes of audio data, the memory holds " + std::to_string(memoryBytes) +
           " bytes: " + (totals.audioBytes <= memoryBytes ? "it fits" : "it does not fit");
}

}  // namespace mpc
