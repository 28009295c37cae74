#pragma once
// A view that records what the session shows and answers its questions from a script.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "updater/update_session.h"

namespace qzn::test {

class ScriptedView final : public UpdateView {
public:
    std::deque<bool> answers;  // Yes/No answers in order; No when they run out
    std::function<void()> onQuestion;  // runs before each answer (a test may change the unit here)
    std::function<void(UpdateSequence)> onSequence;  // runs as each sequence starts

    void setStatusLine(const std::wstring& text) override {
        std::lock_guard lock(m_mutex);
        m_statusLine = text;
        m_statusLines.push_back(text);
    }
    std::wstring statusLine() override {
        std::lock_guard lock(m_mutex);
        return m_statusLine;
    }
    void setProgress(int percent) override { progress.push_back(percent); }
    void setButtonsEnabled(bool enabled) override { buttons.push_back(enabled); }
    void startProgressTimer() override { ++timerStarts; timerRunning = true; }
    void stopProgressTimer() override { timerRunning = false; }
    void pumpMessages() override { ++pumps; }
    void showMessage(const std::wstring& text, MessageIcon icon) override {
        messages.push_back(text);
        icons.push_back(icon);
    }
    bool askYesNo(const std::wstring& text) override {
        questions.push_back(text);
        if (onQuestion) onQuestion();
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }

    void sequenceStarting(UpdateSequence sequence) override {
        sequences.push_back(sequence);
        if (onSequence) onSequence(sequence);
    }

    std::vector<std::wstring> statusLines() const {
        std::lock_guard lock(m_mutex);
        return m_statusLines;
    }

    std::vector<int> progress;
    std::vector<bool> buttons;
    std::vector<std::wstring> messages;
    std::vector<MessageIcon> icons;
    std::vector<std::wstring> questions;
    std::vector<UpdateSequence> sequences;
    int timerStarts = 0;
    bool timerRunning = false;
    int pumps = 0;

private:
    mutable std::mutex m_mutex;
    std::wstring m_statusLine;
    std::vector<std::wstring> m_statusLines;
};

}  // namespace qzn::test
