#include "cli/view/run_view.h"

#include <algorithm>
#include <cstdio>

#include "cli/texts/cli_texts.h"
#include "cli/view/display_width.h"
#include "cli/view/progress_bar.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "protocol/t_frame.h"

namespace qzn::cli {

namespace {

const char* sequenceName(UpdateSequence sequence) {
    return sequence == UpdateSequence::BootLoader ? "bootloader" : "firmware";
}

// Whether a code can only follow a whole transfer: the unit is restarting, or the sequence went on past
// the transfer before it ended.
bool followsWholeTransfer(std::int32_t code) {
    return code != STATUS_BUSY && code != ERR_LINK_OPEN && code != ERR_IMAGE_OPEN && code != ERR_SEND &&
           code != ERR_NO_ANSWER && code != ERR_ANSWER_STATUS;
}

// The blocks the unit has accepted. blockIndex holds the index of the last one accepted, but it reads 0
// before the first is accepted too: 0 counts as none, until a code shows that the transfer was whole.
std::int32_t acceptedBlocks(std::int32_t index, std::int32_t blocks, std::int32_t code) {
    if (followsWholeTransfer(code)) return blocks;
    return index > 0 ? std::min(index + 1, blocks) : 0;
}

}  // namespace

RunView::RunView(std::FILE* out, bool bar, AnswerPolicy answers, const UpdateStatus& status, Clock& clock,
                 ImageSizes sizes, JsonLines* events, ViewStyle style, ViewStop stop)
    : RunView(std::make_unique<StreamOutput>(out, style.columns), nullptr, bar, answers, status, clock, sizes, events,
              style, std::move(stop)) {}

RunView::RunView(ViewOutput& output, bool bar, AnswerPolicy answers, const UpdateStatus& status, Clock& clock,
                 ImageSizes sizes, JsonLines* events, ViewStyle style, ViewStop stop)
    : RunView(nullptr, &output, bar, answers, status, clock, sizes, events, std::move(style), std::move(stop)) {}

RunView::RunView(std::unique_ptr<ViewOutput> own, ViewOutput* output, bool bar, AnswerPolicy answers,
                 const UpdateStatus& status, Clock& clock, ImageSizes sizes, JsonLines* events, ViewStyle style,
                 ViewStop stop)
    : m_ownOutput(std::move(own)), m_output(output ? output : m_ownOutput.get()), m_bar(bar), m_answers(answers),
      m_status(status), m_clock(clock), m_sizes(sizes), m_events(events), m_style(std::move(style)),
      m_stop(std::move(stop)), m_restarting(loadResString(kTextRestarting)) {}

void RunView::markRunning(bool running) {
    if (m_markedRunning == running) return;
    m_markedRunning = running;
    if (m_stop.sequenceRunning) m_stop.sequenceRunning(running);
}

bool RunView::isCaughtUp() const {
    std::lock_guard lock(m_mutex);
    if (m_timer && m_seenIndex != m_status.blockIndex.load()) return false;
    return m_status.code() != STATUS_REBOOTING || m_statusLine == m_restarting;
}

int RunView::columns() const { return m_output->columns(); }

void RunView::putInPlace(const std::wstring& line, InPlace kind) {
    m_drawnColumns = columns();
    m_output->drawInPlace(line);
    m_inPlaceKind = kind;
}

void RunView::closeInPlace() {
    if (!m_output->hasInPlace()) return;
    m_output->keepInPlace();
    m_inPlaceKind = InPlace::None;
}

void RunView::eraseInPlace() {
    if (!m_output->hasInPlace()) return;
    m_output->eraseInPlace();
    m_inPlaceKind = InPlace::None;
    m_countdownLine.clear();
}

void RunView::printLine(const std::wstring& text, bool evenIfRepeated) {
    // The status line and the box that follows it often carry the same text: say it once.
    if (text == m_lastText && !evenIfRepeated) return;
    // The bar stays above the text; the countdown goes and comes back under it.
    if (m_inPlaceKind == InPlace::Countdown) {
        eraseInPlace();
    } else {
        closeInPlace();
    }
    m_output->line(text);
    m_lastText = text;
}

void RunView::setStatusLine(const std::wstring& text) {
    std::lock_guard lock(m_mutex);
    const bool changed = text != m_statusLine;
    m_statusLine = text;
    if (text.empty()) return;
    m_runningShown = true;
    m_runningShownChanged.notify_all();
    // On a terminal the countdown of the running sequence already says that the unit restarts: the
    // status line's own text there would only be a stray line in the middle of it.
    const bool countedDown = m_bar && m_timer && text == m_restarting;
    if (!countedDown) printLine(text);
    if (changed && m_events) m_events->status(text);
}

std::wstring RunView::statusLine() {
    std::lock_guard lock(m_mutex);
    return m_statusLine;
}

std::uint64_t RunView::sequenceBytes(std::int32_t blocks) const {
    const std::uint64_t size = m_sequence == UpdateSequence::BootLoader ? m_sizes.bootLoader : m_sizes.firmware;
    return size > 0 ? size : static_cast<std::uint64_t>(std::max(blocks, 0)) * kImageBlockSize;
}

void RunView::drawBar(const ProgressPoint& point) {
    const int width = columns();
    const bool open = m_inPlaceKind == InPlace::Bar;
    // Drawn again when it moved, or when the terminal's width changed under the open bar.
    if (point == m_barShown && (!open || width == m_drawnColumns)) return;
    // The throughput counts the time up to the block last seen moving, not the pauses after the last.
    if (point.block != m_barShown.block) m_barMovedMs = m_clock.tickMs();
    const std::uint64_t total = sequenceBytes(point.blocks);
    BarState state;
    state.bytesTotal = total;
    state.bytesSent =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(point.block, 0)) * kImageBlockSize, total);
    state.percent = point.percent;
    state.elapsedMs = m_barMovedMs - m_sequenceStartMs;
    m_barShown = point;
    std::string line = formatBar(state, width, m_style.language);
    // The end of a sequence often shows what the bar already showed (before a text line closed it).
    if (line == m_barLine && (!open || width == m_drawnColumns)) return;
    if (!open) closeInPlace();
    putInPlace(utf8ToWide(line), InPlace::Bar);
    m_barLine = std::move(line);
}

