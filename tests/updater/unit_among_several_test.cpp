// One session among several: which ports it may look at, how it finds its own unit by its serial number
// (also after the unit came back on a port another unit had), and that its trace is its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "protocol/update_requests.h"
#include "tests/support/log_capture.h"
#include "tests/updater/step_fixture.h"
#include "updater/unit_locator.h"
#include "updater/unit_ports.h"
#include "updater/update_steps.h"

namespace qzn::test {
namespace {

TEST(SerialKey, OneUnitWhateverTheCaseAndLeadingZeros) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Case cases[] = {
        {L"0012ABCD", L"12abcd", true},   {L"0012ABCD", L"0012ABCE", false}, {L"0", L"0000", true},
        {L"0", L"", false},               {L"00ABCDEF", L"ABCDEF0", false},  {L"FFFFFFFFF", L"FFFFFFFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(serialKey(c.a) == serialKey(c.b), c.same) << c.a << " " << c.b;
}

TEST(UnitPorts, APortIsLookedAtByItsHolderOrOneSearchAtATime) {
    UnitPorts ports;
    ports.hold(3, L"A");
    EXPECT_FALSE(ports.beginLook(3, L"B"));  // A's unit is there, and may be in an exchange
    EXPECT_TRUE(ports.beginLook(3, L"A"));
    ports.endLook(3, L"A", L"A");

    EXPECT_TRUE(ports.beginLook(5, L"B"));
    EXPECT_FALSE(ports.beginLook(5, L"C"));  // one search at a port at a time
    ports.endLook(5, L"B", L"C");            // B found C's unit there: C will look there first
    EXPECT_EQ(ports.heldBy(L"C"), 0);
    EXPECT_EQ(ports.lastSeen(L"C"), 5);
    EXPECT_TRUE(ports.beginLook(5, L"C"));
    ports.endLook(5, L"C", L"C");
    EXPECT_EQ(ports.heldBy(L"C"), 5);

    // A's unit restarts: its port is free for whichever unit comes back there, and A looks there first.
    ports.release(L"A");
    EXPECT_EQ(ports.heldBy(L"A"), 0);
    EXPECT_EQ(ports.lastSeen(L"A"), 3);
    EXPECT_TRUE(ports.beginLook(3, L"C"));
    ports.endLook(3, L"C", L"C");
    EXPECT_EQ(ports.heldBy(L"C"), 3);  // found anew: the port it held before is free
    EXPECT_TRUE(ports.beginLook(5, L"B"));
    ports.endLook(5, L"B", L"");
}

// Three emulated units and one session among several, for the unit with `serial`.
struct SeveralUnits {
    explicit SeveralUnits(const std::string& scenario, const std::wstring& serial)
        : emulator(emu::parseScenario(scenario), clock), locator(serial, ports) {}

    VirtualClock clock;
    emu::Emulator emulator;
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    UnitPorts ports;
    SerialUnitLocator locator;
    UpdateContext ctx{emulator.usbSerialLink(), clock, control, status, prompt, nullptr, AnswerWait::Paused, &locator};
    int requestsOf(std::size_t i, const std::string& word) const {
        const auto requests = emulator.report().units.at(i).requests;
        const auto found = requests.find(word);
        return found == requests.end() ? 0 : found->second;
    }
};

constexpr const char* kThreeUnits =
    R"({"units": [{"port": 2, "serial": "0000BEEF"}, {"port": 4, "serial": "0012ABCD"},
                  {"port": 6, "serial": "00ABCDEF"}]})";

TEST(FindUnitBySerial, AsksOnlyPortsThatNoOtherSessionHolds) {
    SeveralUnits s(kThreeUnits, L"abcdef");
    s.ports.hold(2, serialKey(L"0000BEEF"));
    s.ports.hold(4, serialKey(L"0012ABCD"));
    EXPECT_EQ(findUnit(s.ctx), 0);
    EXPECT_EQ(s.status.portNumber.load(), 6);
    EXPECT_EQ(s.ports.heldBy(serialKey(L"00ABCDEF")), 6);
    // The units of the other sessions saw nothing of this search.
    EXPECT_EQ(s.requestsOf(0, "RUINF"), 0);
    EXPECT_EQ(s.requestsOf(1, "RUINF"), 0);
    EXPECT_EQ(s.emulator.report().units[0].serialLink.opens, 0);
    EXPECT_EQ(s.emulator.report().units[1].serialLink.opens, 0);
    EXPECT_TRUE(s.emulator.report().protocolErrors.empty());
}

TEST(FindUnitBySerial, AsksItsOwnPortFirstAndFindsNothingElsewhere) {
    SeveralUnits s(kThreeUnits, L"12ABCD");
    s.ports.hold(4, serialKey(L"0012ABCD"));
    EXPECT_EQ(findUnit(s.ctx), 0);
    EXPECT_EQ(s.status.portNumber.load(), 4);
    EXPECT_EQ(s.requestsOf(0, "RUINF") + s.requestsOf(2, "RUINF"), 0);

    SeveralUnits absent(kThreeUnits, L"0012ABCE");
    absent.status.portNumber.store(9);
    EXPECT_EQ(findUnit(absent.ctx), -1);
    EXPECT_EQ(absent.status.portNumber.load(), 9);
    EXPECT_EQ(absent.ports.heldBy(serialKey(L"0012ABCE")), 0);
}

