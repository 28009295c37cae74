#pragma once
// User-interface texts by number and the executable's directory.
#include <string>
#include <vector>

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
    kTextPackageNotWhole = 1016,    // "%s" takes the file that SHA256SUMS does not vouch for
    kTextSignatureRefused = 1017,   // "%s" takes the signature's file (or the key file) refused
    kTextNoUnit = 1030,
    kTextSeveralUnits = 1031,
    kTextPowerUnknown = 1032,
    kTextPowerLow = 1033,
};

// The text with number id from the current resource source, or an empty text when it has none.
// On Windows the source is the executable until setResourceModule names a resource module, or a
// compiled-in table once useTextTable has chosen one; natively it is a compiled-in table (Japanese, the
// same texts as the executable's string table, until useTextTable chooses another).
std::wstring loadResString(unsigned id);

enum class TextLanguage { Japanese, English };

// Makes the compiled-in table of language the source of every text, for every thread. The headless
// updater chooses once at start; the dialog never calls it, so its texts keep coming from the string
// tables of the executable or the resource module.
void useTextTable(TextLanguage language);

// Text id of the compiled-in table of language (empty when it has none), whatever the current source.
std::wstring builtInText(TextLanguage language, unsigned id);
// Every number that table holds, in table order.
std::vector<unsigned> builtInTextIds(TextLanguage language);

// Formats a text that holds one "%d" (1003, 1010) with a signed code.
std::wstring formatCodeText(unsigned id, int code);

// Formats a text that holds one "%s" (1016, 1017) with a name.
std::wstring formatNameText(unsigned id, const std::wstring& name);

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
