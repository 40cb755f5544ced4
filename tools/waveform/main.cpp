// waveform IN OUT.png: renders the waveform of a sound file into a PNG picture. Prints nothing on
// success; on failure prints the reason on stderr, exits 1 and leaves no file behind.

#include "tools/waveform/renderer.h"
#include "tools/waveform/waveformerror.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int run(const std::string& input, const std::string& output)
{
    try {
        renderWaveformPicture(input, output);
        return 0;
    } catch (const WaveformError& error) {
        std::fprintf(stderr, "waveform: %s\n", error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "waveform: %s -> %s: %s\n", input.c_str(), output.c_str(), error.what());
    }
    return kExitFailure;
}

int usage()
{
    std::fputs("usage: waveform INPUT.wav OUTPUT.png\n", stderr);
    return kExitUsage;
}

#ifdef _WIN32
std::string narrow(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(length > 0 ? length : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}
#endif

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return usage();
    return run(narrow(argv[1]), narrow(argv[2]));
}
#else
int main(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    return run(argv[1], argv[2]);
}
#endif
