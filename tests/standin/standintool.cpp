// A stand-in for the converter and the renderer in tests, one program on every
// platform (no shell needed). It is copied under the tool's name, and a file beside
// it, "<its own file name>.standin", holds the behaviour to show:
//   converter         sox --norm IN -b 16 OUT ...: copies IN to OUT; an IN whose name
//                     holds "Broken" prints "partial", complains as SoX does, exits 2
//   sleepy-converter  as converter, but sleeps first for names holding "slow" or
//                     "mid", says "converted IN", and complains with the FAIL line only
//   renderer          waveform IN OUT: writes an empty OUT
//   picture-renderer  waveform IN OUT: says "rendered" and writes a 4 x 2 green PNG
//   sleepy-renderer   sleeps first for names holding "KI" or "SO", says "drawn IN" on
//                     standard error and writes IN's name into OUT
//   echo              prints each argument as "[argument]" on a line of its own
//   loud              writes 256 KiB to standard error, then to standard output, then
//                     to standard error again
//   reader            reads standard input to its end, then prints "done"
//   quiet-success     says "fine" on standard error and exits 0
//   warn-then-fail    a SoX warning, a SoX failure and an empty line on standard
//                     error; exits 2
//   plain-failure     exits 1 without a word
//   crash             says "dying" on standard error and crashes
//   record            writes the arguments as "[a][b]..." into played.txt in the working
//                     folder (a player that leaves a trace)
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::filesystem::path ownPath()
{
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    buffer.resize(length);
    return buffer;
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

bool holds(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int copyFile(const std::string& from, const std::string& to)
{
    // Removed first: under MinGW's library, copy_file with overwrite_existing left
    // an existing output as it was here.
    std::error_code error;
    std::filesystem::remove(to, error);
    std::filesystem::copy_file(from, to, error);
    if (error) {
        std::cerr << "standin: cannot copy " << from << " to " << to << ": " << error.message() << "\n";
        return 1;
    }
    return 0;
}

int converter(const std::vector<std::string>& args, bool sleepy)
{
    if (args.size() < 6) {
        std::cerr << "standin: converter needs sox's arguments\n";
        return 1;
    }
    const std::string& in = args[2];
    const std::string& out = args[5];
    if (sleepy)
        sleepMs(holds(in, "slow") ? 400 : holds(in, "mid") ? 150 : 0);
    if (holds(in, "Broken")) {
        std::cout << "partial\n";
        if (!sleepy)
            std::cerr << "sox WARN something first\n";
        std::cerr << "sox FAIL formats: can't open input file `" << in << "'\n";
        return 2;
    }
    if (sleepy)
        std::cout << "converted " << in << "\n";
    std::cout.flush();
    return copyFile(in, out);
}

int renderer(const std::vector<std::string>& args, bool sleepy)
{
    if (args.size() < 3) {
        std::cerr << "standin: renderer needs an input and an output\n";
        return 1;
    }
    std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
    if (sleepy) {
        if (holds(args[1], "KI") || holds(args[1], "SO"))
            sleepMs(200);
        std::cerr << "drawn " << args[1] << "\n";
        out << args[1];
    }
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    std::filesystem::path modeFile = ownPath();
    modeFile += ".standin";
    std::ifstream in(modeFile);
    std::string mode;
    if (!(in >> mode)) {
        std::cerr << "standin: no behaviour in " << modeFile.string() << "\n";
        return 1;
    }
    if (mode == "converter" || mode == "sleepy-converter")
        return converter(args, mode == "sleepy-converter");
    if (mode == "renderer" || mode == "sleepy-renderer")
        return renderer(args, mode == "sleepy-renderer");
    if (mode == "picture-renderer" && args.size() >= 3) {
        static const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x02\x00\x00\x00\xf0\xca\xea\x34\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\x60\xf8\xcf\x80\x40\xc8\x1c\x00\x67\xb2\x07\xf9\x36\xf5\x80\xa8\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
        std::ofstream picture(args[2], std::ios::binary | std::ios::trunc);
        picture.write(kPng, sizeof kPng - 1);
        std::cout << "rendered\n";
        return picture ? 0 : 1;
    }
    if (mode == "echo") {
        for (std::size_t i = 1; i < args.size(); ++i)
            std::cout << '[' << args[i] << "]\n";
        return 0;
    }
    if (mode == "loud") {
        const std::string e(262144, 'e'), o(262144, 'o');
        std::cerr << e << std::flush;
        std::cout << o << std::flush;
        std::cerr << e << std::flush;
        return 0;
    }
    if (mode == "reader") {
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        std::cout << "done\n";
        return 0;
    }
    if (mode == "quiet-success") {
        std::cerr << "fine\n";
        return 0;
    }
    if (mode == "warn-then-fail") {
        std::cerr << "sox WARN first\nsox FAIL formats: can't open input file `x.wav'\n\n";
        return 2;
    }
    if (mode == "plain-failure")
        return 1;
    if (mode == "crash") {
        std::cerr << "dying\n" << std::flush;
#ifdef _WIN32
        // abort() on Windows is an exit with code 3; a crash ends with an exception status.
        TerminateProcess(GetCurrentProcess(), 0xC0000005);  // an access violation's
#endif
        std::abort();
    }
    if (mode == "record") {
        std::ofstream played("played.txt", std::ios::binary | std::ios::trunc);
        for (std::size_t i = 1; i < args.size(); ++i)
            played << '[' << args[i] << ']';
        return played ? 0 : 1;
    }
    std::cerr << "standin: unknown behaviour \"" << mode << "\" in " << modeFile.string() << "\n";
    return 1;
}
