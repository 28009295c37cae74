#pragma once
// What qzn900-update shows of several units at once, on one output. On a terminal: one line per unit,
// labelled with its serial number and redrawn in place (its progress bar, its restart countdown, or else
// its last text), under the lines that the units and the run print. Otherwise every line a unit prints
// starts with its serial number.
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/view/view_output.h"

namespace qzn::cli {

class UnitBoard {
public:
    // terminal: draw the units' lines in place (out is a terminal that takes cursor movements); columns:
    // its width, asked at every redraw (null: the terminal behind out).
    UnitBoard(std::FILE* out, bool terminal, std::function<int()> columns = {});
    ~UnitBoard();
    UnitBoard(const UnitBoard&) = delete;
    UnitBoard& operator=(const UnitBoard&) = delete;

    // The output of one unit, labelled: its lines are prefixed, its line in place is its line of the
    // board. Every unit is added before the first one draws.
    ViewOutput& addUnit(const std::wstring& label);
    // A line of the run's own, above the units' lines.
    void line(const std::wstring& text);
    bool drawsInPlace() const { return m_terminal; }
    // The columns a line of the run's own may use: the terminal's width, or the default without one.
    int columns();

private:
    class Slot;

    // Under the lock: the units' lines, drawn over those drawn before.
    void drawUnits();
    // Under the lock: lines above the units' lines, which are drawn again under them.
    void printAbove(const std::vector<std::wstring>& lines);
    int width();
    int labelColumns() const;

    std::FILE* m_out;
    bool m_terminal;
    std::function<int()> m_columns;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Slot>> m_slots;
    int m_drawnRows = 0;  // rows of unit lines on screen under the cursor's line
};

// text broken into lines of fewer than columns terminal columns, between words where it can (a Japanese
// text, which has no spaces, between any two characters); its own line breaks are kept.
std::vector<std::wstring> wrappedLines(const std::wstring& text, int columns);

// The first line of text cut to fewer than columns terminal columns.
std::wstring fittedLine(const std::wstring& text, int columns);

}  // namespace qzn::cli
