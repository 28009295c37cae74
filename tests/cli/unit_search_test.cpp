// Where qzn900-update looks for a package, and why it found no unit: the lines that tell a person what
// to do about either.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/package_location.h"
#include "link/serial_search_report.h"
#include "support/temp_dir.h"

namespace qzn::cli {
namespace {

TEST(SerialSearchReason, NamesEachDeviceAndWhyItWasKeptOut) {
    struct Case {
        std::string searched;
        std::vector<std::string> candidates;
        std::vector<int> errors;
        std::string expected;
    };
    const std::string plugdev =
        " (the user must be in the group plugdev: sudo adduser $USER plugdev, log in again and connect the unit anew)";
    const Case cases[] = {
        {"USB 3c79:0900", {}, {}, "no serial device of USB 3c79:0900 is connected"},
        {"/dev/ttyUSB*", {}, {}, "no device matches /dev/ttyUSB*"},
        {"USB 3c79:0900", {"/dev/ttyACM0"}, {EACCES}, "cannot open /dev/ttyACM0: Permission denied" + plugdev},
        {"/dev/tty[A-Z]*", {"/dev/ttyACM0", "/dev/ttyS0"}, {EBUSY, ENOTTY},
         "cannot open /dev/ttyACM0: Device or resource busy; cannot open /dev/ttyS0: Inappropriate ioctl for device"},
        {"USB 3c79:0900", {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2"}, {0, EACCES, 0},
         "cannot open /dev/ttyACM1: Permission denied" + plugdev + "; each opens: /dev/ttyACM0, /dev/ttyACM2"},
        {"USB 3c79:0900", {"/dev/ttyACM0"}, {0}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(serialSearchReason(c.searched, c.candidates, c.errors), c.expected);
}

TEST(PackageLocation, TheProgramsFolderElseTheCurrentOne) {
    test::TempDir program;
    test::TempDir current;
    const std::wstring programDir = program.wide();
    const std::wstring currentDir = current.wide();
    // --package wins; an installed program's folder without a package gives way to the current folder.
    EXPECT_EQ(locatePackage(std::wstring(L"/p"), programDir, currentDir).dir, L"/p");
    const PackageLocation installed = locatePackage(std::nullopt, programDir, currentDir);
    EXPECT_EQ(installed.dir, currentDir);
    EXPECT_EQ(installed.passedOver, programDir);
    EXPECT_EQ(passedOverNote(installed), " (nor is there one in " + program.path().string() + ", the program's folder)");
    // A package beside the program, as in the dialog's folder, is taken there.
    program.write("UpDateMng.txt", "#N# 1\n");
    const PackageLocation beside = locatePackage(std::nullopt, programDir, currentDir);
    EXPECT_EQ(beside.dir, programDir);
    EXPECT_EQ(passedOverNote(beside), "");
}

}  // namespace
}  // namespace qzn::cli
