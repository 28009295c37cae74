#pragma once
// Lines fitted to a width in terminal columns: the help, the list and the notes under them must not
// run past the right edge of an 80-column terminal, or of a narrower one when the terminal says so.
// English breaks at spaces; Japanese, written without them, between any two characters, except before
// the punctuation that may not begin a line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzn::cli {

// The line wrapped to lines of fewer than columns columns (the last column stays empty, so that no
// terminal wraps a line of its own accord). The lines after the first start at the line's hanging
// indent: where its text starts after the last gap of two or more blanks in its first half ("  --all
// update every unit" goes on under "update", a table's row under its last column); four columns in
// from its own indent when its gap lies further on; else its own indent. A word wider than the room is
// cut.
std::vector<std::wstring> wrapLine(std::wstring_view line, int columns);
// A blank that keeps the words on its sides on one line; written as a plain blank.
inline constexpr wchar_t kUnbreakableBlank = L'\u00A0';

// The same with the lines after the first at hang columns, whatever the line looks like.
std::vector<std::wstring> wrapLine(std::wstring_view line, int columns, int hang);

// Every line of text ("\n" between them) wrapped as wrapLine does; an empty line stays empty.
std::vector<std::wstring> wrapText(std::wstring_view text, int columns);

// The same as one text, each line ended by "\n".
std::wstring wrappedText(std::wstring_view text, int columns);

// The width to fit texts to: the terminal's when it is known, and never more than 80 columns, so that
// what is written to a file or a pipe still reads well on any terminal.
int textColumns(std::optional<int> terminal);

}  // namespace qzn::cli
