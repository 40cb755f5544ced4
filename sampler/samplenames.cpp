/*
 * Checks and builds names the sampler accepts, labels pads by bank and reads memory sizes.
 * acceptableName and nameFaults share isAllowedNameCharacter. The `used` set that acceptableName
 * fills holds asciiLower keys, so every name it returns differs, in ASCII letter case too, from
 * each key already in the set.
 */
#include "sampler/samplenames.h"

#include <charconv>
#include <string_view>

namespace mpc {

bool isAllowedNameCharacter(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view(" !#$%&'()-@_{}").find(c) != std::string_view::npos;
}

std::vector<std::string> nameFaults(std::string_view name)
{
    std::vector<std::string> faults;
    if (name.size() > kMaxNameLength)
        faults.push_back("name longer than 16 characters (" + std::to_string(name.size()) + ")");
    if (name.find('.') != std::string_view::npos)
        faults.push_back("a dot in the name");
    // Each offending character is listed once, in order of first appearance; dots are left out
    // here because they get a fault line of their own.
    std::string outside;
    for (char c : name) {
        if (c != '.' && !isAllowedNameCharacter(c) && outside.find(c) == std::string::npos)
            outside += c;
    }
    if (!outside.empty())
        faults.push_back("characters the sampler does not take: \"" + outside + "\"");
    if (name.empty())
        faults.push_back("an empty name");
    return faults;
}

std::string acceptableName(std::string_view name, std::set<std::string>& used)
{
    std::string base;
    for (char c : name) {
        // One '_' per character: the continuation bytes of a UTF-8 character add none.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            base += isAllowedNameCharacter(c) ? c : '_';
    }
    if (base.empty())
        base.push_back('_');  // not = "_": a false -Wrestrict in GCC 12 at -O2
    if (base.size() > kMaxNameLength)
        base.resize(kMaxNameLength);
    std::string candidate = base;
    // The suffix replaces the end rather than extending it, so the result stays within 16
    // characters: a taken "Kick Drum Loop L" becomes "Kick Drum Loop-2", then "Kick Drum Loop-3".
    for (int n = 2; used.count(asciiLower(candidate)) != 0; ++n) {
        std::string suffix = "-";  // not "-" + ...: a false -Wrestrict in GCC 12 at -O2
        suffix += std::to_string(n);
        candidate = base.substr(0, kMaxNameLength - suffix.size()) + suffix;
    }
    used.insert(asciiLower(candidate));
    return candidate;
}

std::string padLabel(int pad, int bankSize)
{
    // With banks of 12, pad 13 gives bank 'A'+1 and 13%12+1 = 2, so "B02"; pad 48 is past four
    // banks and gives plain "49", as does any pad when bankSize is 0.
    if (bankSize <= 0 || pad < 0 || pad >= 4 * bankSize)
        return std::to_string(pad + 1);
    const int inBank = pad % bankSize + 1;
    std::string label(1, char('A' + pad / bankSize));
    if (inBank < 10)
        label += '0';
    return label + std::to_string(inBank);
}

std::string padName(int pad, int bankSize)
{
    return padLabel(pad, bankSize) + " (" + std::to_string(pad + 1) + ")";
}

unsigned long long parseMemorySize(std::string_view text)
{
    unsigned long long unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': unit = 1024ULL; break;
        case 'M': case 'm': unit = 1024ULL * 1024; break;
        case 'G': case 'g': unit = 1024ULL * 1024 * 1024; break;
        default: break;
        }
        if (unit != 1)
            text.remove_suffix(1);
    }
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A bare suffix such as "M" leaves empty text and returns 0, as do trailing characters, zero,
    // and any value whose product with the unit would overflow 64 bits.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value == 0 ||
        value > ~0ULL / unit)
        return 0;
    return value * unit;
}

std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace mpc
