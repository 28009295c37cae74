#pragma once
// What qzn900-update run shows: the status-line and message-box texts as lines, the progress of the
// running sequence (a bar on a terminal, a line per 10 % otherwise), and the questions, asked on the
// terminal or answered by the command line.
#include <cstdio>
#include <mutex>
#include <string>

#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::cli {

enum class AnswerPolicy { Ask, Yes, No };

class TerminalView final : public UpdateView, public StepPrompt {
public:
    // out: where the texts go; bar: draw a progress bar in place (out is a terminal) instead of lines.
    TerminalView(std::FILE* out, bool bar, AnswerPolicy answers, const UpdateStatus& status);

    void setStatusLine(const std::wstring& text) override;
    std::wstring statusLine() override;
    void setProgress(int percent) override;
    void setButtonsEnabled(bool) override {}
    void startProgressTimer() override;
    void stopProgressTimer() override;
    void pumpMessages() override;
    void showMessage(const std::wstring& text, MessageIcon icon) override;
    bool askYesNo(const std::wstring& text) override;
    void showStepError(const std::wstring& text) override;

    // The text shown last (status line or message), for the summary.
    std::wstring lastText() const;

    // A --yes answers this many questions in a row with Yes, then No: a unit that never answers must
    // not keep a headless run asking forever.
    static constexpr int kMaxAutomaticYes = 3;

private:
    void printLine(const std::wstring& text, bool evenIfRepeated = false);
    void showProgress(int percent, std::int32_t block, std::int32_t blocks);
    void endBar();

    std::FILE* m_out;
    bool m_bar;
    AnswerPolicy m_answers;
    const UpdateStatus& m_status;
    mutable std::mutex m_mutex;
    std::wstring m_statusLine;
    std::wstring m_lastText;
    bool m_timer = false;
    bool m_barOpen = false;
    int m_shownPercent = -1;
    std::int32_t m_shownBlock = -1;
    int m_automaticYes = 0;
};

}  // namespace qzn::cli
