#pragma once
// The application: the optional resource module and the one dialog.
#include <windows.h>

#include <string>

#include "dialog_application_win.h"

class CQZN900XAXCFirmUpdateApp : public qzn::DialogApplication {
public:
    // Loads QZN900XC_FirmUpdate.dll from beside the executable, as resources only.
    CQZN900XAXCFirmUpdateApp();

    bool InitInstance() override;
    // Every box is captioned with text 500.
    int DoMessageBox(const std::wstring& prompt, UINT type, UINT helpId = 0) override;

    // The resource module, or null when it did not load. Kept until the process ends.
    HMODULE m_hResourceModule = nullptr;
};
