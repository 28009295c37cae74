// The control file's reader on any bytes, against an independent reading of its rules: lines end at a
// line feed (a carriage return before it goes too), the first of the ten tags found in a line picks the
// field, the value starts at the fifth character, numbers read as strtol reads them, clamped to 32 bits.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "package/update_control.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace {

// Reads the number in 64 bits first and clamps afterwards, so the result doesn't depend on how
// wide long is. Hexadecimal "80000000" reads as 2147483648 and becomes INT32_MAX. Digits beyond 64
// bits saturate in strtoll and then clamp to the same limits, and a value without digits gives 0.
std::int32_t strtolClamped(std::string_view value, int base) {
    // The copy supplies the terminator that strtoll needs: a view into the content has none, and
    // the read would run on past the value.
    const std::string text(value.substr(0, value.find('\0')));  // strtol stops at a NUL anyway
    const long long number = std::strtoll(text.c_str(), nullptr, base);
    if (number > INT32_MAX) return INT32_MAX;  // hexadecimal 80000000 and up as well
    if (number < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(number);
}

// Works out the fields line by line. A later line with the same tag overwrites the earlier one,
// and a field whose tag never comes keeps its default.
qzn::UpdateControl expected(std::string_view content) {
    static constexpr const char* kTags[] = {"#T#", "#N#", "#V#", "#X#", "#Y#", "#F#", "#B#", "#G#", "#H#", "#C#"};
    qzn::UpdateControl c;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t lf = content.find('\n', start);
        std::string_view line = content.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // Only a line that ends in a line feed loses its carriage return; one at the very end of
        // the content stays in the value.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = lf == std::string_view::npos ? content.size() : lf + 1;
        int tag = -1;
        // The order of kTags decides, not the position in the line: "#N# #T#" counts as a title.
        // The index is also the case number below, so the table and the switch must change
        // together.
        for (int t = 0; t < 10 && tag < 0; ++t) {
            if (line.find(kTags[t]) != std::string_view::npos) tag = t;
        }
        if (tag < 0) continue;
        // The cut is fixed wherever the tag stands: "#V# 1.2" gives "1.2", but "#V#1.2" gives
        // ".2". A line of four characters or fewer gives an empty value, which reads as 0 for a
        // number.
        const std::string_view value = line.size() > 4 ? line.substr(4) : std::string_view();
        const std::wstring text = qzn::ansiToWide(value);
        switch (tag) {
            case 0: c.title = text + L" " + qzn::loadResString(qzn::kTextCaption); break;
            case 1: c.firmwareCode = strtolClamped(value, 10); break;
            case 2: c.firmwareVersion = text; break;
            case 3: c.firmwareX = strtolClamped(value, 16); break;
            case 4: c.firmwareY = strtolClamped(value, 16); break;
            case 5: c.firmwareFile = text; break;
            case 6: c.bootLoaderFile = text; break;
            case 7: c.bootLoaderCode = strtolClamped(value, 10); break;
            case 8: c.bootLoaderVersion = text; break;
            case 9: c.powerCheck = strtolClamped(value, 10); break;
        }
    }
    return c;
}

bool noLineFeed(const std::wstring& text) { return text.find(L'\n') == std::wstring::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    qzn::UpdateControl control;
    const int result = qzn::parseControlFile(content, control);
    FUZZ_REQUIRE(result == 0 || result == -2, "the result of a file that was read is 0 or -2");

    // powerCheck is not among these, so it may be 0 in a file that gives 0.
    const bool complete = control.firmwareCode != 0 && control.firmwareX != 0 && control.firmwareY != 0 &&
                          control.bootLoaderCode != 0;
    FUZZ_REQUIRE((result == 0) == complete, "0 exactly when the four header numbers are all non-zero");

    // The fields are compared after a -2 as well: an incomplete file must still fill in whatever
    // it holds.
    const qzn::UpdateControl want = expected(content);
    FUZZ_REQUIRE(control.firmwareCode == want.firmwareCode, "#N# read as a clamped decimal number");
    FUZZ_REQUIRE(control.firmwareX == want.firmwareX, "#X# read as a clamped hexadecimal number");
    FUZZ_REQUIRE(control.firmwareY == want.firmwareY, "#Y# read as a clamped hexadecimal number");
    FUZZ_REQUIRE(control.bootLoaderCode == want.bootLoaderCode, "#G# read as a clamped decimal number");
    FUZZ_REQUIRE(control.powerCheck == want.powerCheck, "#C# read as a clamped decimal number");
    FUZZ_REQUIRE(control.title == want.title, "#T#: the value, a blank and text 500");
    FUZZ_REQUIRE(control.firmwareVersion == want.firmwareVersion, "#V# from the fifth character, untrimmed");
    FUZZ_REQUIRE(control.firmwareFile == want.firmwareFile, "#F# from the fifth character, untrimmed");
    FUZZ_REQUIRE(control.bootLoaderFile == want.bootLoaderFile, "#B# from the fifth character, untrimmed");
    FUZZ_REQUIRE(control.bootLoaderVersion == want.bootLoaderVersion, "#H# from the fifth character, untrimmed");
    FUZZ_REQUIRE(noLineFeed(control.firmwareFile) && noLineFeed(control.bootLoaderFile) &&
                     noLineFeed(control.firmwareVersion) && noLineFeed(control.bootLoaderVersion),
                 "a value never holds a line end");
    return 0;
}
