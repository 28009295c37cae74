// What qzn900-update list makes of a unit's answers: its power as the update's power check reads it,
// and whether it runs the package's version as the version check compares.
#include "cli/view/list_report.h"

#include <gtest/gtest.h>

#include "cli/view/display_width.h"
#include "platform/text_convert.h"

namespace qzn::cli {
namespace {

// powerState reads both answers as text. Only an ext of exactly "0" leads on to the battery: "00"
// still counts as external power, and an empty ext leaves the state unknown even beside a level of
// 5.
TEST(ListReport, PowerAsThePowerCheckReadsIt) {
    struct Case {
        bool answered;
        const wchar_t* ext;
        const wchar_t* batt;
        PowerState state;
        long level;
    };
    // With ext "0" the battery text is read as a number: " 4" gives 4 despite its blank, "2" is
    // already Low, and "x" reads as 0 and is Low too. An empty text is Unknown instead, and so is
    // everything in a reading that was not answered.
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
        // Starts at a level no row expects, so the check below also proves that powerState writes
        // 0 for external and unknown power.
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
    // Equal as numbers is not enough: 1.230 differs from 1.23 as text and is refused.
    EXPECT_FALSE(runsPackageVersion(reading, L"1.230"));
    // With both texts empty and therefore equal, only this flag can make the answer false.
    reading.hasFirmwareVersion = false;
    reading.firmwareVersion = L"";
    EXPECT_FALSE(runsPackageVersion(reading, L""));  // no FWV is -20, never a pass
}

// A row without a device path goes by its port number. The reasons run across the columns without
// widening them: SERIAL keeps its 6 characters and the gap of 2.
TEST(ListReport, ARowThatCannotBeReadSaysWhy) {
    ListRow ghost{2, "/dev/ttyACM1", "Permission denied", {}};
    ListRow silent{3, "", "", {}};
    silent.reading.state = PortReading::State::NoAnswer;
    const std::vector<std::string> table = listTable({ghost, silent}, std::nullopt);
    EXPECT_EQ(table, (std::vector<std::string>{"PORT          SERIAL  FIRMWARE  BOOT LOADER  POWER",
                                               "/dev/ttyACM1  cannot be opened: Permission denied",
                                               "port 3        no unit answers"}));
}

// Ports as a busy station shows them: long device paths, a low battery, an error the system words at
// length, and a package column.
std::vector<ListRow> crowdedStation() {
    std::vector<ListRow> rows;
    // ext is "0" for each unit, so batt alone tells the low one ("2") from the other ("5").
    const auto unit = [](const char* device, const wchar_t* serial, const wchar_t* firmware, const wchar_t* batt) {
        ListRow row{0, device, "", {}};
        row.reading.state = PortReading::State::Answered;
        row.reading.serial = serial;
        row.reading.hasFirmwareVersion = true;
        row.reading.firmwareVersion = firmware;
        row.reading.bootLoaderVersion = L"02.00.00";
        row.reading.powerAnswered = true;
        row.reading.ext = L"0";
        row.reading.batt = batt;
        return row;
    };
    rows.push_back(unit("/dev/serial/by-id/usb-QZN900XC-if00", L"0012ABCD", L"01.23.45", L"2"));
    rows.push_back(unit("/dev/ttyACM10", L"00C0FFEE", L"1.00", L"5"));
    rows.push_back({3, "/dev/ttyACM11", "Device or resource busy, held by another program that keeps it open", {}});
    return rows;
}

TEST(ListReport, EveryLineFitsTheWidthInBothLanguages) {
    for (const TextLanguage language : {TextLanguage::English, TextLanguage::Japanese}) {
        for (const int columns : {120, 80, 50, 30}) {
            const std::vector<std::string> table = listTable(crowdedStation(), std::wstring(L"1.23"), language, columns);
            std::string all;
            for (const std::string& line : table) {
                // Strictly less: at 80 columns a line may take 79. The width is counted in display
                // columns, since a Japanese character takes two.
                EXPECT_LT(displayColumns(utf8ToWide(line)), columns) << columns << ": " << line;
                all += line + "\n";
            }
            // Nothing is lost on the way: every serial and the whole reason are there.
            for (const char* value : {"0012ABCD", "00C0FFEE", "01.23.45", "/dev/ttyACM11"}) {
                // The lines were joined with line breaks, so a value split over two lines would
                // not be found. The 35-character by-id path is not looked for, as it cannot stand
                // whole in 30 columns.
                EXPECT_NE(all.find(value), std::string::npos) << columns << "\n" << all;
            }
        }
    }
}

// The widest table line here, the header, takes 71 columns, so 80 holds the table and 50 forces
// the blocks.
TEST(ListReport, ANarrowTerminalGetsABlockPerPort) {
    ListRow unit{1, "/dev/ttyACM0", "", {}};
    unit.reading.state = PortReading::State::Answered;
    unit.reading.serial = L"0012ABCD";
    unit.reading.hasFirmwareVersion = true;
    unit.reading.firmwareVersion = L"1.23";
    unit.reading.bootLoaderVersion = L"2.00";
    unit.reading.powerAnswered = true;
    unit.reading.ext = L"1";
    EXPECT_EQ(listTable({unit}, std::wstring(L"1.23"), TextLanguage::English, 80),
              (std::vector<std::string>{"PORT          SERIAL    FIRMWARE  BOOT LOADER  POWER       PACKAGE 1.23",
                                        "/dev/ttyACM0  0012ABCD  1.23      2.00         AC adapter  runs it"}));
    // In a block the values line up behind the longest label: "package 1.24" is 12 characters, and
    // the gap of 2 follows.
    EXPECT_EQ(listTable({unit}, std::wstring(L"1.24"), TextLanguage::English, 50),
              (std::vector<std::string>{"/dev/ttyACM0", "  serial        0012ABCD", "  firmware      1.23",
                                        "  boot loader   2.00", "  power         AC adapter",
                                        "  package 1.24  to update"}));
    // Padding counts display columns too: ポート takes 6 and gets 8 blanks, reaching the same 14 as
    // the 12-character path with its gap. Without a package version there is no package column.
    EXPECT_EQ(listTable({unit}, std::nullopt, TextLanguage::Japanese, 80),
              (std::vector<std::string>{"ポート        シリアル  ファーム  ブート  電源", "/dev/ttyACM0  0012ABCD  1.23      2.00    AC アダプター"}));
}

}  // namespace
}  // namespace qzn::cli
