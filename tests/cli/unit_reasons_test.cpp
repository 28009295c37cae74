// Why a run found no unit, cause by cause: each port that kept a unit out gives one line with its code,
// the group remedy only where joining the group would help and then once, and a unit that went away
// names the step it went away in and what it holds now.
#include "cli/runs/unit_reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qzn::cli {
namespace {

// Builds by hand what a search for units saw at each port and checks the reasons made from it, as
// a stable code and a readable text. The helpers access, notOpened, seen and leftAlone fill in a
// PortSeen. portReason is tested for single ports, permissionRemedies and whyNoUnit for a whole
// search, and unitGoneReason for a unit lost during an update. No real device is opened, so the
// cases do not depend on the machine's ports or groups.
constexpr TextLanguage kEn = TextLanguage::English;
constexpr TextLanguage kJa = TextLanguage::Japanese;

// The file type bits of a character device, written in octal. Joined with the permissions 0600
// they give 0020600, which reads as "crw-------".
constexpr std::uint32_t kCharDevice = 0020000;

// Owner and group are fixed as root and dialout, which the expected texts name. Mind the order:
// the parameters are inGroup, then owner, while the struct takes owner first.
DeviceAccess access(std::uint32_t mode, bool inGroup, bool owner = false) {
    return {"root", "dialout", kCharDevice | mode, owner, inGroup};
}

// Leaving out the access means that nothing is known about the file's owner and mode. The path
// inside the failure is deliberately unlike the device, so the expected texts show that the name
// comes from the port.
PortSeen notOpened(const std::wstring& device, int error, std::optional<DeviceAccess> a = std::nullopt,
                   std::vector<DeviceHolder> holders = {}) {
    PortSeen port;
    port.what = PortSeen::What::NotOpened;
    port.device = device;
    port.failure = DeviceOpenFailure{"/dev/x", error, a, std::move(holders)};
    return port;
}

// Leaves the failure and the left-alone details at their defaults, which is how a port that did
// not open but has no known error is made.
PortSeen seen(PortSeen::What what, const std::wstring& device, const std::wstring& serial = L"") {
    PortSeen port;
    port.what = what;
    port.device = device;
    port.serial = serial;
    return port;
}

// The unit carries its own port number and serial; the port's serial stays empty.
PortSeen leftAlone(const std::wstring& device, UnitLeftAlone unit) {
    PortSeen port = seen(PortSeen::What::LeftAlone, device);
    port.leftAlone = std::move(unit);
    return port;
}

TEST(UnitReasons, EachPortSaysItsOwnCause) {
    struct Case {
        const char* name;
        PortSeen port;
        const char* code;
        std::wstring text;
    };
    // For a refused open, the mode and the user decide the text. With 0660 the group may read and
    // write, so not being in it is the cause. With 0600 the group has no rights, so the mode is
    // shown instead. An owner is judged by the owner bits alone, so 0060 shuts the owner out
    // although the group may open the device. EPERM and EACCES both count as permission.
    const Case cases[] = {
        {"not in a group that may open it", notOpened(L"/dev/ttyACM0", EACCES, access(0660, false)), "permission",
         L"/dev/ttyACM0: permission denied; the user is not in its group dialout"},
        {"in the group: the mode is what keeps the user out", notOpened(L"/dev/ttyACM0", EACCES, access(0600, true)),
         "permission", L"/dev/ttyACM0: permission denied (owner root, group dialout, mode crw-------)"},
        {"the group could not open it either", notOpened(L"/dev/ttyACM0", EACCES, access(0000, false)), "permission",
         L"/dev/ttyACM0: permission denied (owner root, group dialout, mode c---------)"},
        {"the owner refused by the mode", notOpened(L"/dev/ttyACM0", EPERM, access(0060, false, true)), "permission",
         L"/dev/ttyACM0: permission denied (owner root, group dialout, mode c---rw----)"},
        {"permission, access unknown", notOpened(L"/dev/ttyACM0", EACCES), "permission",
         L"/dev/ttyACM0: permission denied"},
        {"busy, holders named", notOpened(L"/dev/ttyUSB1", EBUSY, std::nullopt, {{4711, "minicom"}, {4800, ""}}), "busy",
         L"/dev/ttyUSB1: in use by process 4711 (minicom), process 4800; end it and run again"},
        {"busy, nobody to name", notOpened(L"/dev/ttyUSB1", EBUSY), "busy",
         L"/dev/ttyUSB1: in use by another program; end it and run again"},
        {"another error: the system's text", notOpened(L"/dev/ttyS0", ENOTTY), "cannot-open",
         L"/dev/ttyS0: does not open: Inappropriate ioctl for device"},
        {"no error known (another transport)", seen(PortSeen::What::NotOpened, L"port 2"), "cannot-open",
         L"port 2: does not open"},
        {"silent", seen(PortSeen::What::NoAnswer, L"port 9"), "no-answer", L"port 9: no unit answers there"},
        {"no serial", seen(PortSeen::What::NoSerial, L"port 4"), "no-serial", L"port 4: the unit there has no serial number"},
        {"one serial twice", seen(PortSeen::What::SameSerial, L"port 5", L"0012ABCD"), "same-serial",
         L"port 5: another unit answers with the serial number 0012ABCD too"},
        {"plain run: a port whose unit gave no serial is a silent one",
         leftAlone(L"port 6", {UnitLeftAlone::Why::NoSerial, 6, L"", 0, "", ""}), "no-answer", L"port 6: no unit answers there"},
        {"another run's unit", leftAlone(L"port 3", {UnitLeftAlone::Why::ClaimedElsewhere, 3, L"0012ABCD", 1234, "", ""}),
         "claimed-elsewhere", L"port 3: the unit 0012ABCD is being updated by process 1234"},
        {"another run's, named by the system",
         leftAlone(L"port 3", {UnitLeftAlone::Why::ClaimedElsewhere, 3, L"0012ABCD", 1234, "qzn900-update", ""}),
         "claimed-elsewhere", L"port 3: the unit 0012ABCD is being updated by process 1234 (qzn900-update)"},
        {"no claim can be made",
         leftAlone(L"port 3", {UnitLeftAlone::Why::CannotClaim, 3, L"0012ABCD", 0, "", "/c/x.lock is a FIFO, not a claim file"}),
         "cannot-claim", L"port 3: the unit 0012ABCD cannot be claimed for this run: /c/x.lock is a FIFO, not a claim file"},
        {"another run's, process unknown", leftAlone(L"port 3", {UnitLeftAlone::Why::ClaimedElsewhere, 3, L"0012ABCD", 0, "", ""}),
         "claimed-elsewhere", L"port 3: the unit 0012ABCD is being updated by another process"},
    };
    for (const Case& c : cases) {
        const auto reason = portReason(c.port, kEn);
        // Stops here when there is no reason, because the lines below dereference it.
        ASSERT_TRUE(reason.has_value()) << c.name;
        EXPECT_EQ(reason->code, c.code) << c.name;
        EXPECT_EQ(reason->text, c.text) << c.name;
        // Every cause reads in Japanese too, naming the same device.
        const auto japanese = portReason(c.port, kJa);
        EXPECT_EQ(japanese->code, c.code) << c.name;
        // The code stays the same in both languages, but the text must differ, or it was left
        // untranslated.
        EXPECT_NE(japanese->text, c.text) << c.name;
        // Searching backwards from position 0 can only match at the very start, so the text has to
        // begin with the device.
        EXPECT_EQ(japanese->text.rfind(c.port.device, 0), 0u) << c.name;
    }
    // A port whose unit answered is no cause, so it gives no line.
    EXPECT_FALSE(portReason(seen(PortSeen::What::Answered, L"port 1", L"0012ABCD"), kEn).has_value());
}

TEST(UnitReasons, TheGroupRemedyOnlyWhereJoiningHelpsAndOncePerGroup) {
    const std::vector<PortSeen> ports = {
        notOpened(L"/dev/ttyACM0", EACCES, access(0660, false)),
        notOpened(L"/dev/ttyACM1", EACCES, access(0660, false)),
        notOpened(L"/dev/ttyACM2", EACCES, access(0660, true)),   // already in it
        notOpened(L"/dev/ttyACM3", EACCES, access(0600, false)),  // the group may not open it either
        notOpened(L"/dev/ttyACM4", EBUSY),
    };
    // The first two ports both call for the group dialout and share one remedy. The third user is
    // already in it, the fourth device gives the group no rights, and the fifth is busy, so these
    // add none.
    const std::vector<ReasonLine> remedies = permissionRemedies(ports, kEn);
    ASSERT_EQ(remedies.size(), 1u);
    EXPECT_EQ(remedies[0].text, L"To open it: sudo adduser $USER dialout, then log in again and connect the unit anew.");
    EXPECT_TRUE(permissionRemedies({ports[2], ports[3], ports[4]}, kEn).empty());

    // Under the lines, after them, with the first port's cause as the run's code.
    SearchSeen search;
    search.ports = ports;
    const std::vector<ReasonLine> lines = whyNoUnit(search, kEn);
    // Five ports give five lines, and the shared remedy is the sixth.
    ASSERT_EQ(lines.size(), ports.size() + 1);
    EXPECT_EQ(lines.front().code, "permission");
    EXPECT_EQ(lines.back().text, remedies[0].text);
}

TEST(UnitReasons, WhenNothingWasThereOrNotTheOneAskedFor) {
    // Returns the first reason. The check does not stop the test, since GoogleTest's fatal
    // assertions need a function returning void; an empty list therefore yields a blank ReasonLine
    // instead of a call to front() on nothing.
    const auto only = [](SearchSeen search) {
        const std::vector<ReasonLine> lines = whyNoUnit(search, kEn);
        EXPECT_FALSE(lines.empty());
        return lines.empty() ? ReasonLine{} : lines.front();
    };
    SearchSeen byIdentity;
    // The flag tells how the search was made: true for a USB identity, false for a device pattern,
    // and the wording follows it.
    byIdentity.findings = UnitSearchFindings{"USB 3c79:0900", true, {}, {}};
    EXPECT_EQ(only(byIdentity).text, L"no serial device of USB 3c79:0900 is connected");
    EXPECT_EQ(only(byIdentity).code, "no-device");

    SearchSeen byPattern;
    byPattern.findings = UnitSearchFindings{"/dev/ttyUSB*", false, {}, {}};
    EXPECT_EQ(only(byPattern).text, L"no device matches /dev/ttyUSB*");

    // With nothing known about the search, the plainest sentence is left.
    EXPECT_EQ(only(SearchSeen{}).text, L"no unit is connected");

    SearchSeen portCheck;
    portCheck.portCheckFailed = -3;
    EXPECT_EQ(only(portCheck).code, "port-check");

    SearchSeen wrongSerial;
    // A unit did answer, but with another serial. It gets no line of its own and is named after
    // "found:" in the first line, while the silent port keeps its line after that.
    wrongSerial.wanted = L"12345678";
    wrongSerial.ports = {seen(PortSeen::What::Answered, L"/dev/ttyACM0", L"00C0FFEE"),
                         seen(PortSeen::What::NoAnswer, L"/dev/ttyACM1")};
    const std::vector<ReasonLine> lines = whyNoUnit(wrongSerial, kEn);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].code, "serial-not-found");
    EXPECT_EQ(lines[0].text, L"no unit with the serial number 12345678 is connected; found: 00C0FFEE (/dev/ttyACM0)");
    EXPECT_EQ(lines[1].code, "no-answer");
}