// The unit restarts and comes back on the port that another unit had; that other unit restarted
// too and is still away. The re-discovery of readUnitInfo finds it by its serial number.
TEST(FindUnitBySerial, AUnitBackOnAnotherUnitsPortIsItsOwn) {
    SeveralUnits s(R"({"units": [{"port": 2, "serial": "0000BEEF", "absentMs": 20000, "restarts": [{"port": 8}]},
                                 {"port": 4, "serial": "0012ABCD", "restarts": [{"port": 2}]}]})",
                   L"0012ABCD");
    s.ports.hold(4, serialKey(L"0012ABCD"));
    LinkHandle handle = nullptr;
    // The other unit restarts first, then this one.
    for (std::uint16_t port : {2, 4}) {
        ASSERT_EQ(s.emulator.usbSerialLink().openComm(port, 5120, 5120, 19200, &handle), 0);
        const Bytes restart = einitRestartRequest();
        s.emulator.usbSerialLink().writeComm(handle, restart.data(), static_cast<std::int32_t>(restart.size()));
        s.emulator.usbSerialLink().closeComm(handle);
    }
    s.ports.release(serialKey(L"0012ABCD"));
    EXPECT_EQ(readUnitInfo(s.ctx, 50), ERR_FIRMWARE_VERSION);  // back, still with its old firmware
    EXPECT_EQ(s.status.portNumber.load(), 2);
    EXPECT_EQ(s.status.unitSerialText, L"0012ABCD");
    EXPECT_EQ(s.ports.heldBy(serialKey(L"0012ABCD")), 2);
    EXPECT_EQ(s.requestsOf(0, "RUINF"), 0);
}

// A session's own trace destination.
class SessionTrace final : public LogSink {
public:
    long write(const LogRecord& record) override {
        lines.push_back(decodeLogRecordText(record));
        return static_cast<long>(record.size());
    }
    bool has(const std::wstring& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<std::wstring> lines;
};

// A clock that lets the test act at the first pause a search makes on it.
class FirstPauseClock final : public Clock {
public:
    std::int64_t calendarSeconds() override { return m_time.calendarSeconds(); }
    std::uint64_t tickMs() override { return m_time.tickMs(); }
    void sleepMs(std::uint32_t ms) override {
        if (auto act = std::exchange(onFirstPause, nullptr)) act();
        m_time.sleepMs(ms);
    }
    std::function<void()> onFirstPause;

private:
    VirtualClock m_time;
};

// Another session's search is asking the unit on a port who it is just when this search comes there. The
// search waits for that look to end and then asks, instead of passing the port by: two searches that keep
// the same pace would otherwise meet at that port at every attempt, and a unit that came back there would
// never be found by its own session. A port that another session holds is still passed by at once.
TEST(FindUnitBySerial, WaitsForAnotherSearchsLookAtAPortInsteadOfPassingItBy) {
    FirstPauseClock clock;
    emu::Emulator emulator(emu::parseScenario(kThreeUnits), clock);
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    UnitPorts ports;
    SerialUnitLocator locator(L"00ABCDEF", ports);
    UpdateContext ctx{emulator.usbSerialLink(), clock, control, status, prompt, nullptr, AnswerWait::Paused, &locator};
    ports.hold(2, serialKey(L"0000BEEF"));
    ASSERT_TRUE(ports.beginLook(6, L"OTHER"));
    clock.onFirstPause = [&ports] { ports.endLook(6, L"OTHER", serialKey(L"00ABCDEF")); };

    EXPECT_EQ(findUnit(ctx), 0);
    EXPECT_EQ(status.portNumber.load(), 6);
    EXPECT_EQ(emulator.report().units[0].serialLink.opens, 0) << "the held port was passed by";
}

TEST(StepTrace, GoesToTheSessionsOwnDestination) {
    LogCapture process;  // the process's log channel, switched on
    SessionTrace session;
    SeveralUnits s(kThreeUnits, L"0000BEEF");
    s.ctx.trace = &session;
    EXPECT_EQ(findUnit(s.ctx), 0);
    EXPECT_EQ(checkPowerSource(s.ctx), 0);
    EXPECT_TRUE(session.has(L"Connect_Port = 2"));
    EXPECT_TRUE(session.has(L"EBSTS Complete"));
    EXPECT_TRUE(session.has(L"54 32 06 00 52 55 49 4e 46 3a be 01 "));  // the request, as a hex line
    EXPECT_TRUE(process.lines().empty());
    // Without a destination of its own, the same lines go to the process's channel, as the dialog's do.
    s.ctx.trace = nullptr;
    EXPECT_EQ(checkPowerSource(s.ctx), 0);
    EXPECT_TRUE(process.contains(L"EBSTS Complete"));
}

}  // namespace
}  // namespace qzn::test
