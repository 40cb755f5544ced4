#pragma once

#include <array>
#include <exception>

#include "catalogue/catalogue.h"

// Keeps every bound control of the window still while a handler walks the tables:
// the grids, edits and look-ups would otherwise follow each of the walk's row moves
// (100,000 of them for a report of 100,000 samples). When the walk ends they show
// the rows where it stopped.
class ControlsStill {
public:
    explicit ControlsStill(Catalogue& c)
        : m_tables{&c.SampleDbf, &c.SongDbf, &c.DiskDbf, &c.InstrumentTypeDbf, &c.DiskTypeDbf, &c.SampleTypeDbf},
          m_uncaught(std::uncaught_exceptions())
    {
        for (Dataset* table : m_tables)
            table->disableControls();
    }
    ~ControlsStill() noexcept(false)
    {
        // While an error of the walk is on its way to the error report, a second one
        // from a control catching up cannot be thrown beside it.
        const bool unwinding = std::uncaught_exceptions() > m_uncaught;
        for (Dataset* table : m_tables) {
            if (!unwinding) {
                table->enableControls();
                continue;
            }
            try {
                table->enableControls();
            } catch (...) {
            }
        }
    }
    ControlsStill(const ControlsStill&) = delete;
    ControlsStill& operator=(const ControlsStill&) = delete;

private:
    std::array<Dataset*, 6> m_tables;
    int m_uncaught;
};
