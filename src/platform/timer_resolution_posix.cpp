/*
 * Ignores the request, so m_raised stays false for good.
 */
#include "platform/timer_resolution.h"

namespace qzn {

FineTimerResolution::FineTimerResolution(bool) {}

FineTimerResolution::~FineTimerResolution() = default;

}  // namespace qzn
