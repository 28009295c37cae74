/*
 * Keeps one row per unit at the bottom of the terminal and prints finished lines above them. Each
 * unit writes through its own Slot, which stores what its row shows and has the board redraw all
 * rows. One mutex of the board guards the slots, the count of drawn rows and the output, so units
 * may write from several threads. The public methods take it; width, labelColumns, drawUnits and
 * printAbove do not, and expect their caller to hold it.
 */
#include "cli/view/unit_board.h"

#include <algorithm>

#include "cli/view/answer_input.h"
#include "cli/view/display_width.h"
#include "cli/view/terminal_width.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// Cursor movements of the terminal: up n rows, to the end of the screen cleared, the rest of the row
// cleared.
std::string rowsUp(int n) { return "\x1b[" + std::to_string(n) + "A"; }
constexpr const char* kClearBelow = "\x1b[J";
constexpr const char* kClearRow = "\x1b[K";

// A text ending in a line break gives an empty last line, and an empty text gives one empty line.
std::vector<std::wstring> linesOf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// Keeps only the first line and leaves the last column empty, so that the terminal does not wrap
// the row.
std::wstring fittedLine(const std::wstring& text, int columns) {
    std::wstring line = text.substr(0, text.find(L'\n'));
    while (!line.empty() && displayColumns(line) > columns - 1) line.pop_back();
    return line;
}

std::vector<std::wstring> wrappedLines(const std::wstring& text, int columns) {
    std::vector<std::wstring> lines;
    // At least 8 columns, so that a very narrow terminal still gets some text on each line.
    const int room = std::max(columns - 1, 8);
    for (const std::wstring& paragraph : linesOf(text)) {
        std::wstring rest = paragraph;
        while (displayColumns(rest) > room) {
            // The longest head that fits, ended at its last space when it has one.
            std::size_t fits = 0;
            while (fits < rest.size() && displayColumns(std::wstring_view(rest).substr(0, fits + 1)) <= room) ++fits;
            fits = std::max<std::size_t>(fits, 1);
            // The search includes the character just past the head: with room for 9, "one three
            // five" breaks after "three", whose space is the tenth character. That space is
            // dropped.
            const std::size_t space = rest.rfind(L' ', fits);
            if (space != std::wstring::npos && space > 0) {
                lines.push_back(rest.substr(0, space));
                rest.erase(0, space + 1);
            } else {
                lines.push_back(rest.substr(0, fits));
                rest.erase(0, fits);
            }
        }
        lines.push_back(rest);
    }
    return lines;
}

int UnitBoard::columns() {
    std::lock_guard lock(m_mutex);
    return width();
}

class UnitBoard::Slot final : public ViewOutput {
public:
    Slot(UnitBoard& board, std::wstring label) : m_board(board), m_label(std::move(label)) {}

    const std::wstring& label() const { return m_label; }
    // What its line on the board shows: the line in place, else its last line.
    const std::wstring& shown() const { return m_shown; }

    void line(const std::wstring& text) override {
        std::lock_guard lock(m_board.m_mutex);
        std::vector<std::wstring> lines;
        for (const std::wstring& part : linesOf(text)) lines.push_back(m_label + L": " + part);
        // The unit's row has space for one line, so it shows the first; an empty text is printed
        // but leaves the row as it was.
        if (!text.empty()) m_shown = text.substr(0, text.find(L'\n'));
        m_board.printAbove(lines);
    }

    void drawInPlace(const std::wstring& text) override {
        std::lock_guard lock(m_board.m_mutex);
        m_inPlace = true;
        m_shown = text;
        m_board.drawUnits();
    }

    void keepInPlace() override {
        std::lock_guard lock(m_board.m_mutex);
        m_inPlace = false;  // it stays on the unit's line until something newer replaces it
    }

    void eraseInPlace() override {
        std::lock_guard lock(m_board.m_mutex);
        m_inPlace = false;
        m_shown.clear();
        m_board.drawUnits();
    }

    bool hasInPlace() const override {
        std::lock_guard lock(m_board.m_mutex);
        return m_inPlace;
    }

