// Several units on one output: on a terminal each unit keeps one line, redrawn in place under the lines
// printed above it, none reaching the last column; otherwise each line names its unit.
#include "cli/view/unit_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/view/display_width.h"

namespace qzn::cli {
namespace {

std::string everything(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// What a terminal shows after the bytes: rows of text, as far as carriage return, line feed (to the
// start of the next row, as a terminal's output processing does), rows up, and clearing go. A row never
// wraps here; the test checks that no row reaches the width instead.
std::vector<std::string> screen(const std::string& bytes) {
    std::vector<std::string> rows(1);
    std::size_t row = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            ++row;
            column = 0;
            if (row == rows.size()) rows.emplace_back();
        } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t end = i + 2;
            int n = 0;
            while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) n = n * 10 + (bytes[end++] - '0');
            const char command = bytes[end];
            if (command == 'A') row -= std::min<std::size_t>(row, static_cast<std::size_t>(n));
            if (command == 'K' || command == 'J') rows[row].resize(std::min(rows[row].size(), column));
            if (command == 'J') rows.resize(row + 1);
            i = end;
        } else {
            if (rows[row].size() < column) rows[row].resize(column, ' ');
            if (column < rows[row].size()) {
                rows[row][column] = c;
            } else {
                rows[row].push_back(c);
            }
            ++column;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

TEST(UnitBoard, OnATerminalEachUnitKeepsOneLineUnderThePrintedOnes) {
    std::FILE* out = std::tmpfile();
    int width = 40;
    UnitBoard board(out, true, [&width] { return width; });
    ViewOutput& a = board.addUnit(L"0012ABCD");
    ViewOutput& b = board.addUnit(L"BEEF");
    board.line(L"Updating 2 units");
    a.line(L"Updating");
    b.line(L"Updating");
    a.drawInPlace(L"[=====     ]  50%");
    b.drawInPlace(L"[==        ]  20%");
    EXPECT_EQ(a.columns(), 40 - 8 - 2);
    EXPECT_TRUE(a.hasInPlace());
    b.line(L"Update failed (code=-12)\nPlease update again.");
    a.drawInPlace(L"[==========] 100%");
    a.keepInPlace();
    EXPECT_FALSE(a.hasInPlace());
    width = 30;  // narrower: the rows are cut, never wrapped
    a.line(L"Restarting the unit, do not disconnect it (about 16 s)");

    const std::vector<std::string> rows = screen(everything(out));
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Updating 2 units",
                        "0012ABCD: Updating",
                        "BEEF: Updating",
                        "BEEF: Update failed (code=-12)",
                        "BEEF: Please update again.",
                        "0012ABCD: Restarting the unit, do not disconnect it (about 16 s)",
                        "0012ABCD  Restarting the unit",
                        "BEEF      Update failed (code",
                    }));
    for (std::size_t i = rows.size() - 2; i < rows.size(); ++i) EXPECT_LT(rows[i].size(), 30u) << rows[i];
    std::fclose(out);
}

TEST(UnitBoard, WithoutATerminalEveryLineNamesItsUnit) {
    std::FILE* out = std::tmpfile();
    UnitBoard board(out, false);
    ViewOutput& a = board.addUnit(L"0012ABCD");
    a.line(L"Update failed (code=-12)\nPlease update again.");
    board.line(L"Updated 0 of 1 unit");
    EXPECT_EQ(everything(out), "0012ABCD: Update failed (code=-12)\n0012ABCD: Please update again.\nUpdated 0 of 1 unit\n");
    std::fclose(out);
}

// A notice is broken into lines that fit, between words in English and anywhere in Japanese, and reads
// the same once put together again.
TEST(WrappedLines, FitTheColumnsAndLoseNothing) {
    const std::wstring texts[] = {
        L"qzn900-update: interrupted while the unit is being written; stopping once the current sequence has ended",
        L"qzn900-update: 本体に書き込み中のため、実行中の処理が終わってから止めます。いま終了すると本体のイメージは書きかけになります",
        L"short",
        L"/dev/serial/by-id/usb-QZN900XC_0012ABCD_with_a_very_long_name_that_has_no_space_in_it_at_all-if00: busy",
    };
    for (const int columns : {80, 50}) {
        for (const std::wstring& text : texts) {
            const std::vector<std::wstring> lines = wrappedLines(text, columns);
            std::wstring joined;
            std::wstring packed;
            for (const std::wstring& line : lines) {
                EXPECT_LT(displayColumns(line), columns) << columns << ": " << std::string(line.begin(), line.end());
                joined += line;
            }
            for (const wchar_t c : text) {
                if (c != L' ') packed += c;
            }
            std::erase(joined, L' ');
            EXPECT_EQ(joined, packed) << columns;
        }
    }
    EXPECT_EQ(wrappedLines(L"one two\nthree", 80), (std::vector<std::wstring>{L"one two", L"three"}));
}

}  // namespace
}  // namespace qzn::cli
