#pragma once

#include <stdexcept>

// A failure of the renderer; the message names the file and what is wrong with it.
class WaveformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
