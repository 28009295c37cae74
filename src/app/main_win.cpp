// Entry point of the dialog program.
#include <windows.h>

#include "firm_update_app_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    CQZN900XAXCFirmUpdateApp app;
    return app.run();
}
