#pragma once

// A path's text as UTF-8, and back. File names travel through the checks and
// messages as UTF-8 text: on Linux these are the file system's own bytes (a name
// that is not valid UTF-8 survives the round trip); on Windows the wide name is
// converted, so that a folder named in any script opens and shows.

#include <filesystem>
#include <string>

namespace mpc {

inline std::string utf8Text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

inline std::filesystem::path pathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace mpc
