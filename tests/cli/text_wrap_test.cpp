// Lines fitted to the terminal: English parts at blanks, Japanese between characters but never before
// its closing punctuation, and what follows a gap hangs under the text after it.
#include "cli/view/text_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/view/display_width.h"

namespace qzn::cli {
namespace {

// Checks how long lines are broken for a given terminal width, first against exact results and
// then by properties that hold for any correct breaking. wrapLine takes a single line, wrapText a
// text with line feeds, and textColumns chooses the width to use. Widths are in display columns,
// not characters, so a Japanese character counts as two.
struct WrapCase {
    const char* name;
    const wchar_t* line;
    int columns;
    std::vector<std::wstring> expected;
};

TEST(TextWrap, WrapsAtTheRightPlaces) {
    const WrapCase cases[] = {
        {"fits as it is", L"short line", 80, {L"short line"}},
        {"one column is always left empty", L"abcd efgh", 9, {L"abcd", L"efgh"}},
        {"a paragraph goes on at its own indent", L"  one two three four", 12, {L"  one two", L"  three", L"  four"}},
        {"an option's description hangs under itself", L"  --all   update every unit now", 22,
         {L"  --all   update", L"          every unit", L"          now"}},
        {"a table's row hangs under its last column", L"  -17   update  the unit did not come back", 40,
         {L"  -17   update  the unit did not come", L"                back"}},
        {"a gap past the first half hangs four columns in", L"  --emulator-report FILE  write what was received", 30,
         {L"  --emulator-report FILE", L"      write what was received"}},
        {"Japanese parts between characters", L"本体を再起動します", 9, {L"本体を再", L"起動しま", L"す"}},
        {"never before closing punctuation", L"あいう。えお", 7, {L"あい", L"う。え", L"お"}},
        {"never after an opening bracket", L"あい（うえ）", 7, {L"あい", L"（う", L"え）"}},
        {"English words inside Japanese stay whole", L"詳しくは qzn900-update を見る", 20,
         {L"詳しくは", L"qzn900-update を見", L"る"}},
        {"a word wider than the line is cut", L"abcdefghijkl", 6, {L"abcde", L"fghij", L"kl"}},
        {"unbreakable blanks hold and are written plain", L"usage: x [--unit\u00A0SERIAL] [--all]", 20,
         {L"usage: x", L"[--unit SERIAL]", L"[--all]"}},
    };
    // The last column stays empty: "abcd efgh" is nine columns wide and so is split at 9. At the
    // same width eight columns are usable, which is four Japanese characters.
    for (const WrapCase& c : cases) EXPECT_EQ(wrapLine(c.line, c.columns), c.expected) << c.name;
}

TEST(TextWrap, NoLineReachesTheLastColumnAndNothingIsLost) {
    const std::wstring text =
        L"  --package DIR            アップデートパッケージのフォルダー。省略時はプログラムのフォルダー、そこになければ"
        L"カレントフォルダー (the program's folder, else the current one)\n\nUsage: qzn900-update run [options]";
    for (const int columns : {20, 50, 80}) {
        std::wstring joined;
        for (const std::wstring& line : wrapText(text, columns)) {
            EXPECT_LT(displayColumns(line), columns) << columns;
            for (const wchar_t c : line) {
                // Blanks are left out on both sides, because breaking drops some and hanging lines
                // add others; any other character lost, doubled or moved shows up.
                if (c != L' ') joined += c;
            }
        }
        std::wstring expected;
        for (const wchar_t c : text) {
            // Line feeds go too: wrapText turns them into separate entries.
            if (c != L' ' && c != L'\n') expected += c;
        }
        EXPECT_EQ(joined, expected) << columns;
    }
    // An empty line between paragraphs stays as an empty entry.
    EXPECT_EQ(wrapText(L"a\n\nb", 80), (std::vector<std::wstring>{L"a", L"", L"b"}));
}

TEST(TextWrap, FitsTheTerminalButNeverMoreThanEightyColumns) {
    EXPECT_EQ(textColumns(std::nullopt), 80);
    EXPECT_EQ(textColumns(50), 50);
    EXPECT_EQ(textColumns(200), 80);
    // A width of 0 is treated like an unknown one and gives 80.
    EXPECT_EQ(textColumns(0), 80);
}

}  // namespace
}  // namespace qzn::cli
