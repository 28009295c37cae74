#pragma once
// What qzn900-update run shows: the status-line and message-box texts as lines, the progress of the
// running sequence (a bar with bytes, throughput and time left on a terminal, fitted to its width, a
// line per 10 % otherwise), the wait while the unit restarts, and the questions, asked on the terminal
// or answered by the command line. With --json the same happenings also go out as JSON lines.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/view/json_lines.h"
#include "cli/view/progress_steps.h"
#include "cli/view/restart_countdown.h"
#include "cli/view/view_output.h"
#include "platform/clock.h"
#include "platform/texts.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::cli {

enum class AnswerPolicy { Ask, Yes, No };

// Byte sizes of the two images (0: unknown, the blocks count instead).
struct ImageSizes {
    std::uint64_t firmware = 0;
    std::uint64_t bootLoader = 0;
};

// How the view speaks and how wide it may draw.
struct ViewStyle {
    // The language of the view's own lines (the restart countdown); the numbered texts come as they are.
    TextLanguage language = TextLanguage::English;
    // Columns of the terminal, asked at every redraw, since the window may be resized during an update;
    // null: the terminal that the view writes to.
    std::function<int()> columns;
};

// How the view takes part in stopping a run, as the session does: the stop request that ends a wait for
// an answer at the terminal, and whom the view tells that its sequence starts or stops writing a unit
// (the interrupt handler, whose notice says so).
struct ViewStop {
    const std::atomic<bool>* request = nullptr;  // null: nothing ends the wait but the answer
    std::function<void(bool running)> sequenceRunning;  // empty: nobody is told
};

class RunView final : public UpdateView, public StepPrompt {
public:
    // The minimum time between two progress events that are not at a 10 % step.
    static constexpr std::uint64_t kProgressEventIntervalMs = 200;

    // out: where the texts go; bar: draw the progress and the countdown in place (out is a terminal)
    // instead of lines; clock: the session's clock, which times the throughput, the progress events and
    // the countdown; events: the JSON lines, or null; stop: the run's stop request and its listener.
    RunView(std::FILE* out, bool bar, AnswerPolicy answers, const UpdateStatus& status, Clock& clock,
            ImageSizes sizes, JsonLines* events, ViewStyle style = {}, ViewStop stop = {});
    // The same into an output of the caller's (one unit's part of a shared one); style.columns is not
    // used, the output knows its width. output must outlive the view.
    RunView(ViewOutput& output, bool bar, AnswerPolicy answers, const UpdateStatus& status, Clock& clock,
            ImageSizes sizes, JsonLines* events, ViewStyle style = {}, ViewStop stop = {});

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
    // not keep a headless run asking forever. The count starts again after that No.
    static constexpr int kMaxAutomaticYes = 3;

private:
    // What is drawn in place (without a line end after it) at the bottom of the output.
    enum class InPlace { None, Bar, Countdown };

    // own: the output when the view has its own; output: the caller's otherwise.
    RunView(std::unique_ptr<ViewOutput> own, ViewOutput* output, bool bar, AnswerPolicy answers,
            const UpdateStatus& status, Clock& clock, ImageSizes sizes, JsonLines* events, ViewStyle style,
            ViewStop stop);
    // Tells the stop's listener, if any, that this view's sequence writes a unit or has ended.
    void markRunning(bool running);

    void printLine(const std::wstring& text, bool evenIfRepeated = false);
    // Looks at the counters and shows the progress; sequenceRunning: the sequence's worker still runs,
    // so that its last block starts the restart countdown.
    void look(bool sequenceRunning);
    void showProgress(const ProgressPoint& point);
    void drawBar(const ProgressPoint& point);
    void drawCountdown();
    void putInPlace(const std::wstring& line, InPlace kind);
    // Ends the line drawn in place, which stays on screen.
    void closeInPlace();
    // Blanks out the line drawn in place, for something to be printed where it was.
    void eraseInPlace();
    int columns() const;
    std::uint64_t sequenceBytes(std::int32_t blocks) const;

    std::unique_ptr<ViewOutput> m_ownOutput;
    ViewOutput* m_output;
    bool m_bar;
    AnswerPolicy m_answers;
    const UpdateStatus& m_status;
    Clock& m_clock;
    ImageSizes m_sizes;
    JsonLines* m_events;
    ViewStyle m_style;
    ViewStop m_stop;
    const std::atomic<bool> m_neverStopped{false};  // the stop request of a view given none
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
    InPlace m_inPlaceKind = InPlace::None;
    int m_drawnColumns = 0;  // the width of the output when the line in place was drawn
    bool m_markedRunning = false;  // this view has told the stop's listener that its sequence runs
    ProgressPoint m_barShown{-1, -1, 0};
    std::string m_barLine;
    std::optional<RestartCountdown> m_countdown;
    std::wstring m_countdownLine;
    ProgressSteps m_lineSteps;
    ProgressSteps m_eventSteps{kProgressEventIntervalMs};
    int m_automaticYes = 0;
};

}  // namespace qzn::cli