    int columns() override {
        std::lock_guard lock(m_board.m_mutex);
        // What is left beside the widest label and the two blanks that drawUnits puts after it.
        return m_board.width() - m_board.labelColumns() - 2;
    }

    std::optional<std::string> askLine(const std::string& prompt, const std::atomic<bool>& stop) override {
        // The board stays still while the question is open; other units' lines wait for the answer.
        std::lock_guard lock(m_board.m_mutex);
        std::string text;
        // Takes the board away, so that the question stands where its first row was. With the
        // count at 0, the redraw after the answer starts below the question instead of moving up
        // over it.
        if (m_board.m_drawnRows > 0) text += rowsUp(m_board.m_drawnRows) + "\r" + kClearBelow;
        m_board.m_drawnRows = 0;
        text += wideToUtf8(m_label) + ": " + prompt;
        std::fputs(text.c_str(), m_board.m_out);
        std::fflush(m_board.m_out);
        const auto answer = readAnswerLine(stop);
        // Without an answer the prompt's row is ended here, or the board's first row would be
        // drawn over it.
        if (!answer) std::fputc('\n', m_board.m_out);
        m_board.drawUnits();
        return answer;
    }

private:
    UnitBoard& m_board;
    std::wstring m_label;
    std::wstring m_shown;
    bool m_inPlace = false;
};

// Without a terminal, or when it refuses cursor movements, no rows are drawn and only whole lines
// are printed.
UnitBoard::UnitBoard(std::FILE* out, bool terminal, std::function<int()> columns)
    : m_out(out), m_terminal(terminal && enableCursorMovement(out)), m_columns(std::move(columns)) {}

// Defined here because destroying the slots needs the complete Slot class.
UnitBoard::~UnitBoard() = default;

// The board owns the slot. Each is allocated by itself, so the reference stays good as more units
// are added. The new row appears at the next drawing.
ViewOutput& UnitBoard::addUnit(const std::wstring& label) {
    std::lock_guard lock(m_mutex);
    m_slots.push_back(std::make_unique<Slot>(*this, label));
    return *m_slots.back();
}

void UnitBoard::line(const std::wstring& text) {
    std::lock_guard lock(m_mutex);
    printAbove(linesOf(text));
}

int UnitBoard::width() {
    if (m_columns) return m_columns();
    return terminalColumns(m_out).value_or(kDefaultColumns);
}

int UnitBoard::labelColumns() const {
    int widest = 0;
    for (const auto& slot : m_slots) widest = std::max(widest, displayColumns(slot->label()));
    return widest;
}

void UnitBoard::drawUnits() {
    if (!m_terminal || m_slots.empty()) return;
    const int columns = width();
    const int labels = labelColumns();
    std::string text;
    // Many terminals take a movement of 0 rows as 1, so nothing is sent before the first drawing.
    if (m_drawnRows > 0) text += rowsUp(m_drawnRows);
    for (const auto& slot : m_slots) {
        std::wstring row = slot->label();
        // Pads each label to the widest plus two blanks, so that the texts line up: beside "abcd",
        // the label "a" gets 3 + 2 blanks. Never negative, as labels is the largest width.
        row.append(static_cast<std::size_t>(labels - displayColumns(row)) + 2, L' ');
        row += slot->shown();
        text += '\r';
        // Each unit must take exactly one row: a wrapped one would make m_drawnRows too small for
        // the next move up.
        text += wideToUtf8(fittedLine(row, columns));
        text += kClearRow;
        text += '\n';
    }
    // The last line break leaves the cursor just below the board, so moving up this many rows
    // reaches its first row.
    m_drawnRows = static_cast<int>(m_slots.size());
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
}

// Clears the board, prints the lines where it stood and draws it again below them. The lines may
// be wider than the terminal, since the rows they take are not counted.
void UnitBoard::printAbove(const std::vector<std::wstring>& lines) {
    std::string text;
    if (m_drawnRows > 0) text += rowsUp(m_drawnRows) + "\r" + kClearBelow;
    m_drawnRows = 0;
    for (const std::wstring& line : lines) text += wideToUtf8(line) + "\n";
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
    drawUnits();
}

}  // namespace qzn::cli
