// The parts of texts.h that are the same on every platform.
#include <string>

#include "platform/texts.h"

namespace qzn {

std::wstring formatCodeText(unsigned id, int code) {
    std::wstring text = loadResString(id);
    const auto at = text.find(L"%d");
    // Only the first "%d" is replaced, and by plain text, not printf; a text without one, or an
    // empty one, comes back unchanged.
    if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(code));
    return text;
}

std::wstring formatNameText(unsigned id, const std::wstring& name) {
    std::wstring text = loadResString(id);
    const auto at = text.find(L"%s");
    // The inserted name is not searched again, so a "%s" within it stays.
    if (at != std::wstring::npos) text.replace(at, 2, name);
    return text;
}

std::wstring joinPath(const std::wstring& dir, const std::wstring& name) {
#if defined(_WIN32)
    return dir + L"\\" + name;
#else
    return dir + L"/" + name;
#endif
}

}  // namespace qzn
