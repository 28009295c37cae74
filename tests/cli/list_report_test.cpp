// What qzn900-update list makes of a unit's answers: its power as the update's power check reads it,
// and whether it runs the package's version as the version check compares.
#include "cli/view/list_report.h"

#include <gtest/gtest.h>

namespace qzn::cli {
namespace {

TEST(ListReport, PowerAsThePowerCheckReadsIt) {
    struct Case {
        bool answered;
        const wchar_t* ext;
        const wchar_t* batt;
        PowerState state;
        long level;
    };
    const Case cases[] = {
        {true, L"1", L"", PowerState::External, 0},  {true, L"00", L"0", PowerState::External, 0},
        {true, L"0", L"3", PowerState::Battery, 3},  {true, L"0", L" 4", PowerState::Battery, 4},
        {true, L"0", L"2", PowerState::Low, 2},      {true, L"0", L"x", PowerState::Low, 0},
        {true, L"0", L"", PowerState::Unknown, 0},   {true, L"", L"5", PowerState::Unknown, 0},
        {false, L"1", L"5", PowerState::Unknown, 0},
    };
    for (const Case& c : cases) {
        PortReading reading;
        reading.powerAnswered = c.answered;
        reading.ext = c.ext;
        reading.batt = c.batt;
        long level = -1;
        EXPECT_EQ(powerState(reading, level), c.state) << c.ext << " " << c.batt;
        EXPECT_EQ(level, c.level) << c.ext << " " << c.batt;
    }
}

TEST(ListReport, RunsThePackagesVersionOnlyWhenTheVersionCheckWouldPass) {
    PortReading reading;
    reading.state = PortReading::State::Answered;
    reading.hasFirmwareVersion = true;
    reading.firmwareVersion = L"1.23";
    EXPECT_TRUE(runsPackageVersion(reading, L"1.23"));
    EXPECT_FALSE(runsPackageVersion(reading, L"1.230"));
    reading.hasFirmwareVersion = false;
    reading.firmwareVersion = L"";
    EXPECT_FALSE(runsPackageVersion(reading, L""));  // no FWV is -20, never a pass
}

TEST(ListReport, ARowThatCannotBeReadSaysWhy) {
    ListRow ghost{2, "/dev/ttyACM1", "Permission denied", {}};
    ListRow silent{3, "", "", {}};
    silent.reading.state = PortReading::State::NoAnswer;
    const std::vector<std::string> table = listTable({ghost, silent}, std::nullopt);
    EXPECT_EQ(table, (std::vector<std::string>{"PORT          SERIAL  FIRMWARE  BOOT LOADER  POWER",
                                               "/dev/ttyACM1  cannot be opened: Permission denied",
                                               "port 3        no unit answers"}));
}

}  // namespace
}  // namespace qzn::cli
