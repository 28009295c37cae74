#include "cli/terminal_view.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

constexpr int kBarWidth = 30;

std::string utf8(const std::wstring& text) { return wideToUtf8(text); }

}  // namespace

TerminalView::TerminalView(std::FILE* out, bool bar, AnswerPolicy answers, const UpdateStatus& status)
    : m_out(out), m_bar(bar), m_answers(answers), m_status(status) {}

void TerminalView::endBar() {
    if (!m_barOpen) return;
    std::fputc('\n', m_out);
    m_barOpen = false;
}

void TerminalView::printLine(const std::wstring& text, bool evenIfRepeated) {
    // The status line and the box that follows it often carry the same text: say it once.
    if (text == m_lastText && !evenIfRepeated) return;
    endBar();
    std::fprintf(m_out, "%s\n", utf8(text).c_str());
    std::fflush(m_out);
    m_lastText = text;
}

void TerminalView::setStatusLine(const std::wstring& text) {
    std::lock_guard lock(m_mutex);
    m_statusLine = text;
    if (!text.empty()) printLine(text);
}

std::wstring TerminalView::statusLine() {
    std::lock_guard lock(m_mutex);
    return m_statusLine;
}

void TerminalView::showProgress(int percent, std::int32_t block, std::int32_t blocks) {
    if (m_bar) {
        if (percent == m_shownPercent && block == m_shownBlock) return;
        const int filled = percent * kBarWidth / 100;
        std::fprintf(m_out, "\r[%s%s] block %d of %d %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '-').c_str(), block, blocks, percent);
        m_barOpen = true;
    } else {
        // One line for each 10 % step reached, also for steps passed between two looks.
        const int from = m_shownPercent < 0 ? 1 : m_shownPercent / 10 + 1;
        if (from > percent / 10) return;
        for (int step = from; step <= percent / 10; ++step) {
            // The block with which this step was reached.
            const std::int64_t reachedAt = (static_cast<std::int64_t>(step) * 10 * blocks + 99) / 100;
            const auto shownBlock = static_cast<std::int32_t>(std::min<std::int64_t>(reachedAt + 1, blocks));
            std::fprintf(m_out, "progress %d%% (block %d of %d)\n", step * 10, step * 10 == percent ? block : shownBlock,
                         blocks);
        }
    }
    std::fflush(m_out);
    m_shownPercent = percent;
    m_shownBlock = block;
}

void TerminalView::setProgress(int percent) {
    std::lock_guard lock(m_mutex);
    const std::int32_t blocks = m_status.blockCount.load();
    if (percent == 0) {
        m_shownPercent = -1;
        m_shownBlock = -1;
        return;  // the bar starts under the running text, with the first block
    }
    showProgress(percent, percent == 100 ? blocks : 0, blocks);
    if (percent == 100) endBar();
}

void TerminalView::startProgressTimer() {
    std::lock_guard lock(m_mutex);
    m_timer = true;
}

void TerminalView::stopProgressTimer() {
    std::lock_guard lock(m_mutex);
    m_timer = false;
}

void TerminalView::pumpMessages() {
    std::lock_guard lock(m_mutex);
    if (!m_timer) return;
    const std::int32_t blocks = m_status.blockCount.load();
    if (blocks <= 0) return;
    const std::int32_t index = m_status.blockIndex.load();
    showProgress(progressPercent(index, blocks), index + 1, blocks);
}

void TerminalView::showMessage(const std::wstring& text, MessageIcon) {
    std::lock_guard lock(m_mutex);
    printLine(text);
}

void TerminalView::showStepError(const std::wstring& text) {
    std::lock_guard lock(m_mutex);
    printLine(text);
}

bool TerminalView::askYesNo(const std::wstring& text) {
    std::lock_guard lock(m_mutex);
    printLine(text, true);
    bool yes = false;
    switch (m_answers) {
        case AnswerPolicy::Yes:
            yes = m_automaticYes < kMaxAutomaticYes;
            m_automaticYes = yes ? m_automaticYes + 1 : 0;
            break;
        case AnswerPolicy::No:
            yes = false;
            break;
        case AnswerPolicy::Ask: {
            std::fprintf(m_out, "[y/N] ");
            std::fflush(m_out);
            std::string answer;
            std::getline(std::cin, answer);
            yes = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
            return yes;
        }
    }
    std::fprintf(m_out, "%s\n", yes ? "yes" : "no");
    std::fflush(m_out);
    return yes;
}

std::wstring TerminalView::lastText() const {
    std::lock_guard lock(m_mutex);
    return m_lastText;
}

}  // namespace qzn::cli