void RunView::drawCountdown() {
    const int width = columns();
    const std::vector<std::wstring> lines = m_countdown->lines(m_clock.tickMs(), m_style.language);
    // The fullest line that leaves the last column empty; the barest one otherwise.
    std::wstring line = lines.back();
    for (const std::wstring& candidate : lines) {
        if (displayColumns(candidate) < width) {
            line = candidate;
            break;
        }
    }
    if (m_inPlaceKind == InPlace::Countdown && line == m_countdownLine && width == m_drawnColumns) return;
    if (m_inPlaceKind == InPlace::Bar) closeInPlace();
    putInPlace(line, InPlace::Countdown);
    m_countdownLine = line;
}

void RunView::showProgress(const ProgressPoint& point) {
    const std::uint64_t now = m_clock.tickMs();
    if (m_bar) {
        drawBar(point);
    } else {
        for (const ProgressPoint& step : m_lineSteps.observe(point, now)) {
            m_output->line(cliText(CliText::ProgressLine, m_style.language,
                                   {std::to_wstring(step.percent), std::to_wstring(step.block),
                                    std::to_wstring(step.blocks)}));
        }
    }
    if (m_events) {
        for (const ProgressPoint& p : m_eventSteps.observe(point, now)) {
            m_events->progress(sequenceName(m_sequence), p.block, p.blocks, p.percent);
        }
    }
}

