// Progress as qzn900-update shows it: the points reported (10 % steps, timed events), the terminal bar,
// and the progress events of a whole sequence as the view emits them.
#include <gtest/gtest.h>

#include <regex>
#include <picojson.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/view/display_width.h"
#include "cli/view/json_lines.h"
#include "cli/view/progress_bar.h"
#include "cli/view/progress_steps.h"
#include "cli/view/run_view.h"
#include "platform/clock.h"
#include "platform/text_convert.h"
#include "updater/update_status.h"

namespace qzn::cli {
namespace {

std::vector<int> percents(const std::vector<ProgressPoint>& points) {
    std::vector<int> out;
    for (const auto& p : points) out.push_back(p.percent);
    return out;
}

TEST(ProgressSteps, EveryTenPercentStepOnceEvenWhenPassedBetweenLooks) {
    ProgressSteps steps;
    EXPECT_TRUE(steps.observe({5, 4, 67}, 0).empty());
    EXPECT_EQ(percents(steps.observe({34, 24, 67}, 10)), (std::vector<int>{10, 20, 30}));
    EXPECT_TRUE(steps.observe({34, 24, 67}, 20).empty());
    EXPECT_TRUE(steps.observe({20, 15, 67}, 30).empty());  // never back
    const auto at40 = steps.observe({40, 28, 67}, 40);
    ASSERT_EQ(at40.size(), 1u);
    EXPECT_EQ(at40[0], (ProgressPoint{40, 28, 67}));  // reached exactly: the block looked at
    EXPECT_EQ(percents(steps.observe({100, 67, 67}, 50)), (std::vector<int>{50, 60, 70, 80, 90, 100}));
    steps.restart();
    EXPECT_EQ(percents(steps.observe({10, 2, 2}, 60)), (std::vector<int>{10}));
}

TEST(ProgressSteps, StepPassedBetweenLooksCarriesTheBlockThatReachedIt) {
    ProgressSteps steps;
    // With 26 blocks, 10 % is first reached when 3 are accepted (3 / 26 = 11 %).
    const auto points = steps.observe({50, 13, 26}, 0);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0], (ProgressPoint{10, 3, 26}));
    EXPECT_EQ(points[4].block, 13);
}

TEST(ProgressSteps, TimedPointsNotMoreOftenThanTheInterval) {
    ProgressSteps steps(200);
    EXPECT_EQ(percents(steps.observe({0, 1, 300}, 0)), (std::vector<int>{0}));
    EXPECT_TRUE(steps.observe({0, 2, 300}, 150).empty());
    EXPECT_EQ(steps.observe({0, 3, 300}, 200), (std::vector<ProgressPoint>{{0, 3, 300}}));
    EXPECT_TRUE(steps.observe({0, 3, 300}, 900).empty());  // nothing moved
    EXPECT_EQ(percents(steps.observe({10, 31, 300}, 910)), (std::vector<int>{10}));  // a step: at once
    EXPECT_TRUE(steps.observe({10, 32, 300}, 1000).empty());
}

TEST(ProgressBar, ShowsBytesThroughputAndTimeLeft) {
    const std::string bar30 = "[===============>              ]";
    EXPECT_EQ(formatBar({50, 143360, 286720, 10000}, 200), bar30 + "  50%  143360/286720 bytes  14.0 KiB/s  10 s left");
    EXPECT_EQ(formatBar({0, 0, 272000, 0}, 200), "[" + std::string(30, ' ') + "]   0%  0/272000 bytes");
    EXPECT_EQ(formatBar({100, 272000, 272000, 20000}, 200),
              "[" + std::string(30, '=') + "] 100%  272000/272000 bytes  13.3 KiB/s");
    EXPECT_EQ(formatBar({3, 4096, 272000, 0}, 200), "[" + std::string(30, ' ') + "]   3%  4096/272000 bytes");  // no time yet
}

