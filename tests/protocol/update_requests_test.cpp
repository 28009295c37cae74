// The update link's requests: their wire bytes, the table the steps take them from, and what their
// answers say once read into their types.
#include "protocol/update_requests.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/protocol/answer_frames.h"

namespace qzn {
namespace {

using test::answerFrame;

// Pins the update link's protocol at both ends, from outgoing frames to parsed answers. Each fixed
// request is built twice, once by calling its builder directly and once through its row in
// kUpdateRequests, and both results must equal the same literal bytes. Further tests check that
// the table has no duplicate rows, and decide when an answer's name marks it as left over from
// another request. The last ones wrap field lists with answerFrame and pass them through the real
// readers, so framing and field lookup are exercised together.
struct FixedRequestCase {
    // Serves both as the key looked up in the table and as the test's name suffix, so it must be
    // unique and hold only letters, digits or underscores.
    const char* name;
    Bytes (*build)();
    Bytes expected;
};

class FixedRequestTest : public ::testing::TestWithParam<FixedRequestCase> {};

TEST_P(FixedRequestTest, MatchesTheWireBytes) {
    EXPECT_EQ(GetParam().build(), GetParam().expected);
}

// The table's row of that name builds the same bytes: the steps take their frames from the table.
TEST_P(FixedRequestTest, TheTableRowOfItsNameBuildsIt) {
    const UpdateRequestRow* row = nullptr;
    for (const UpdateRequestRow& candidate : kUpdateRequests) {
        if (candidate.name == GetParam().name) row = &candidate;
    }
    // Fatal on purpose: the lines below dereference row, which stays null when no row carries the
    // name.
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->build, nullptr);
    EXPECT_EQ(row->build(), GetParam().expected);
    // Compares addresses, so the lookup has to return a reference into kUpdateRequests itself; an
    // equal copy would fail.
    EXPECT_EQ(&updateRequest(row->request), row);
}

// Each frame is "T2", a little-endian payload length, the payload, then the 16-bit sum of the
// payload bytes, low byte first. For RUINF the payload "RUINF:" has 6 bytes, giving 06 00, and
// they add up to 0x01BE, giving BE 01. A parameter value has a length of its own: "120" in EWAIT
// follows 03 00.
INSTANTIATE_TEST_SUITE_P(
    Requests, FixedRequestTest,
    ::testing::Values(
        FixedRequestCase{"RUINF", ruinfRequest, {0x54, 0x32, 0x06, 0x00, 0x52, 0x55, 0x49, 0x4E, 0x46, 0x3A, 0xBE, 0x01}},
        FixedRequestCase{"EBSTS", ebstsRequest, {0x54, 0x32, 0x06, 0x00, 0x45, 0x42, 0x53, 0x54, 0x53, 0x3A, 0xBB, 0x01}},
        FixedRequestCase{"EINIT", einitRestartRequest,
                         {0x54, 0x32, 0x14, 0x00, 0x45, 0x49, 0x4E, 0x49, 0x54, 0x3A, 0x4D, 0x4F, 0x44,
                          0x45, 0x3D, 0x07, 0x00, 0x52, 0x45, 0x53, 0x54, 0x41, 0x52, 0x54, 0x41, 0x05}},
        FixedRequestCase{"EWAIT", ewaitRequest,
                         {0x54, 0x32, 0x0F, 0x00, 0x45, 0x57, 0x41, 0x49, 0x54, 0x3A, 0x53,
                          0x45, 0x43, 0x3D, 0x03, 0x00, 0x31, 0x32, 0x30, 0x62, 0x03}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateRequestTable, EachRequestHasOneRowAndOneName) {
    std::set<UpdateRequest> requests;
    std::set<std::string_view> names;
    for (const UpdateRequestRow& row : kUpdateRequests) {
        requests.insert(row.request);
        names.insert(row.name);
        EXPECT_GT(row.answerBufferSize, 0) << row.name;
    }
    // A set drops duplicates, so its size matches the row count only if no request, or below no
    // name, occurs twice.
    EXPECT_EQ(requests.size(), kUpdateRequests.size());
    EXPECT_EQ(names.size(), kUpdateRequests.size());
    // The buffers the steps read their answers into.
    EXPECT_EQ(updateRequest(UpdateRequest::UnitInfo).answerBufferSize, 512);
    EXPECT_EQ(updateRequest(UpdateRequest::PowerSource).answerBufferSize, 256);
    EXPECT_EQ(updateRequest(UpdateRequest::Wait).answerBufferSize, 64);
    EXPECT_EQ(updateRequest(UpdateRequest::Restart).answerBufferSize, 64);
    EXPECT_EQ(updateRequest(UpdateRequest::ImageBlock).answerBufferSize, 64);
}

// An answer is a leftover only if its name belongs to a different request in the table; unknown
// and empty names are not.
TEST(NamesAnotherRequest, OnlyTheOtherRequestsOfThisLinkAreLeftovers) {
    struct Case {
        std::string_view answered;
        UpdateRequest asked;
        bool leftover;
    };
    const Case cases[] = {
        {"RUINF", UpdateRequest::UnitInfo, false},   // its own answer
        {"EBSTS", UpdateRequest::UnitInfo, true},
        {"EFIRM", UpdateRequest::UnitInfo, true},
        {"RUINF", UpdateRequest::ImageBlock, true},
        {"EWAIT", UpdateRequest::ImageBlock, true},
        {"EINIT", UpdateRequest::ImageBlock, true},
        {"EFIRM", UpdateRequest::ImageBlock, false},
        {"EFIRX", UpdateRequest::ImageBlock, false},  // a name of the unit's own counts as an answer
        {"RCURP", UpdateRequest::PowerSource, false},
        {"", UpdateRequest::Wait, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesAnotherRequest(c.answered, c.asked), c.leftover)
            << c.answered << " asked " << updateRequest(c.asked).name;
    }
}

// The compared version drops the first two characters of FWV, so "V 1.23" gives "1.23", while "V"
// gives an empty version that still counts as found. The serial number is read as hexadecimal:
// "12G4" stops at G and gives 0x12, and the nine digits of "123456789" are capped at 0xFFFFFFFF.
// The serial text itself stays unchanged.
TEST(UnitInfoAnswer, FieldsAndTheComparedFirmwareVersion) {
    struct Case {
        const char* title;
        std::vector<std::pair<std::string, std::string>> fields;
        bool firmwareFound;
        std::wstring firmwareVersion;
        std::wstring serial;
        std::uint32_t serialNumber;
        std::wstring bootLoader;
    };
    const Case cases[] = {
        {"whole", {{"STATUS", "0000-0000"}, {"FWV", "V 1.23"}, {"SER", "0012ABCD"}, {"BOOTV", "01.02.03"}},
         true, L"1.23", L"0012ABCD", 0x0012ABCDu, L"01.02.03"},
        {"one-character FWV compares as empty", {{"FWV", "V"}, {"SER", "ff"}}, true, L"", L"ff", 0xFFu, L""},
        {"two characters only", {{"FWV", "V "}}, true, L"", L"", 0u, L""},
        {"no FWV", {{"SER", "1"}, {"BOOTV", "00.00.00"}}, false, L"", L"1", 1u, L"00.00.00"},
        {"empty FWV is missing", {{"FWV", ""}}, false, L"", L"", 0u, L""},
        {"SER beyond 32 bits", {{"SER", "123456789"}}, false, L"", L"123456789", 0xFFFFFFFFu, L""},
        {"SER read up to its first non-digit", {{"SER", "12G4"}}, false, L"", L"12G4", 0x12u, L""},
    };
    for (const Case& c : cases) {
        const UnitInfo info = readUnitInfoAnswer(answerFrame("RUINF", c.fields));
        EXPECT_EQ(info.firmwareFound, c.firmwareFound) << c.title;
        EXPECT_EQ(info.firmwareVersion(), c.firmwareVersion) << c.title;
        EXPECT_EQ(info.serial, c.serial) << c.title;
        EXPECT_EQ(info.serialNumber(), c.serialNumber) << c.title;
        EXPECT_EQ(info.bootLoaderVersion, c.bootLoader) << c.title;
    }
}

TEST(PowerSourceAnswer, ExtAndBattAsWrittenAndWhetherThere) {
    const PowerSource both = readPowerSourceAnswer(answerFrame("EBSTS", {{"EXT", "00"}, {"BATT", "2"}}));
    EXPECT_TRUE(both.extFound);
    EXPECT_EQ(both.ext, L"00");
    EXPECT_TRUE(both.battFound);
    EXPECT_EQ(both.batt, L"2");

    // A field that is present but empty, like EXT here, is reported the same way as one that is
    // absent, like BATT.
    const PowerSource none = readPowerSourceAnswer(answerFrame("EBSTS", {{"EXT", ""}}));
    EXPECT_FALSE(none.extFound);
    EXPECT_FALSE(none.battFound);
    EXPECT_EQ(none.ext, L"");
}

}  // namespace
}  // namespace qzn
