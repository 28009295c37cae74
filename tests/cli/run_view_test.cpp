// The run view as a person at the cable sees it: a bar that fits the terminal whatever its width,
// the wait while the unit restarts, and progress that claims no more than the unit accepted.
#include "cli/view/run_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/view/display_width.h"
#include "cli/view/json_lines.h"
#include "cli/view/restart_countdown.h"
#include "platform/clock.h"
#include "platform/text_convert.h"
#include "updater/update_status.h"

namespace qzn::cli {
namespace {

// Everything the view wrote, and what it wrote since the last look.
class RawCapture {
public:
    RawCapture() : m_file(std::tmpfile()) {}
    ~RawCapture() { std::fclose(m_file); }
    std::FILE* file() { return m_file; }
    std::string all() {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) text.append(buffer, n);
        std::fseek(m_file, 0, SEEK_END);
        return text;
    }
    std::string fresh() {
        const std::string text = all();
        const std::string news = text.substr(m_seen);
        m_seen = text.size();
        return news;
    }

private:
    std::FILE* m_file;
    std::size_t m_seen = 0;
};

// The pieces of output between carriage returns and line ends: what a terminal shows on one row.
std::vector<std::string> rows(const std::string& text) {
    std::vector<std::string> out;
    std::string row;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            out.push_back(row);
            row.clear();
        } else {
            row.push_back(c);
        }
    }
    if (!row.empty()) out.push_back(row);
    return out;
}

int columnsOf(const std::string& row) { return displayColumns(utf8ToWide(row)); }

// A sequence driven as the session drives it, on a terminal of a width the test sets.
struct TerminalRun {
    explicit TerminalRun(bool bar, TextLanguage language = TextLanguage::English)
        : view(out.file(), bar, AnswerPolicy::No, status, clock, ImageSizes{3 * 1024 * 1024, 5000},
               bar ? nullptr : &events, ViewStyle{language, [this] { return width; }}) {
        status.statusCode.store(STATUS_BUSY);
    }
    void start(UpdateSequence sequence, const wchar_t* running) {
        view.setProgress(0);
        view.startProgressTimer();
        view.sequenceStarting(sequence);
        view.setStatusLine(running);
    }
    // One look of the waiting loop after ms of the worker's time; every row written meanwhile must leave
    // the last column of the terminal empty.
    void look(std::uint64_t ms) {
        clock.advance(ms);
        view.pumpMessages();
        for (const std::string& row : rows(out.fresh())) {
            EXPECT_LT(columnsOf(row), width) << "at width " << width << ": " << row;
        }
    }

    RawCapture out;
    RawCapture json;
    JsonLines events{json.file()};
    VirtualClock clock;
    UpdateStatus status;
    int width = 80;
    RunView view;
};

// The view tells the run's stop listener (the interrupt handler, whose notice depends on it) when its
// sequence starts and stops writing the unit, once each way, however often the session repeats itself.
TEST(RunView, TellsItsStopListenerOnceEachWayPerSequence) {
    RawCapture out;
    VirtualClock clock;
    UpdateStatus status;
    const std::atomic<bool> stop{false};
    std::vector<bool> told;
    RunView view(out.file(), false, AnswerPolicy::No, status, clock, ImageSizes{}, nullptr, ViewStyle{},
                 ViewStop{&stop, [&told](bool running) { told.push_back(running); }});
    view.stopProgressTimer();  // nothing runs yet: nothing to tell
    for (const UpdateSequence sequence : {UpdateSequence::BootLoader, UpdateSequence::Firmware}) {
        view.startProgressTimer();
        view.sequenceStarting(sequence);
        view.sequenceStarting(sequence);
        view.stopProgressTimer();
        view.stopProgressTimer();
    }
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

TEST(RunView, BarFitsTheTerminalAsItIsResized) {
    TerminalRun run(true);
    run.start(UpdateSequence::Firmware, L"Updating");
    run.status.blockCount.store(768);  // 3 MiB
    const int widths[] = {80, 50, 120, 40, 80};
    for (int index = 0; index < 768; ++index) {
        run.width = widths[index * 5 / 768];
        run.status.blockIndex.store(index);
        run.look(40);
    }
    // Each width got the bar it has room for: the wide terminal the exact bytes, the narrow one less.
    std::vector<std::string> bars;
    for (const std::string& row : rows(run.out.all())) {
        if (!row.empty() && row[0] == '[') bars.push_back(row);
    }
    ASSERT_FALSE(bars.empty());
    EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](const std::string& b) { return b.size() > 80; }));
    EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](const std::string& b) { return b.size() < 40; }));
    // A block every 40 ms: 100 KiB/s. The blanks after it cover what the longer line before left.
    std::string last = bars.back().substr(bars.back().find(']'));
    last.erase(last.find_last_not_of(' ') + 1);
    EXPECT_EQ(last, "] 100%  3145728/3145728 bytes  100.0 KiB/s");
}

