#pragma once
// Which progress points of a sequence to report, from looks at the counters every 10 ms: one for each
// 10 % step reached (also for steps passed between two looks, with the block that reached them), and
// with an interval, the point looked at when that much time has passed since the last report. The
// percent of the points reported never goes back within a sequence.
#include <cstdint>
#include <optional>
#include <vector>

namespace qzn::cli {

struct ProgressPoint {
    int percent = 0;
    std::int32_t block = 0;   // blocks the unit has accepted so far
    std::int32_t blocks = 0;
    bool operator==(const ProgressPoint&) const = default;
};

class ProgressSteps {
public:
    // minIntervalMs: also report a point that moved when this long has passed since the last report
    // (nothing: only the 10 % steps).
    explicit ProgressSteps(std::optional<std::uint64_t> minIntervalMs = std::nullopt) : m_interval(minIntervalMs) {}

    // A new sequence: nothing reported yet.
    void restart();
    // The points to report for a look at nowMs (in order).
    std::vector<ProgressPoint> observe(const ProgressPoint& now, std::uint64_t nowMs);

private:
    std::optional<std::uint64_t> m_interval;
    std::optional<ProgressPoint> m_last;
    std::uint64_t m_lastMs = 0;
};

}  // namespace qzn::cli
