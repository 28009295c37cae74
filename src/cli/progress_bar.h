#pragma once
// The progress bar line drawn in place on a terminal:
//   [=============>                ]  45%  122880/272000 bytes  11.2 KiB/s  12 s left
#include <cstdint>
#include <string>

namespace qzn::cli {

struct BarState {
    int percent = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t elapsedMs = 0;  // since the sequence started, on the session's clock
};

// The line, without the carriage return that puts it in place; throughput and time left appear once
// something was sent in a measurable time.
std::string formatBar(const BarState& state, int width = 30);

// 1023 B/s, 11.2 KiB/s, 1.5 MiB/s.
std::string formatRate(double bytesPerSecond);

}  // namespace qzn::cli