// The line never reaches the terminal's last column, so a redraw never wraps; what gives way first is
// the exact byte count, then the throughput, the time left and the bar.
TEST(ProgressBar, FitsTheTerminal) {
    struct Case {
        int columns;
        BarState state;
        std::string expected;
    };
    const BarState threeMiB{45, 1417216, 3145728, 100000};  // 3 MiB at 13.8 KiB/s: 2 minutes left
    const Case cases[] = {
        {80, threeMiB, "[===========>             ]  45%  1417216/3145728 bytes  13.8 KiB/s  122 s left"},
        {60, threeMiB, "[=====>       ]  45%  1384/3072 KiB  13.8 KiB/s  122 s left"},
        {50, threeMiB, "[======>        ]  45%  1384/3072 KiB  122 s left"},
        {35, threeMiB, "[======>        ]  45%  122 s left"},
        {20, threeMiB, "[=====>      ]  45%"},
        {8, threeMiB, "45%"},
        {3, threeMiB, "45"},
        {50, {45, 11534336, 25165824, 10000}, "[=======>        ]  45%  11.0/24.0 MiB  12 s left"},
    };
    for (const Case& c : cases) {
        const std::string line = formatBar(c.state, c.columns);
        EXPECT_EQ(line, c.expected) << c.columns;
        EXPECT_LT(static_cast<int>(line.size()), c.columns) << line;
    }
}

// In Japanese the time left is Japanese too, and the bar gives way by the columns its wide characters
// take, not by their bytes.
TEST(ProgressBar, FitsTheTerminalInJapanese) {
    const BarState threeMiB{45, 1417216, 3145728, 100000};
    EXPECT_EQ(formatBar(threeMiB, 35, TextLanguage::Japanese), "[======>       ]  45%  残り 122 秒");
    EXPECT_EQ(formatBar(threeMiB, 80, TextLanguage::Japanese),
              "[==========>            ]  45%  1417216/3145728 バイト  13.8 KiB/s  残り 122 秒");
    for (const int columns : {80, 60, 50, 35, 20}) {
        const std::string line = formatBar(threeMiB, columns, TextLanguage::Japanese);
        EXPECT_LT(displayColumns(utf8ToWide(line)), columns) << line;
        EXPECT_GE(displayColumns(utf8ToWide(line)), columns - 3) << line;  // and takes what there is
        EXPECT_EQ(line.find("left"), std::string::npos) << line;
        EXPECT_EQ(line.find("bytes"), std::string::npos) << line;
    }
}

TEST(ProgressBar, RateUnits) {
    EXPECT_EQ(formatRate(512), "512 B/s");
    EXPECT_EQ(formatRate(11.2 * 1024), "11.2 KiB/s");
    EXPECT_EQ(formatRate(3 * 1024 * 1024), "3.0 MiB/s");
}

// The view's output in a temporary file.
class Captured {
public:
    Captured() : m_file(std::tmpfile()) {}
    ~Captured() { std::fclose(m_file); }
    std::FILE* file() { return m_file; }
    std::vector<std::string> lines() {
        std::fflush(m_file);
        std::rewind(m_file);
        std::vector<std::string> out;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, m_file)) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            // The moment each event was written changes from run to run: the lines are compared without it
            // (its form has its own test).
            out.push_back(std::regex_replace(line, std::regex(R"(,"time":"[^"]*")"), ""));
        }
        return out;
    }

private:
    std::FILE* m_file;
};

// A view without a terminal, its text lines and JSON lines captured, on a virtual clock.
struct ViewWithEvents {
    // statusCode reads 1000 while a sequence runs, as the session sets it.
    explicit ViewWithEvents(AnswerPolicy answers = AnswerPolicy::No)
        : view(text.file(), false, answers, (status.statusCode.store(STATUS_BUSY), status), clock, ImageSizes{}, &events) {}
    Captured text;
    Captured json;
    JsonLines events{json.file()};
    VirtualClock clock;
    UpdateStatus status;
    RunView view;
};

