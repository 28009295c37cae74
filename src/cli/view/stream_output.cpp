#include <algorithm>

#include "cli/view/answer_input.h"
#include "cli/view/display_width.h"
#include "cli/view/terminal_width.h"
#include "cli/view/view_output.h"
#include "platform/text_convert.h"

namespace qzn::cli {

void StreamOutput::line(const std::wstring& text) {
    std::fprintf(m_out, "%s\n", wideToUtf8(text).c_str());
    std::fflush(m_out);
}

int StreamOutput::columns() {
    if (m_columns) return m_columns();
    return terminalColumns(m_out).value_or(kDefaultColumns);
}

void StreamOutput::drawInPlace(const std::wstring& text) {
    const int width = columns();
    // A line drawn for a wider terminal may have wrapped when the window shrank: start a fresh one
    // rather than write over half of it.
    if (m_inPlaceColumns > 0 && width < m_drawnColumns && m_inPlaceColumns > width - 1) {
        std::fputc('\n', m_out);
        m_inPlaceColumns = 0;
    }
    const int textColumns = displayColumns(text);
    // Blank out the rest of a longer line before (spaces rather than an escape sequence, which not
    // every console understands).
    const int shorter = std::max(m_inPlaceColumns - textColumns, 0);
    std::fprintf(m_out, "\r%s%s", wideToUtf8(text).c_str(), std::string(static_cast<std::size_t>(shorter), ' ').c_str());
    std::fflush(m_out);
    m_inPlaceColumns = textColumns;
    m_drawnColumns = width;
}

void StreamOutput::keepInPlace() {
    if (m_inPlaceColumns == 0) return;
    std::fputc('\n', m_out);
    std::fflush(m_out);
    m_inPlaceColumns = 0;
}

void StreamOutput::eraseInPlace() {
    if (m_inPlaceColumns == 0) return;
    if (m_inPlaceColumns > columns() - 1) {
        // The window shrank under it, and blanks as wide as it would wrap: leave it and start afresh.
        std::fputc('\n', m_out);
    } else {
        std::fprintf(m_out, "\r%s\r", std::string(static_cast<std::size_t>(m_inPlaceColumns), ' ').c_str());
    }
    std::fflush(m_out);
    m_inPlaceColumns = 0;
}

std::optional<std::string> StreamOutput::askLine(const std::string& prompt, const std::atomic<bool>& stop) {
    std::fputs(prompt.c_str(), m_out);
    std::fflush(m_out);
    const auto answer = readAnswerLine(stop);
    if (!answer) std::fputc('\n', m_out);
    std::fflush(m_out);
    return answer;
}

}  // namespace qzn::cli
