#pragma once
// What qzn900-update run shows: the status-line and message-box texts as lines, the progress of the
// running sequence (a bar with bytes, throughput and time left on a terminal, a line per 10 % otherwise),
// and the questions, asked on the terminal or answered by the command line. With --json the same
// happenings also go out as JSON lines.
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/json_lines.h"
#include "cli/progress_steps.h"
#include "platform/clock.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::cli {

enum class AnswerPolicy { Ask, Yes, No };

// Byte sizes of the two images (0: unknown, the blocks count instead).
struct ImageSizes {
    std::uint64_t firmware = 0;
    std::uint64_t bootLoader = 0;
};

class TerminalView final : public UpdateView, public StepPrompt {
public:
    // The minimum time between two progress events that are not at a 10 % step.
    static constexpr std::uint64_t kProgressEventIntervalMs = 200;

    // out: where the texts go; bar: draw a progress bar in place (out is a terminal) instead of lines;
    // clock: the session's clock, which times the throughput and the progress events; events: the JSON
    // lines, or null.
    TerminalView(std::FILE* out, bool bar, AnswerPolicy answers, const UpdateStatus& status, Clock& clock,
                 ImageSizes sizes, JsonLines* events);

    void setStatusLine(const std::wstring& text) override;
    std::wstring statusLine() override;
    void setProgress(int percent) override;
    void setButtonsEnabled(bool) override {}
    void startProgressTimer() override;
    void stopProgressTimer() override;
    void pumpMessages() override;
    void showMessage(const std::wstring& text, MessageIcon icon) override;
    bool askYesNo(const std::wstring& text) override;
    void sequenceStarting(UpdateSequence sequence) override;
    void showStepError(const std::wstring& text) override;

    // Whether the view has shown what the worker published last: the block index of the running
    // sequence and the restart (paces a virtual clock, so that an emulated run shows what a real one does).
    bool isCaughtUp() const;

    // A --yes answers this many questions in a row with Yes, then No: a unit that never answers must
    // not keep a headless run asking forever.
    static constexpr int kMaxAutomaticYes = 3;

private:
    void printLine(const std::wstring& text, bool evenIfRepeated = false);
    void showProgress(const ProgressPoint& point);
    void drawBar(const ProgressPoint& point);
    void endBar();
    std::uint64_t sequenceBytes(std::int32_t blocks) const;

    std::FILE* m_out;
    bool m_bar;
    AnswerPolicy m_answers;
    const UpdateStatus& m_status;
    Clock& m_clock;
    ImageSizes m_sizes;
    JsonLines* m_events;
    mutable std::mutex m_mutex;
    std::wstring m_statusLine;
    std::wstring m_lastText;
    UpdateSequence m_sequence = UpdateSequence::Firmware;
    std::uint64_t m_sequenceStartMs = 0;
    std::uint64_t m_barMovedMs = 0;
    bool m_timer = false;
    // Whether the running text of the sequence is out; a step's box waits for it, a little.
    static constexpr std::chrono::milliseconds kRunningTextWait{1000};
    bool m_runningShown = true;
    std::condition_variable m_runningShownChanged;
    std::int32_t m_seenIndex = 0;
    std::int32_t m_countBefore = 0;  // blockCount as the sequence started
    std::wstring m_restarting;
    bool m_barOpen = false;
    ProgressPoint m_barShown{-1, -1, 0};
    std::string m_barLine;
    ProgressSteps m_lineSteps;
    ProgressSteps m_eventSteps{kProgressEventIntervalMs};
    int m_automaticYes = 0;
};

}  // namespace qzn::cli
