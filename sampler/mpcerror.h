#pragma once

#include <stdexcept>

namespace mpc {

// A program file, sample folder or kit that cannot be read or written; the
// message names the file and what is wrong.
class MpcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace mpc
