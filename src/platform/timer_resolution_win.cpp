/*
 * Ties a 1 ms timer request to an object's lifetime.
 */
#include "platform/timer_resolution.h"

#include <windows.h>
#include <timeapi.h>

namespace qzn {

FineTimerResolution::FineTimerResolution(bool wanted) : m_raised(wanted && timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimerResolution::~FineTimerResolution() {
    // Windows wants each successful request matched once.
    if (m_raised) timeEndPeriod(1);
}

}  // namespace qzn
