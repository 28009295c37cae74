#pragma once
// When a unit prints the lines of its chatter: each line at its first time, then every period, as many
// times as it says; the lines of all entries in time order.
#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/scenario.h"

namespace qzn::emu {

class ChatterSchedule {
public:
    // Times count from startMs, the clock's time when the emulator started.
    ChatterSchedule(std::vector<ChatterLine> lines, std::uint64_t startMs);

    // The time of the next line, or nothing when every line has been printed.
    std::optional<std::uint64_t> nextMs() const;

    struct Due {
        std::uint64_t atMs;
        const std::vector<std::uint8_t>* bytes;
    };
    // The next line when it is due at or before nowMs (and moves past it), else nothing.
    std::optional<Due> takeDue(std::uint64_t nowMs);

private:
    struct Entry {
        ChatterLine line;
        std::uint64_t nextMs;
        std::uint32_t printed = 0;
        bool done() const { return line.count != 0 && printed >= line.count; }
    };
    std::vector<Entry> m_entries;
};

}  // namespace qzn::emu