TEST(RunViewEvents, ProgressEventsOfASequenceAreInOrderStepwiseAndSpaced) {
    ViewWithEvents v;
    auto& [text, json, events, clock, status, view] = v;

    view.setProgress(0);
    view.startProgressTimer();
    view.sequenceStarting(UpdateSequence::BootLoader);
    view.setStatusLine(L"Updating (Boot Loader)");
    status.blockCount.store(67);
    for (int index = 0; index < 67; ++index) {
        status.blockIndex.store(index);
        for (int look = 0; look < 3; ++look) {  // three looks a block, 40 ms apart
            view.pumpMessages();
            clock.advance(40);
        }
    }
    view.stopProgressTimer();
    view.setProgress(100);

    std::vector<int> stepsSeen;
    int lastPercent = -1;
    int progressEvents = 0;
    for (const std::string& line : json.lines()) {
        picojson::value value;
        ASSERT_EQ(picojson::parse(value, line), "") << line;
        const auto& o = value.get<picojson::object>();
        if (o.at("event").get<std::string>() != "progress") continue;
        ++progressEvents;
        EXPECT_EQ(o.at("sequence").get<std::string>(), "bootloader");
        EXPECT_EQ(o.at("blocks").get<double>(), 67);
        const int percent = static_cast<int>(o.at("percent").get<double>());
        EXPECT_GE(percent, lastPercent) << line;
        lastPercent = percent;
        if (percent % 10 == 0 && (stepsSeen.empty() || stepsSeen.back() != percent)) stepsSeen.push_back(percent);
        // The percent of the blocks accepted (index 0 counts as none, index i as i + 1); a 10 % step
        // carries the count with which it was reached.
        const auto block = static_cast<int>(o.at("block").get<double>());
        const int ofBlocks = block * 100 / 67;
        if (percent == 100) {
            EXPECT_EQ(block, 67);
        } else if (percent % 10 == 0) {
            EXPECT_GE(ofBlocks, percent) << line;
            EXPECT_LT((block - 1) * 100 / 67, percent) << line;
        } else {
            EXPECT_EQ(percent, ofBlocks) << line;
        }
    }
    EXPECT_EQ(stepsSeen, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    // 67 blocks over 8 s of the view's clock: at most one event per 200 ms besides the ten steps.
    EXPECT_LE(progressEvents, 8040 / 200 + 1 + 10);
    EXPECT_GT(progressEvents, 20);
    // Without a terminal the text lines are one a step, as before.
    std::vector<std::string> progressLines;
    for (const auto& line : text.lines()) {
        if (line.rfind("progress ", 0) == 0) progressLines.push_back(line.substr(0, line.find(' ', 9)));
    }
    EXPECT_EQ(progressLines.size(), 10u);
    EXPECT_EQ(progressLines.back(), "progress 100%");
}

// The boot-loader sequence starts while blockCount still holds the firmware's count: no event may
// carry it.
TEST(RunViewEvents, SecondSequenceWaitsForItsOwnBlockCount) {
    ViewWithEvents v;
    auto& [text, json, events, clock, status, view] = v;
    status.blockCount.store(26);
    status.blockIndex.store(0);
    view.setProgress(0);
    view.startProgressTimer();
    view.sequenceStarting(UpdateSequence::BootLoader);
    view.pumpMessages();  // before the transfer has set the count
    clock.advance(300);
    status.blockCount.store(2);
    view.pumpMessages();
    const std::vector<std::string> lines = json.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"block":0,"blocks":2,"event":"progress","percent":0,"sequence":"bootloader"})");
}

// A worker that fails at once shows its box before the session has put up the running text: the
// lines still come in the window's order.
TEST(RunViewEvents, StepBoxComesAfterTheRunningText) {
    ViewWithEvents v;
    auto& [text, json, events, clock, status, view] = v;
    view.sequenceStarting(UpdateSequence::Firmware);
    std::thread worker([&v] { v.view.showStepError(L"USB open error"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    view.setStatusLine(L"Updating");
    worker.join();
    EXPECT_EQ(text.lines(), (std::vector<std::string>{"Updating", "USB open error"}));
    EXPECT_EQ(json.lines(), (std::vector<std::string>{R"({"event":"status","text":"Updating"})",
                                                      R"({"event":"message","text":"USB open error"})"}));
}

TEST(RunViewEvents, StatusMessageAndQuestionEvents) {
    ViewWithEvents v(AnswerPolicy::Yes);
    auto& [text, json, events, clock, status, view] = v;
    view.setStatusLine(L"");            // cleared: no event
    view.setStatusLine(L"アップデート中");
    view.setStatusLine(L"アップデート中");  // unchanged: no event
    view.showStepError(L"USBオープンエラー");
    EXPECT_TRUE(view.askYesNo(L"a\n\nb"));
    EXPECT_EQ(json.lines(), (std::vector<std::string>{
                                R"({"event":"status","text":"アップデート中"})",
                                R"({"event":"message","text":"USBオープンエラー"})",
                                R"({"answer":true,"event":"question","text":"a\n\nb"})",
                            }));
}

}  // namespace
}  // namespace qzn::cli
