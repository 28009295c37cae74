// The system's ANSI code page, as the maker's protocol texts and the control file are 8-bit text.
#include <windows.h>

#include "platform/text_convert.h"

namespace qzn {

std::wstring ansiToWide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, out.data(), units);
    return out;
}

std::string wideToAnsi(std::wstring_view text) {
    text = text.substr(0, text.find(L'\0'));
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, "?", nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), size, out.data(), bytes, "?", nullptr);
    return out;
}

}  // namespace qzn
