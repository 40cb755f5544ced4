#pragma once

#include <stdexcept>
#include <string>

namespace chop {

// A break that cannot be read or chopped: the message names the file or the value.
class ChopError : public std::runtime_error {
public:
    explicit ChopError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace chop
