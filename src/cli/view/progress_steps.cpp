/*
 * Thins frequent looks at a transfer's counters down to the points worth reporting. observe
 * compares each look with the last point it returned, not with the last look. An object reused for
 * another sequence needs restart first, or the new low percents are dropped as going back.
 */
#include "cli/view/progress_steps.h"

#include <algorithm>

namespace qzn::cli {

void ProgressSteps::restart() {
    m_last.reset();
    m_lastMs = 0;
}

std::vector<ProgressPoint> ProgressSteps::observe(const ProgressPoint& now, std::uint64_t nowMs) {
    std::vector<ProgressPoint> points;
    const int shownPercent = m_last ? m_last->percent : 0;
    if (now.percent < shownPercent) return points;  // never back

    for (int step = shownPercent / 10 + 1; step <= now.percent / 10; ++step) {
        if (step * 10 == now.percent) {
            points.push_back(now);
            continue;
        }
        // The block with which this step was reached: the first count of blocks that gives step * 10 %.
        const std::int64_t reachedAt = (static_cast<std::int64_t>(step) * 10 * now.blocks + 99) / 100;
        // Rounded up: with 17 blocks, 10 % is reached at (170 + 99) / 100 = block 2.
        const auto block = static_cast<std::int32_t>(std::min<std::int64_t>(reachedAt, now.blocks));
        points.push_back({step * 10, block, now.blocks});
    }
    const bool moved = !m_last || now.block != m_last->block || now.percent != m_last->percent;
    // With an interval set, the first look is reported at once, even at 0 %.
    const bool timeForOne = m_interval && (!m_last || nowMs - m_lastMs >= *m_interval);
    if (points.empty() && moved && timeForOne) points.push_back(now);
    if (!points.empty()) {
        m_last = points.back();
        // Step points reset the interval too.
        m_lastMs = nowMs;
    }
    return points;
}

}  // namespace qzn::cli