TEST(RunView, RestartIsCountedDownAndTheBarStaysFull) {
    TerminalRun run(true);
    run.start(UpdateSequence::Firmware, L"Updating");
    run.status.blockCount.store(26);
    for (int index = 0; index < 26; ++index) {
        run.status.blockIndex.store(index);
        run.look(40);
    }
    // The last block is in: the countdown of the restart replaces the bar at the bottom.
    run.look(10);
    EXPECT_NE(run.out.all().find("Restarting the unit, do not disconnect it: 16 s"), std::string::npos);
    run.look(5000);
    run.status.publish(STATUS_REBOOTING);
    run.look(10);
    const std::wstring restartingText = loadResString(kTextRestarting);  // the status line's, as the session sets it
    run.view.setStatusLine(restartingText);
    run.look(9000);
    EXPECT_NE(run.out.all().find("Restarting the unit, do not disconnect it: 2 s"), std::string::npos);
    run.look(5000);  // past the expected time: the longest the unit may still take
    EXPECT_NE(run.out.all().find("Waiting for the unit to answer, do not disconnect it: at most 47 s"), std::string::npos);
    run.width = 40;
    run.look(10);
    EXPECT_NE(run.out.all().find("Waiting: at most 47 s"), std::string::npos);

    run.status.publish(STATUS_OK);
    run.view.stopProgressTimer();
    run.view.setProgress(100);
    run.view.setStatusLine(L"Update succeeded");
    const std::vector<std::string> drawn = rows(run.out.all());
    // The countdown says that the unit restarts: the status line's "Restarting." is no stray line in it.
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), wideToUtf8(restartingText)), drawn.end()) << run.out.all();
    // After the restart began nothing of the bar comes back, and the countdown is gone before the text.
    std::size_t restarting = 0;
    while (drawn[restarting].rfind("Restarting the unit", 0) != 0) ++restarting;
    for (std::size_t i = restarting; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].find('['), std::string::npos) << drawn[i];
    ASSERT_GE(drawn.size(), 3u);
    EXPECT_EQ(drawn[drawn.size() - 1], "Update succeeded");
    EXPECT_EQ(drawn[drawn.size() - 2].find_first_not_of(' '), std::string::npos);  // the countdown, blanked out
}

// The window narrows and a text comes before the next look: the countdown drawn for the wider window is
// left as it is rather than blanked out with more blanks than the window holds.
TEST(RunView, ATextRightAfterTheWindowNarrowedDoesNotWrap) {
    TerminalRun run(true);
    run.start(UpdateSequence::Firmware, L"Updating");
    run.status.blockCount.store(2);
    run.status.blockIndex.store(1);
    run.look(40);
    run.look(10);  // the countdown, 47 columns
    run.width = 30;
    run.view.setStatusLine(L"Restarting.");
    for (const std::string& row : rows(run.out.fresh())) EXPECT_LT(columnsOf(row), 30) << row;
}

