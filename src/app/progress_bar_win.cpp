/*
 * Turns each call into a message to the attached control, so attach has to come before the other
 * calls.
 */
#include "progress_bar_win.h"

#include <commctrl.h>

namespace qzn {

void ProgressBar::setRange(int low, int high) { SendMessageW(m_control, PBM_SETRANGE32, low, high); }

void ProgressBar::setPos(int position) { SendMessageW(m_control, PBM_SETPOS, position, 0); }

int ProgressBar::pos() const { return static_cast<int>(SendMessageW(m_control, PBM_GETPOS, 0, 0)); }

}  // namespace qzn
