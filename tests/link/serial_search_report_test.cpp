// Why a search of the serial devices found no unit: the line that tells a person what to do about it.
#include "link/serial_search_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qzn {
namespace {

TEST(SerialSearchReason, NamesEachDeviceAndWhyItWasKeptOut) {
    struct Case {
        std::string searched;
        std::vector<std::string> candidates;
        // Runs in parallel with candidates: errors[i] is the errno from opening candidates[i], and
        // 0 means that the device opened.
        std::vector<int> errors;
        std::string expected;
    };
    // The hint belongs to EACCES and stands right after the refused device, before the next part
    // of the line. EBUSY and ENOTTY get no hint.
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
    // The reason is empty when the one candidate opened. With errors {0, EACCES, 0} the refused
    // ttyACM1 comes first, and ttyACM0 and ttyACM2 follow as the ones that open.
    for (const Case& c : cases) EXPECT_EQ(serialSearchReason(c.searched, c.candidates, c.errors), c.expected);
}

}  // namespace
}  // namespace qzn
