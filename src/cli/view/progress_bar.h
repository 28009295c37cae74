#pragma once
// The progress bar line drawn in place on a terminal, as wide as the terminal allows:
//   [=============>                ]  45%  122880/272000 bytes  11.2 KiB/s  12 s left
//   [=======>        ]  45%  120/266 KiB  12 s left
#include <cstdint>
#include <string>

#include "platform/texts.h"

namespace qzn::cli {

struct BarState {
    int percent = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t elapsedMs = 0;  // since the sequence started, on the session's clock
};

// The widest and narrowest bar between the brackets.
inline constexpr int kBarMaxWidth = 30;
inline constexpr int kBarMinWidth = 10;

// The line, without the carriage return that puts it in place, in fewer than columns characters (the
// last column is never written, so the terminal never wraps the line). What does not fit goes, in this
// order: the exact bytes (then shown in KiB or MiB), the throughput, the time left, the bar; the percent
// always stays. Throughput and time left appear once something was sent in a measurable time.
// The time left is said in language.
std::string formatBar(const BarState& state, int columns, TextLanguage language = TextLanguage::English);

// 1023 B/s, 11.2 KiB/s, 1.5 MiB/s.
std::string formatRate(double bytesPerSecond);

// 120/266 KiB below 10 MiB, 1.2/3.0 MiB from there.
std::string formatShortBytes(std::uint64_t sent, std::uint64_t total);

}  // namespace qzn::cli
