/*
 * Works out how long the silent wait after a sequence's last block should still take, and words it
 * for the screen. The times are sums of fixed pauses and not measurements of the unit. lines runs
 * in two phases: it counts down to expectedMs, then switches to other texts and counts down to
 * longestMs.
 */
#include "cli/view/restart_countdown.h"

#include <initializer_list>

#include "cli/texts/cli_texts.h"
#include "updater/sequence_timing.h"

namespace qzn::cli {

namespace {

// Rounds up, so 1 ms still shows as 1 second and 0 appears only when nothing is left.
std::uint64_t secondsUp(std::uint64_t ms) { return (ms + 999) / 1000; }

}  // namespace

std::uint64_t RestartCountdown::expectedMs(UpdateSequence sequence) {
    // The boot-loader sequence checks the boot loader's version (one answer) before it restarts the unit.
    const std::uint64_t beforeRestart = sequence == UpdateSequence::Firmware
                                            ? kPauseAfterFirmwareMs
                                            : kPauseAfterBootLoaderMs + kUnitInfoAnswerDelayMs + kPauseBeforeRebootMs;
    return beforeRestart + kPauseAfterRebootMs + kUnitInfoAnswerDelayMs;
}

std::uint64_t RestartCountdown::longestMs(UpdateSequence sequence) {
    // The window is in seconds; widening it before the multiplication keeps the sum in 64-bit
    // milliseconds.
    return expectedMs(sequence) + static_cast<std::uint64_t>(kRebootWindowSeconds) * 1000;
}

std::vector<std::wstring> RestartCountdown::lines(std::uint64_t nowMs, TextLanguage language) const {
    // A clock reading before the start counts as no time elapsed; the unsigned difference would
    // otherwise wrap to a huge value and skip the first phase.
    const std::uint64_t elapsed = nowMs > m_startMs ? nowMs - m_startMs : 0;
    const std::uint64_t expected = expectedMs(m_sequence);
    // Puts the same seconds into every form, so the caller's choice of length does not change the
    // number.
    const auto all = [language](std::initializer_list<CliText> forms, std::uint64_t seconds) {
        std::vector<std::wstring> lines;
        for (const CliText form : forms) lines.push_back(cliText(form, language, {std::to_wstring(seconds)}));
        return lines;
    };
    if (elapsed < expected) {
        return all({CliText::CountdownRestarting, CliText::CountdownRestartingShorter, CliText::CountdownRestartingShort,
                    CliText::CountdownSeconds},
                   secondsUp(expected - elapsed));
    }
    const std::uint64_t longest = longestMs(m_sequence);
    // The number starts anew here: at exactly the expected time it is kRebootWindowSeconds. Past
    // the longest time it stays at 0.
    return all({CliText::CountdownWaiting, CliText::CountdownWaitingShorter, CliText::CountdownWaitingShort,
                CliText::CountdownSeconds},
               elapsed < longest ? secondsUp(longest - elapsed) : 0);
}

std::wstring RestartCountdown::notice(UpdateSequence sequence, TextLanguage language) {
    return cliText(CliText::CountdownNotice, language, {std::to_wstring(secondsUp(expectedMs(sequence)))});
}

}  // namespace qzn::cli
