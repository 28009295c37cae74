#pragma once
// A progress bar control of a dialog.
#include <windows.h>

namespace qzn {

class ProgressBar {
public:
    void attach(HWND control) { m_control = control; }
    HWND handle() const { return m_control; }
    void setRange(int low, int high);
    void setPos(int position);
    int pos() const;

private:
    HWND m_control = nullptr;
};

}  // namespace qzn
