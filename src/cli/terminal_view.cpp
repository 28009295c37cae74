#include "cli/terminal_view.h"

#include <algorithm>
#include <cstdio>

#include "cli/answer_input.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn::cli {

namespace {

constexpr std::uint64_t kBlockBytes = 4096;

std::string utf8(const std::wstring& text) { return wideToUtf8(text); }

const char* sequenceName(UpdateSequence sequence) {
    return sequence == UpdateSequence::BootLoader ? "bootloader" : "firmware";
}

}  // namespace

TerminalView::TerminalView(std::FILE* out, bool bar, AnswerPolicy answers, const UpdateStatus& status, Clock& clock,
                           ImageSizes sizes, JsonLines* events)
    : m_out(out), m_bar(bar), m_answers(answers), m_status(status), m_clock(clock), m_sizes(sizes),
      m_events(events), m_restarting(loadResString(kTextRestarting)) {}

bool TerminalView::isCaughtUp() const {
    std::lock_guard lock(m_mutex);
    if (m_timer && m_seenIndex != m_status.blockIndex.load()) return false;
    return m_status.code() != STATUS_REBOOTING || m_statusLine == m_restarting;
}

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
    const bool changed = text != m_statusLine;
    m_statusLine = text;
    if (text.empty()) return;
    m_runningShown = true;
    m_runningShownChanged.notify_all();
    printLine(text);
    if (changed && m_events) m_events->status(text);
}

std::wstring TerminalView::statusLine() {
    std::lock_guard lock(m_mutex);
    return m_statusLine;
}

std::uint64_t TerminalView::sequenceBytes(std::int32_t blocks) const {
    const std::uint64_t size = m_sequence == UpdateSequence::BootLoader ? m_sizes.bootLoader : m_sizes.firmware;
    return size > 0 ? size : static_cast<std::uint64_t>(std::max(blocks, 0)) * kBlockBytes;
}

void TerminalView::drawBar(const ProgressPoint& point) {
    if (point == m_barShown) return;
    // The throughput counts the time up to the block last seen moving, not the pauses after the last.
    if (point.block != m_barShown.block) m_barMovedMs = m_clock.tickMs();
    const std::uint64_t total = sequenceBytes(point.blocks);
    BarState state;
    state.bytesTotal = total;
    state.bytesSent = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(point.block, 0)) * kBlockBytes, total);
    // The share of the bytes, so that the figures agree; the end of the sequence fills the bar.
    state.percent = point.percent == 100 || total == 0 ? point.percent : static_cast<int>(state.bytesSent * 100 / total);
    state.elapsedMs = m_barMovedMs - m_sequenceStartMs;
    m_barShown = point;
    // The end of a sequence often shows what the bar already showed (before a text line closed it).
    std::string line = formatBar(state);
    if (line == m_barLine) return;
    // Blank out the rest of a longer line before (spaces rather than an escape sequence, which not
    // every console understands).
    const std::size_t shorter = m_barLine.size() > line.size() ? m_barLine.size() - line.size() : 0;
    std::fprintf(m_out, "\r%s%s", line.c_str(), std::string(shorter, ' ').c_str());
    std::fflush(m_out);
    m_barOpen = true;
    m_barLine = std::move(line);
}

void TerminalView::showProgress(const ProgressPoint& point) {
    const std::uint64_t now = m_clock.tickMs();
    if (m_bar) {
        drawBar(point);
    } else {
        for (const ProgressPoint& step : m_lineSteps.observe(point, now)) {
            std::fprintf(m_out, "progress %d%% (block %d of %d)\n", step.percent, step.block, step.blocks);
            std::fflush(m_out);
        }
    }
    if (m_events) {
        for (const ProgressPoint& p : m_eventSteps.observe(point, now)) {
            m_events->progress(sequenceName(m_sequence), p.block, p.blocks, p.percent);
        }
    }
}

void TerminalView::setProgress(int percent) {
    std::lock_guard lock(m_mutex);
    const std::int32_t blocks = m_status.blockCount.load();
    if (percent == 0) {
        // A new sequence: the bar starts under its running text, with the first block.
        m_lineSteps.restart();
        m_eventSteps.restart();
        m_barShown = ProgressPoint{-1, -1, 0};
        m_barLine.clear();
        return;
    }
    // A sequence whose transfer never set a block count (the link did not open) has no progress to show.
    if (blocks <= 0) return;
    showProgress({percent, percent == 100 ? blocks : 0, blocks});
    if (percent == 100) endBar();
}

void TerminalView::sequenceStarting(UpdateSequence sequence) {
    std::lock_guard lock(m_mutex);
    m_sequence = sequence;
    m_runningShown = false;
    m_seenIndex = m_status.blockIndex.load();
    m_countBefore = m_status.blockCount.load();
    m_sequenceStartMs = m_clock.tickMs();
    setSequenceRunning(true);
}

void TerminalView::startProgressTimer() {
    std::lock_guard lock(m_mutex);
    m_timer = true;
}

void TerminalView::stopProgressTimer() {
    std::lock_guard lock(m_mutex);
    m_timer = false;
    setSequenceRunning(false);
}

void TerminalView::pumpMessages() {
    std::lock_guard lock(m_mutex);
    if (!m_timer) return;
    const std::int32_t blocks = m_status.blockCount.load();
    const std::int32_t index = m_status.blockIndex.load();
    m_seenIndex = index;
    // The count is the previous sequence's until this transfer has set its own: wait for a new count
    // or the first block past index 0 (an image of the same block count).
    if (blocks <= 0 || (blocks == m_countBefore && index == 0)) return;
    showProgress({progressPercent(index, blocks), index + 1, blocks});
}

void TerminalView::showMessage(const std::wstring& text, MessageIcon) {
    std::lock_guard lock(m_mutex);
    printLine(text);
    if (m_events) m_events->message(text);
}

void TerminalView::showStepError(const std::wstring& text) {
    std::unique_lock lock(m_mutex);
    // The worker may fail at once, before the session has put up the running text: the lines keep the
    // order in which the window shows them, the running text under the box.
    m_runningShownChanged.wait_for(lock, kRunningTextWait, [this] { return m_runningShown; });
    printLine(text);
    if (m_events) m_events->message(text);
}

bool TerminalView::askYesNo(const std::wstring& text) {
    std::lock_guard lock(m_mutex);
    printLine(text, true);
    bool yes = false;
    switch (m_answers) {
        case AnswerPolicy::Yes:
            yes = m_automaticYes < kMaxAutomaticYes;
            m_automaticYes = yes ? m_automaticYes + 1 : 0;
            std::fprintf(m_out, "%s\n", yes ? "yes" : "no");
            break;
        case AnswerPolicy::No:
            std::fprintf(m_out, "no\n");
            break;
        case AnswerPolicy::Ask: {
            std::fprintf(m_out, "[y/N] ");
            std::fflush(m_out);
            const auto answer = readAnswerLine(stopRequest());
            yes = answer && !answer->empty() && ((*answer)[0] == 'y' || (*answer)[0] == 'Y');
            if (!answer) std::fputc('\n', m_out);
            break;
        }
    }
    std::fflush(m_out);
    if (m_events) m_events->question(text, yes);
    return yes;
}

}  // namespace qzn::cli
