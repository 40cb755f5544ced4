#pragma once

// How a long run (a convert or update run, a kit, a mended copy for the card, the
// sample report's walk) tells how far it is and learns that the user wants it to
// stop. Runs call it between two files only, so that a stop never leaves a file
// half done. No Qt here: the window adapts it to its progress dialog.

#include <exception>
#include <string>

class RunProgress {
public:
    virtual ~RunProgress() = default;
    // `done` of `total` files are finished; `current` (UTF-8) is the one the run
    // goes on with, or empty.
    virtual void step(int done, int total, const std::string& current) = 0;
    // Whether the user asked the run to stop.
    virtual bool cancelled() = 0;
};

// Raised inside a run that stops because its progress was cancelled; the run's
// entry point catches it and logs how far it got.
class RunCancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "The run was stopped"; }
};
