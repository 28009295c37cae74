#pragma once
// Where the run view writes: a stream of its own (one unit), or one unit's part of a shared output
// (several units at once, see unit_board.h). Texts are whole lines without their end. The line drawn in
// place is the one that is redrawn as things move (the progress bar, the restart countdown).
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace qzn::cli {

class ViewOutput {
public:
    virtual ~ViewOutput() = default;
    // A line below whatever stays on screen.
    virtual void line(const std::wstring& text) = 0;
    // text in place of what was drawn in place before; the caller has fitted it to columns().
    virtual void drawInPlace(const std::wstring& text) = 0;
    // What is drawn in place stays on screen; the next line goes below it.
    virtual void keepInPlace() = 0;
    // What is drawn in place goes.
    virtual void eraseInPlace() = 0;
    virtual bool hasInPlace() const = 0;
    // Columns a line in place may take up to (one less, so that it never wraps).
    virtual int columns() = 0;
    // A question typed on the terminal: prompt after the question's line, then the answer; nothing at the
    // end of the input or once stop reads true.
    virtual std::optional<std::string> askLine(const std::string& prompt, const std::atomic<bool>& stop) = 0;
};

// The view's own stream: a line in place is drawn with a carriage return and redrawn over itself.
class StreamOutput final : public ViewOutput {
public:
    // columns: the terminal's width, asked at every redraw since the window may be resized; null: the
    // terminal behind out.
    StreamOutput(std::FILE* out, std::function<int()> columns) : m_out(out), m_columns(std::move(columns)) {}

    void line(const std::wstring& text) override;
    void drawInPlace(const std::wstring& text) override;
    void keepInPlace() override;
    void eraseInPlace() override;
    bool hasInPlace() const override { return m_inPlaceColumns > 0; }
    int columns() override;
    std::optional<std::string> askLine(const std::string& prompt, const std::atomic<bool>& stop) override;

private:
    std::FILE* m_out;
    std::function<int()> m_columns;
    int m_inPlaceColumns = 0;  // columns of what is drawn in place; 0 when nothing is
    int m_drawnColumns = 0;    // the terminal's width when it was drawn
};

}  // namespace qzn::cli
