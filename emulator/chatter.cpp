#include "emulator/chatter.h"

namespace qzn::emu {

ChatterSchedule::ChatterSchedule(std::vector<ChatterLine> lines, std::uint64_t startMs) {
    for (ChatterLine& line : lines) {
        const std::uint64_t first = startMs + line.atMs;
        m_entries.push_back({std::move(line), first});
    }
}

std::optional<std::uint64_t> ChatterSchedule::nextMs() const {
    std::optional<std::uint64_t> next;
    for (const Entry& e : m_entries) {
        if (!e.done() && (!next || e.nextMs < *next)) next = e.nextMs;
    }
    return next;
}

std::optional<ChatterSchedule::Due> ChatterSchedule::takeDue(std::uint64_t nowMs) {
    Entry* earliest = nullptr;
    for (Entry& e : m_entries) {
        // The first entry wins a tie: lines due at once leave in the order the scenario gives them.
        if (!e.done() && e.nextMs <= nowMs && (!earliest || e.nextMs < earliest->nextMs)) earliest = &e;
    }
    if (!earliest) return std::nullopt;
    Due due{earliest->nextMs, &earliest->line.bytes};
    ++earliest->printed;
    earliest->nextMs += earliest->line.everyMs;
    return due;
}

}  // namespace qzn::emu