void RunView::look(bool sequenceRunning) {
    const std::int32_t blocks = m_status.blockCount.load();
    const std::int32_t index = m_status.blockIndex.load();
    const std::int32_t code = m_status.code();
    m_seenIndex = index;
    // The count is the previous sequence's until this transfer has set its own: wait for a new count,
    // the first block past index 0 (an image of the same block count), or a code that follows a whole
    // transfer. A transfer that never set a count (the link did not open) has no progress to show.
    if (blocks <= 0 || (blocks == m_countBefore && index == 0 && !followsWholeTransfer(code))) return;
    const std::int32_t accepted = acceptedBlocks(index, blocks, code);
    showProgress({progressPercent(accepted, blocks), accepted, blocks});
    if (accepted < blocks || !sequenceRunning || m_countdown) return;
    // The last block is in: from here the unit restarts, and nothing else moves for a while.
    m_countdown.emplace(m_sequence, m_clock.tickMs());
    if (!m_bar) printLine(RestartCountdown::notice(m_sequence, m_style.language));
}

void RunView::setProgress(int percent) {
    std::lock_guard lock(m_mutex);
    if (percent == 0) {
        // A new sequence: the bar starts under its running text, with the first block.
        m_lineSteps.restart();
        m_eventSteps.restart();
        m_barShown = ProgressPoint{-1, -1, 0};
        m_barLine.clear();
        return;
    }
    // The window fills its bar whatever happened; here the last look shows what the unit accepted.
    look(false);
    if (m_inPlaceKind == InPlace::Bar) closeInPlace();
}

void RunView::sequenceStarting(UpdateSequence sequence) {
    std::lock_guard lock(m_mutex);
    m_sequence = sequence;
    m_runningShown = false;
    m_seenIndex = m_status.blockIndex.load();
    m_countBefore = m_status.blockCount.load();
    m_sequenceStartMs = m_clock.tickMs();
    m_countdown.reset();
    markRunning(true);
}

void RunView::startProgressTimer() {
    std::lock_guard lock(m_mutex);
    m_timer = true;
}

void RunView::stopProgressTimer() {
    std::lock_guard lock(m_mutex);
    m_timer = false;
    if (m_inPlaceKind == InPlace::Countdown) eraseInPlace();
    m_countdown.reset();
    markRunning(false);
}

void RunView::pumpMessages() {
    std::lock_guard lock(m_mutex);
    if (!m_timer) return;
    look(true);
    if (m_bar && m_countdown) drawCountdown();
}

void RunView::showMessage(const std::wstring& text, MessageIcon) {
    std::lock_guard lock(m_mutex);
    printLine(text);
    if (m_events) m_events->message(text);
}

void RunView::showStepError(const std::wstring& text) {
    std::unique_lock lock(m_mutex);
    // The worker may fail at once, before the session has put up the running text: the lines keep the
    // order in which the window shows them, the running text under the box.
    m_runningShownChanged.wait_for(lock, kRunningTextWait, [this] { return m_runningShown; });
    printLine(text);
    if (m_events) m_events->message(text);
}

bool RunView::askYesNo(const std::wstring& text) {
    std::lock_guard lock(m_mutex);
    printLine(text, true);
    bool yes = false;
    switch (m_answers) {
        case AnswerPolicy::Yes:
            yes = m_automaticYes < kMaxAutomaticYes;
            m_automaticYes = yes ? m_automaticYes + 1 : 0;
            m_output->line(cliText(yes ? CliText::AnswerYes : CliText::AnswerNo, m_style.language));
            break;
        case AnswerPolicy::No:
            m_output->line(cliText(CliText::AnswerNo, m_style.language));
            break;
        case AnswerPolicy::Ask: {
            const auto answer = m_output->askLine(wideToUtf8(cliText(CliText::AnswerPrompt, m_style.language)),
                                                  m_stop.request ? *m_stop.request : m_neverStopped);
            yes = answer && !answer->empty() && ((*answer)[0] == 'y' || (*answer)[0] == 'Y');
            break;
        }
    }
    if (m_events) m_events->question(text, yes);
    return yes;
}

}  // namespace qzn::cli
