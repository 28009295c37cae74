#pragma once
// The wait after a sequence's last block: the worker pauses, restarts the unit, pauses again and asks
// the unit for its version until it answers. Nothing moves on screen meanwhile, so the view says what is
// happening and counts down the time the wait is expected to take; past it, the longest it may still
// take.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/texts.h"
#include "updater/update_session.h"

namespace qzn::cli {

class RestartCountdown {
public:
    RestartCountdown(UpdateSequence sequence, std::uint64_t startMs) : m_sequence(sequence), m_startMs(startMs) {}

    // The line to draw in place at nowMs, in every length from the fullest to the barest, so that the
    // caller can take the longest that fits the terminal.
    std::vector<std::wstring> lines(std::uint64_t nowMs, TextLanguage language) const;

    // The one line shown instead when there is no terminal to count down on.
    static std::wstring notice(UpdateSequence sequence, TextLanguage language);

    // From the last block to the unit's first chance to answer after its restart.
    static std::uint64_t expectedMs(UpdateSequence sequence);
    // The longest the wait may take: the expected time and the whole window for the unit's answer.
    static std::uint64_t longestMs(UpdateSequence sequence);

private:
    UpdateSequence m_sequence;
    std::uint64_t m_startMs;
};

}  // namespace qzn::cli
