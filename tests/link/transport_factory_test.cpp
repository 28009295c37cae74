// The factory of transports: the emulated units of a scenario, or this system's serial devices, and a
// scenario that cannot be used said in the line the command line shows.
#include "link/factory/transport_factory.h"

#include <gtest/gtest.h>


#include "platform/clock.h"
#include "tests/support/temp_dir.h"

namespace qzn {
namespace {

TEST(TransportFactory, AScenarioGivesTheEmulatedUnits) {
    test::TempDir dir;
    dir.write("one.json", R"({"units":[{"port":3}]})");
    // Declared before the units, so it is destroyed after them and the pointer handed over stays
    // valid for their whole life.
    VirtualClock clock;
    UnitTransportFailure failure;
    const auto units = makeUnitTransport({"", (dir.path() / "one.json").string(), &clock}, failure);
    ASSERT_NE(units, nullptr) << failure.reason;
    LinkHandle handle = nullptr;
    // Port 3 is the one port the scenario names; a result of 0 or more counts as opened.
    EXPECT_GE(units->link().openComm(3, 5120, 5120, 19200, &handle), 0);
    units->link().closeComm(handle);
    EXPECT_NE(units->channel(), nullptr);
    EXPECT_NE(units->reportJson(), "");
}

TEST(TransportFactory, AScenarioThatCannotBeUsedIsSaid) {
    test::TempDir dir;
    dir.write("bad.json", "{");
    const std::string absent = (dir.path() / "absent.json").string();
    const std::string bad = (dir.path() / "bad.json").string();
    // The three paths fail at different steps: opening, reading a folder, and parsing, where "{"
    // ends before its object closes. Only the start is compared, because further detail follows
    // the last colon.
    const struct {
        std::string path;
        std::string reasonStart;
    } cases[] = {
        {absent, "cannot read the scenario " + absent + ": No such file or directory"},
        {dir.path().string(), "cannot read the scenario " + dir.path().string() + ": a folder, not a file"},
        {bad, "the scenario " + bad + " is not valid: "},
    };
    VirtualClock clock;
    for (const auto& c : cases) {
        UnitTransportFailure failure;
        EXPECT_EQ(makeUnitTransport({"", c.path, &clock}, failure), nullptr) << c.path;
        // For a reason shorter than the expected start, substr gives all of it, so the comparison
        // fails and nothing throws.
        EXPECT_EQ(failure.reason.substr(0, c.reasonStart.size()), c.reasonStart);
        EXPECT_FALSE(failure.noEmulator);
        EXPECT_FALSE(failure.serialPortsRefused);
    }
}

TEST(TransportFactory, WithoutAScenarioThisSystemsDevices) {
    test::TempDir dir;
    UnitTransportFailure failure;
    // An empty scenario path selects the serial devices, and the clock may then be null. The test
    // puts no file into the folder, so finding no device is not yet a failure here.
    const auto units = makeUnitTransport({(dir.path() / "unit-*").string(), "", nullptr}, failure);
    ASSERT_NE(units, nullptr) << failure.reason;
    EXPECT_EQ(units->channel(), nullptr);  // the serial devices have no command channel
    EXPECT_EQ(units->reportJson(), "");
}

}  // namespace
}  // namespace qzn
