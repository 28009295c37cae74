#pragma once
// User-interface texts by number and the executable's directory.
#include <string>

namespace qzn {

enum TextId : unsigned {
    kTextCaption = 500,             // caption of every message box; appended to the title
    kTextInstructionXA = 501,
    kTextInstructionXC = 502,
    kTextSettingsGuidance = 503,
    kTextBadControlFile = 1002,
    kTextUpdateFailed = 1003,       // "%d" takes the final code
    kTextUpdateSucceeded = 1004,
    kTextFirmwareUnreadable = 1005,
    kTextUsbOpenError = 1006,
    kTextUpdating = 1007,
    kTextRestarting = 1009,
    kTextUpdateFailedRetry = 1010,  // "%d" takes the final code
    kTextVersionNotConfirmed = 1011,
    kTextAskRecheck = 1012,
    kTextUpdatingBootLoader = 1013,
    kTextBootLoaderUnreadable = 1014,
    kTextNoUnit = 1030,
    kTextSeveralUnits = 1031,
    kTextPowerUnknown = 1032,
    kTextPowerLow = 1033,
};

// The text with number id from the current resource source, or an empty text when it has none.
// On Windows the source is the executable until setResourceModule names a resource module; natively it
// is the built-in table (the same texts as the executable's string table).
std::wstring loadResString(unsigned id);

// Formats a text that holds one "%d" (1003, 1010) with a signed code.
std::wstring formatCodeText(unsigned id, int code);

// Directory of the running executable, without a trailing separator (a drive root keeps its backslash).
std::wstring getModuleDir();

// dir + separator + name ("%s\%s" on Windows, "/" elsewhere).
std::wstring joinPath(const std::wstring& dir, const std::wstring& name);

#if defined(_WIN32)
// Makes module (a resource-only library, or null for the executable) the source of every text.
void setResourceModule(void* module);
void* resourceModule();
#endif

}  // namespace qzn