// Without a terminal: one line says what the wait is, between the last progress line and the restart.
TEST(RunView, WithoutATerminalTheRestartIsOneLine) {
    TerminalRun run(false, TextLanguage::Japanese);
    run.start(UpdateSequence::BootLoader, L"アップデート中(Boot Loader)");
    run.status.blockCount.store(2);
    for (int index = 0; index < 2; ++index) {
        run.status.blockIndex.store(index);
        run.look(40);
    }
    run.look(1000);
    run.status.publish(STATUS_REBOOTING);
    run.look(10);
    run.view.setStatusLine(L"再起動しています。");
    run.status.publish(STATUS_OK);
    run.view.stopProgressTimer();
    run.view.setProgress(100);
    const std::vector<std::string> lines = rows(run.out.all());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "進捗 100%（ブロック 2/2）");
    EXPECT_EQ(lines[lines.size() - 2], "本体を再起動しています。接続を外さないでください（約 13 秒）");
    EXPECT_EQ(lines[lines.size() - 1], "再起動しています。");
}

// A transfer that fails shows what the unit accepted, never a full bar: the window fills its bar at the
// end whatever happened, the headless view does not.
TEST(RunView, AFailedTransferIsNotShownFull) {
    TerminalRun run(false);
    run.start(UpdateSequence::Firmware, L"Updating");
    run.status.blockCount.store(26);
    for (int index = 0; index < 5; ++index) {
        run.status.blockIndex.store(index);
        run.look(40);
    }
    run.status.publish(ERR_NO_ANSWER);
    run.view.stopProgressTimer();
    run.view.setProgress(100);
    const std::string text = run.out.all();
    EXPECT_NE(text.find("progress 10% (block 3 of 26)"), std::string::npos) << text;
    EXPECT_EQ(text.find("progress 20%"), std::string::npos) << text;
    EXPECT_EQ(text.find("Restarting"), std::string::npos) << text;
    EXPECT_EQ(run.json.all().find("\"percent\":100"), std::string::npos);
}

// A one-block image: index 0 says nothing about the block until the restart shows the transfer whole.
TEST(RunView, OneBlockIsWholeOnceTheUnitRestarts) {
    TerminalRun run(false);
    run.start(UpdateSequence::BootLoader, L"Updating (Boot Loader)");
    run.status.blockCount.store(1);
    run.look(40);
    EXPECT_EQ(run.out.all().find("progress 100%"), std::string::npos);
    run.status.publish(STATUS_REBOOTING);
    run.look(10);
    EXPECT_NE(run.out.all().find("progress 100% (block 1 of 1)"), std::string::npos);
}

TEST(RestartCountdown, CountsDownTheExpectedWaitThenTheLongest) {
    // Firmware: 5 s pause, restart, 10 s pause, half a second for the unit's answer.
    EXPECT_EQ(RestartCountdown::expectedMs(UpdateSequence::Firmware), 15500u);
    EXPECT_EQ(RestartCountdown::expectedMs(UpdateSequence::BootLoader), 13000u);
    const RestartCountdown countdown(UpdateSequence::Firmware, 1000);
    struct Case {
        std::uint64_t now;
        const wchar_t* english;
        const wchar_t* japanese;
    };
    const Case cases[] = {
        {1000, L"Restarting the unit, do not disconnect it: 16 s", L"本体を再起動しています。接続を外さないでください: あと 16 秒"},
        {16400, L"Restarting the unit, do not disconnect it: 1 s", L"本体を再起動しています。接続を外さないでください: あと 1 秒"},
        {16500, L"Waiting for the unit to answer, do not disconnect it: at most 50 s",
         L"本体の応答を待っています。接続を外さないでください: 最長あと 50 秒"},
        {90000, L"Waiting for the unit to answer, do not disconnect it: at most 0 s",
         L"本体の応答を待っています。接続を外さないでください: 最長あと 0 秒"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countdown.lines(c.now, TextLanguage::English).front(), c.english) << c.now;
        EXPECT_EQ(countdown.lines(c.now, TextLanguage::Japanese).front(), c.japanese) << c.now;
    }
    // Every shorter form keeps the seconds.
    for (const std::wstring& line : countdown.lines(2000, TextLanguage::Japanese)) {
        EXPECT_NE(line.find(L"15"), std::wstring::npos) << wideToUtf8(line);
    }
}

}  // namespace
}  // namespace qzn::cli
