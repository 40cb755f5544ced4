#pragma once

#include <stdexcept>

namespace dbf {

// Every engine failure. The message names the file and what is wrong.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace dbf
