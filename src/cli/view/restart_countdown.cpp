#include "cli/view/restart_countdown.h"

#include "updater/sequence_timing.h"

namespace qzn::cli {

namespace {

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
    return expectedMs(sequence) + static_cast<std::uint64_t>(kRebootWindowSeconds) * 1000;
}

std::vector<std::wstring> RestartCountdown::lines(std::uint64_t nowMs, TextLanguage language) const {
    const std::uint64_t elapsed = nowMs > m_startMs ? nowMs - m_startMs : 0;
    const std::uint64_t expected = expectedMs(m_sequence);
    const bool japanese = language == TextLanguage::Japanese;
    if (elapsed < expected) {
        const std::wstring s = std::to_wstring(secondsUp(expected - elapsed));
        if (japanese) {
            return {L"本体を再起動しています。接続を外さないでください: あと " + s + L" 秒",
                    L"再起動中。接続を外さないでください: あと " + s + L" 秒", L"再起動中: あと " + s + L" 秒",
                    s + L" 秒"};
        }
        return {L"Restarting the unit, do not disconnect it: " + s + L" s",
                L"Restarting, do not disconnect: " + s + L" s", L"Restarting: " + s + L" s", s + L" s"};
    }
    const std::uint64_t longest = longestMs(m_sequence);
    const std::wstring s = std::to_wstring(elapsed < longest ? secondsUp(longest - elapsed) : 0);
    if (japanese) {
        return {L"本体の応答を待っています。接続を外さないでください: 最長あと " + s + L" 秒",
                L"応答待ち。接続を外さないでください: 最長あと " + s + L" 秒", L"応答待ち: 最長あと " + s + L" 秒",
                s + L" 秒"};
    }
    return {L"Waiting for the unit to answer, do not disconnect it: at most " + s + L" s",
            L"Waiting for the unit, do not disconnect: at most " + s + L" s", L"Waiting: at most " + s + L" s",
            s + L" s"};
}

std::wstring RestartCountdown::notice(UpdateSequence sequence, TextLanguage language) {
    const std::wstring s = std::to_wstring(secondsUp(expectedMs(sequence)));
    if (language == TextLanguage::Japanese) return L"本体を再起動しています。接続を外さないでください（約 " + s + L" 秒）";
    return L"Restarting the unit, do not disconnect it (about " + s + L" s)";
}

}  // namespace qzn::cli