TEST(UnitReasons, AUnitThatWentAwayNamesTheStepAndWhatItHolds) {
    struct Case {
        std::int32_t code;
        // Tells which image was being written, and so what the unit holds when it disappears: for
        // a failure in mid-transfer, true means the firmware is already new and the boot loader
        // partial.
        bool bootLoaderSequence;
        std::optional<std::wstring> text;
    };
    const Case cases[] = {
        {ERR_SEND, false, L"D: the unit went away during the firmware transfer; it now holds a partial firmware image; "
                          L"a new run mends it"},
        {ERR_NO_ANSWER, false, L"D: the unit went away during the firmware transfer; it now holds a partial firmware "
                               L"image; a new run mends it"},
        {ERR_ANSWER_STATUS, true, L"D: the unit went away during the boot loader transfer; it now holds the new firmware "
                                  L"and a partial boot loader image; a new run mends it"},
        {ERR_REBOOT_SEND, false, L"D: the unit went away when asked to restart; it holds the whole new image, not yet "
                                 L"confirmed; a new run confirms it"},
        {ERR_LINK_OPEN, false, L"D: the unit went away before its transfer began; it is unchanged"},
        {ERR_LINK_OPEN, true, std::nullopt},            // its firmware is new and confirmed: nothing partial
        {ERR_REBOOT_TIMEOUT, false, std::nullopt},      // away for its restart, as it should be
        {ERR_FIRMWARE_VERSION, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto reason = unitGoneReason(L"D", c.code, c.bootLoaderSequence, kEn);
        // Compares presence first, so that a code which should give no reason is caught if it
        // does. Only then is the text read, and cases without one are skipped.
        ASSERT_EQ(reason.has_value(), c.text.has_value()) << c.code;
        if (!reason) continue;
        EXPECT_EQ(reason->text, *c.text) << c.code;
        EXPECT_EQ(reason->code, "unit-gone");
        EXPECT_EQ(reason->device, "D");
    }
}

}  // namespace
}  // namespace qzn::cli
