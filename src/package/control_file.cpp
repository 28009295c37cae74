#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/package_contents.h"
#include "package/update_control.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {
namespace {

// Tested in this order; the first tag found anywhere in a line decides the field.
enum class Tag { T, N, V, X, Y, F, B, G, H, C };
constexpr std::array<std::pair<std::string_view, Tag>, 10> kTags{{
    {"#T#", Tag::T}, {"#N#", Tag::N}, {"#V#", Tag::V}, {"#X#", Tag::X}, {"#Y#", Tag::Y},
    {"#F#", Tag::F}, {"#B#", Tag::B}, {"#G#", Tag::G}, {"#H#", Tag::H}, {"#C#", Tag::C},
}};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// strtol's rules: leading blanks, an optional sign, digits up to the first non-digit (none: 0), and a
// value beyond the signed 32-bit range clamped to its nearest limit. Base 16 also takes a 0x prefix.
std::int32_t parseNumber(std::string_view text, int base) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;  // "0x" without digits after it still reads as 0
    }
    // Accumulate up to just past the range; further digits cannot bring it back.
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT32_MAX) + 1;
    std::int64_t value = 0;
    for (; i < text.size() && digitValue(text[i]) < base; ++i) {
        value = value * base + digitValue(text[i]);
        if (value > kLimit) value = kLimit;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// Notes the line as the one that set a required number, when it is one.
void noteLine(Tag tag, std::size_t number, std::string_view value, RequiredNumberLines& lines) {
    ControlLine* line = nullptr;
    switch (tag) {
        case Tag::N: line = &lines.firmwareCode; break;
        case Tag::X: line = &lines.firmwareX; break;
        case Tag::Y: line = &lines.firmwareY; break;
        case Tag::G: line = &lines.bootLoaderCode; break;
        default: return;
    }
    *line = ControlLine{number, std::string(value)};
}

void applyLine(std::string_view line, std::size_t number, UpdateControl& control, RequiredNumberLines* lines) {
    for (const auto& [tagText, tag] : kTags) {
        if (line.find(tagText) == std::string_view::npos) continue;
        // The first four characters go whatever they are: the tag and one separator.
        const std::string_view value = line.size() > 4 ? line.substr(4) : std::string_view();
        if (lines) noteLine(tag, number, value, *lines);
        switch (tag) {
            case Tag::T: control.title = ansiToWide(value) + L" " + loadResString(kTextCaption); break;
            case Tag::N: control.firmwareCode = parseNumber(value, 10); break;
            case Tag::V: control.firmwareVersion = ansiToWide(value); break;
            case Tag::X: control.firmwareX = parseNumber(value, 16); break;
            case Tag::Y: control.firmwareY = parseNumber(value, 16); break;
            case Tag::F: control.firmwareFile = ansiToWide(value); break;
            case Tag::B: control.bootLoaderFile = ansiToWide(value); break;
            case Tag::G: control.bootLoaderCode = parseNumber(value, 10); break;
            case Tag::H: control.bootLoaderVersion = ansiToWide(value); break;
            case Tag::C: control.powerCheck = parseNumber(value, 10); break;
        }
        return;
    }
}

}  // namespace

int loadControlFile(const std::wstring& dir, UpdateControl& control) {
    PackageContents contents(dir);
    return readControlFile(contents, control);
}

int parseControlFile(std::string_view content, UpdateControl& control, RequiredNumberLines* lines) {
    control.firmwareCode = 0;
    control.firmwareX = 0;
    control.firmwareY = 0;

    std::size_t start = 0;
    std::size_t number = 0;
    while (start < content.size()) {
        ++number;
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        if (end == std::string_view::npos) end = content.size();
        std::string_view line(content.data() + start, end - start);
        if (!line.empty() && line.back() == '\r' && end < content.size()) line.remove_suffix(1);
        applyLine(line, number, control, lines);
        start = next;
    }

    const bool complete = control.firmwareCode != 0 && control.bootLoaderCode != 0 && control.firmwareX != 0 &&
                          control.firmwareY != 0;
    return complete ? 0 : -2;
}

}  // namespace qzn
