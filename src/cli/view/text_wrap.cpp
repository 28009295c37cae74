#include "cli/view/text_wrap.h"

#include <algorithm>

#include "cli/view/display_width.h"

namespace qzn::cli {

namespace {

constexpr int kWidestText = 80;

int columnsOf(wchar_t c) { return displayColumns(std::wstring_view(&c, 1)); }

// Japanese punctuation and small kana that may not begin a line, and the brackets that may not end one.
bool mayNotBeginLine(wchar_t c) {
    return std::wstring_view(L"、。，．・：；？！ー）」』】〕］｝〉》”’ぁぃぅぇぉっゃゅょァィゥェォッャュョ").find(c) !=
           std::wstring_view::npos;
}
bool mayNotEndLine(wchar_t c) { return std::wstring_view(L"（「『【〔［｛〈《“‘").find(c) != std::wstring_view::npos; }

// A piece of text that stays on one line, and the blanks before it (dropped where a line breaks).
struct Piece {
    std::wstring blanks;
    std::wstring text;
};

std::vector<Piece> piecesOf(std::wstring_view text) {
    std::vector<Piece> pieces;
    std::wstring blanks;
    bool joinNext = false;  // the last piece ended in a bracket that keeps the next character with it
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L' ') {
            blanks += c;
            joinNext = false;
            continue;
        }
        const bool wide = columnsOf(c) == 2;
        const bool startsPiece = pieces.empty() || !blanks.empty() ||
                                 (wide && !joinNext && !mayNotBeginLine(c)) ||
                                 (!wide && !joinNext && columnsOf(pieces.back().text.back()) == 2 &&
                                  !mayNotBeginLine(c));
        if (startsPiece) {
            pieces.push_back({blanks, std::wstring(1, c)});
        } else {
            pieces.back().text += c;
        }
        blanks.clear();
        joinNext = mayNotEndLine(c);
    }
    return pieces;
}

std::size_t leadingBlanks(std::wstring_view line) {
    const std::size_t first = line.find_first_not_of(L' ');
    return first == std::wstring_view::npos ? line.size() : first;
}

// Where the text starts after the last gap of two or more blanks (after some text) that ends within
// limit columns: the last column of a table's row. Without one, the line's own indent, and four columns
// further in when the line has a gap only further on (an option's description under a long name).
int hangingIndentOf(std::wstring_view line, int limit) {
    const std::size_t indent = leadingBlanks(line);
    int hang = 0;
    std::size_t from = indent;
    while (true) {
        const std::size_t gap = line.find(L"  ", from);
        if (gap == std::wstring_view::npos) return hang > 0 ? hang : static_cast<int>(indent);
        const std::size_t text = line.find_first_not_of(L' ', gap);
        if (text == std::wstring_view::npos) return hang > 0 ? hang : static_cast<int>(indent);
        const int columns = displayColumns(line.substr(0, text));
        if (columns > limit) return hang > 0 ? hang : static_cast<int>(indent) + 4;
        hang = columns;
        from = text;
    }
}

}  // namespace

std::vector<std::wstring> wrapLine(std::wstring_view line, int columns) {
    const int room = std::max(columns - 1, 1);
    return wrapLine(line, columns, hangingIndentOf(line, room / 2));
}

std::vector<std::wstring> wrapLine(std::wstring_view line, int columns, int hang) {
    const int room = std::max(columns - 1, 1);
    if (displayColumns(line) <= room) {
        std::wstring whole(line);
        std::replace(whole.begin(), whole.end(), kUnbreakableBlank, L' ');
        return {whole};
    }
    const std::size_t indentChars = leadingBlanks(line);
    const int indent = static_cast<int>(indentChars);
    if (hang > room / 2) hang = 0;

    std::vector<std::wstring> lines;
    std::wstring current(line.substr(0, indentChars));
    int used = indent;
    bool lineHasText = false;
    const auto newLine = [&] {
        lines.push_back(current);
        current.assign(static_cast<std::size_t>(hang), L' ');
        used = hang;
        lineHasText = false;
    };
    for (const Piece& piece : piecesOf(line.substr(indentChars))) {
        const int blanks = lineHasText ? displayColumns(piece.blanks) : 0;
        int width = displayColumns(piece.text);
        if (lineHasText && used + blanks + width > room) newLine();
        if (lineHasText) current += piece.blanks;
        used += lineHasText ? blanks : 0;
        // A piece wider than any line is cut where the line ends.
        std::wstring_view rest = piece.text;
        while (used + width > room && !rest.empty()) {
            std::size_t take = 0;
            int taken = 0;
            while (take < rest.size() && used + taken + columnsOf(rest[take]) <= room) taken += columnsOf(rest[take++]);
            if (take == 0 && !lineHasText) take = 1;  // not even one character fits: it goes all the same
            current += rest.substr(0, take);
            rest.remove_prefix(take);
            width = displayColumns(rest);
            lineHasText = true;
            newLine();
        }
        if (rest.empty()) continue;
        current += rest;
        used += width;
        lineHasText = true;
    }
    if (lineHasText || lines.empty()) lines.push_back(current);
    for (std::wstring& text : lines) std::replace(text.begin(), text.end(), kUnbreakableBlank, L' ');
    return lines;
}

std::vector<std::wstring> wrapText(std::wstring_view text, int columns) {
    std::vector<std::wstring> lines;
    while (!text.empty()) {
        const std::size_t end = text.find(L'\n');
        const std::wstring_view line = text.substr(0, end);
        for (std::wstring& part : wrapLine(line, columns)) lines.push_back(std::move(part));
        if (end == std::wstring_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::wstring wrappedText(std::wstring_view text, int columns) {
    std::wstring out;
    for (const std::wstring& line : wrapText(text, columns)) out += line + L"\n";
    return out;
}

int textColumns(std::optional<int> terminal) {
    return terminal && *terminal > 0 ? std::min(*terminal, kWidestText) : kWidestText;
}

}  // namespace qzn::cli
