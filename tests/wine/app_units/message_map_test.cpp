// Which handler of a dialog's message map answers a message.
#include "message_map_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Each handler appends its own word to calls, so one string shows which handlers ran and in what
// order. The handlers capture this, which holds because the map lives in the same fixture object.
class MessageMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.onCommand(1000, BN_CLICKED, [this] { calls += "update "; });
        map.onCommand(1, BN_CLICKED, [this] { calls += "close "; });
        map.onNotify(1003, NM_CLICK, [this](NMHDR&) {
            calls += "link ";
            return LRESULT{0};
        });
        // An empty result means not handled even though the handler ran; a result of 0 means
        // handled.
        map.onMessage(WM_TIMER, [this](WPARAM id, LPARAM) -> qzn::MessageResult {
            calls += "timer" + std::to_string(id) + " ";
            return std::nullopt;  // passed on to the default handling
        });
        map.onMessage(0x0401, [this](WPARAM, LPARAM) -> qzn::MessageResult {
            calls += "succeeded ";
            return 0;
        });
    }

    // The id goes into both wParam and the header, as Windows sends it. The header is a local,
    // valid only during the dispatch call.
    qzn::MessageResult notify(int id, UINT code) {
        NMHDR header{};
        header.idFrom = static_cast<UINT_PTR>(id);
        header.code = code;
        return map.dispatch(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&header));
    }

    qzn::MessageMap map;
    std::string calls;
};

TEST_F(MessageMapTest, ButtonClicksGoToTheirControlsHandlerOnly) {
    // The low word carries the control id and the high word the notification code. BN_CLICKED is
    // 0, so a click on 1000 is plain 1000, while a double click on it is 5 * 65536 + 1000 =
    // 328680.
    struct Case {
        WPARAM wParam;
        bool handled;
        const char* calls;
    } cases[] = {
        {MAKEWPARAM(1000, BN_CLICKED), true, "update "},
        {MAKEWPARAM(1, BN_CLICKED), true, "close "},
        {MAKEWPARAM(2, BN_CLICKED), false, ""},            // Cancel: the dialog's default
        {MAKEWPARAM(1000, BN_DOUBLECLICKED), false, ""},   // another notification of the same button
        {MAKEWPARAM(1001, BN_CLICKED), false, ""},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(map.dispatch(WM_COMMAND, c.wParam, 0).has_value(), c.handled) << LOWORD(c.wParam);
        EXPECT_EQ(calls, c.calls) << LOWORD(c.wParam);
    }
}

TEST_F(MessageMapTest, NotificationsMatchControlAndCode) {
    EXPECT_EQ(notify(1003, NM_CLICK), qzn::MessageResult{0});
    EXPECT_FALSE(notify(1003, NM_RETURN).has_value());
    EXPECT_FALSE(notify(1002, NM_CLICK).has_value());
    EXPECT_EQ(calls, "link ");
}

TEST_F(MessageMapTest, MessagesReachTheirHandlerWhichMayDecline) {
    EXPECT_FALSE(map.dispatch(WM_TIMER, 1234, 0).has_value());
    EXPECT_EQ(map.dispatch(0x0401, 7, 0), qzn::MessageResult{0});
    EXPECT_FALSE(map.dispatch(WM_PAINT, 0, 0).has_value());
    // The timer and WM_PAINT both gave an empty result; only this string shows that the timer's
    // handler was called.
    EXPECT_EQ(calls, "timer1234 succeeded ");
}

}  // namespace
