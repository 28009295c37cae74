// The JSON form of a command: writing it, merging it back, and each failure code.
#include <string>

#include <gtest/gtest.h>

#include "comlib/json_form.h"
#include "comlib/models/qzn900xc_commands.h"
#include "comlib/tcmd.h"
#include "test_frames.h"

namespace com::orvek {
namespace {

using comlib_test::bytesOf;
using picojson::array;
using picojson::object;
using picojson::value;

// Builds the expected arrays; an empty list gives an empty array, which is a different JSON value
// from null.
value numbers(std::initializer_list<double> list) {
    array elements;
    for (double d : list) elements.emplace_back(d);
    return value(elements);
}

// Takes the members by value so that braced lists can be written in place and nested, as the cases
// below do.
value description(object members) { return value(std::move(members)); }

// Both records are written even when they hold nothing, so a reader of the JSON can look up all
// three members without testing for them first.
TEST(JsonForm, NewCommandHasItsWordAndEmptyRecords) {
    const value json = QZN900XC::CmdRCURP().toJson();
    ASSERT_TRUE(json.is<object>());
    const object& o = json.get<object>();
    EXPECT_EQ(o.size(), 3u);
    EXPECT_EQ(o.at("cmd").get<std::string>(), "RCURP");
    EXPECT_TRUE(o.at("sprms").get<object>().empty());
    EXPECT_TRUE(o.at("rprms").get<object>().empty());
}

// Values go out as arrays of byte values and not as strings, because a record may hold bytes such
// as 0x00 and 0xFF that are no text. An empty value stays present as an empty array.
TEST(JsonForm, ValuesAreWrittenAsByteNumbers) {
    Tcmd cmd("RCURP");
    cmd.m_rprms.set("AB", Bytes{0x41, 0x42});
    cmd.m_sprms.set("Z", Bytes{0x00, 0xFF});
    cmd.m_sprms.set("E", Bytes{});
    const object o = cmd.toJson().get<object>();
    EXPECT_EQ(o.at("rprms").get<object>().at("AB"), numbers({65, 66}));
    EXPECT_EQ(o.at("sprms").get<object>().at("Z"), numbers({0, 255}));
    EXPECT_EQ(o.at("sprms").get<object>().at("E"), numbers({}));
}

// A number turns into its decimal text, while an array is taken as raw bytes: 12 gives the two
// characters 0x31 and 0x32, but an array holding 12 would give the single byte 0x0C. Whole numbers
// outside the int range are held at its limits, so 1e12 ends as the text 2147483647.
TEST(JsonToBytes, AcceptedForms) {
    struct Case {
        const char* label;
        value json;
        Bytes expected;
    };
    const Case cases[] = {
        {"string", value("xyz"), {0x78, 0x79, 0x7A}},
        {"empty string", value(""), {}},
        {"number", value(12.0), {0x31, 0x32}},
        {"negative number", value(-3.0), {0x2D, 0x33}},
        {"zero", value(0.0), {0x30}},
        {"array", numbers({1, 2, 255}), {0x01, 0x02, 0xFF}},
        {"empty array", numbers({}), {}},
        {"beyond int", value(1e12), bytesOf("2147483647")},
        {"below int", value(-1e12), bytesOf("-2147483648")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(jsonToBytes(c.json), c.expected);
    }
}

TEST(JsonToBytes, RejectedFormsWithCodeAndPosition) {
    struct Case {
        const char* label;
        value json;
        int code, subcode;
    };
    // The helper makes numeric elements only, so the string is appended to its result, where it
    // gets index 2.
    array withString = numbers({1, 2}).get<array>();
    withString.emplace_back("x");
    const Case cases[] = {
        {"fraction", value(2.5), 20, 0},
        {"element 256", numbers({1, 256}), 32, 1},
        {"element -1", numbers({-1}), 32, 0},
        {"huge element", numbers({0, 0, 1e12}), 32, 2},
        {"element 1.5", numbers({7, 1.5}), 31, 1},
        {"element string", value(withString), 30, 2},
        {"element null", value(array{value()}), 30, 0},
        {"true", value(true), 40, 0},
        {"null", value(), 40, 0},
        {"object", value(object{}), 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            jsonToBytes(c.json);
            ADD_FAILURE() << "no throw";
        } catch (const ComLibException& e) {
            EXPECT_EQ(e.m_code, c.code);
            EXPECT_EQ(e.m_subcode, c.subcode);
        }
    }
}

// Negative codes belong to the command's own checks of shape, word and status; positive ones are
// the codes of jsonToBytes, handed back as a return value instead of an exception. The word is
// compared with its case, yet leaving it out is accepted, and a record that is no object does not
// count as a failure.
TEST(FromJson, ReturnsTheCodeOfEachFailure) {
    struct Case {
        const char* label;
        value json;
        int code;
    };
    const Case cases[] = {
        {"array instead of object", numbers({1}), -1},
        {"string instead of object", value("RCURP"), -1},
        {"cmd a number", description({{"cmd", value(1.0)}}), -2},
        {"cmd another word", description({{"cmd", value("RNSRV")}}), -3},
        {"cmd in other case", description({{"cmd", value("rcurp")}}), -3},
        {"no cmd", description({}), 0},
        {"sprms a string", description({{"cmd", value("RCURP")}, {"sprms", value("x")}}), 0},
        {"fractional number", description({{"sprms", description({{"A", value(2.5)}})}}), 20},
        {"array of strings", description({{"rprms", description({{"A", value(array{value("a")})}})}}), 30},
        {"array with fraction", description({{"rprms", description({{"A", numbers({0.5})}})}}), 31},
        {"array with 256", description({{"rprms", description({{"A", numbers({256})}})}}), 32},
        {"boolean value", description({{"sprms", description({{"A", value(false)}})}}), 40},
        {"malformed status", description({{"rprms", description({{"STATUS", value("0002-00")}})}}), -4},
        {"status second field", description({{"rprms", description({{"STATUS", value("0002-x000")}})}}), -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new command for each case, since fromJson merges and entries from an earlier case
        // would otherwise remain.
        QZN900XC::CmdRCURP cmd;
        EXPECT_EQ(cmd.fromJson(c.json), c.code);
    }
}

// Merging replaces X, adds N and A, and leaves KEEP alone because the JSON does not mention it.
// The status text 0002-0001 is then split into the numbers 2 and 1.
TEST(FromJson, MergesIntoTheRecordsAndDerivesTheStatus) {
    Tcmd cmd("RCURP");
    cmd.m_sprms.set("KEEP", bytesOf("k"));
    cmd.m_sprms.set("X", bytesOf("old"));
    const value json = description({
        {"sprms", description({{"X", value("xyz")}, {"N", value(12.0)}, {"A", numbers({1, 2, 255})}})},
        {"rprms", description({{"STATUS", value("0002-0001")}})},
    });
    ASSERT_EQ(cmd.fromJson(json), 0);
    EXPECT_EQ(*cmd.m_sprms.find("X"), bytesOf("xyz"));
    EXPECT_EQ(*cmd.m_sprms.find("N"), bytesOf("12"));
    EXPECT_EQ(*cmd.m_sprms.find("A"), (Bytes{1, 2, 255}));
    EXPECT_EQ(*cmd.m_sprms.find("KEEP"), bytesOf("k"));
    EXPECT_EQ(cmd.m_statusFirst, 2);
    EXPECT_EQ(cmd.m_statusSecond, 1);
}

// The status comes from the merged record and not from the JSON alone: the description here is
// empty, yet the stored text still sets both numbers.
TEST(FromJson, StatusAlreadyReceivedIsReadAgain) {
    Tcmd cmd("RCURP");
    cmd.m_rprms.set("STATUS", bytesOf("0002-0000"));
    ASSERT_EQ(cmd.fromJson(description({})), 0);
    EXPECT_EQ(cmd.m_statusFirst, 2);
    EXPECT_EQ(cmd.m_statusSecond, 0);
}

// Nothing is rolled back on failure. The members are taken in key order, so A is already stored
// when B fails, while C, the second record and the status are never reached.
TEST(FromJson, StopsAtTheFailingMember) {
    QZN900XC::CmdRCURP cmd;
    // A marker value: deriving the status from 0002-0000 would replace it with 2, so a remaining 9
    // shows that this step was not run.
    cmd.m_statusFirst = 9;
    const value json = description({
        {"sprms", description({{"A", value("ok")}, {"B", value(true)}, {"C", value("never")}})},
        {"rprms", description({{"STATUS", value("0002-0000")}})},
    });
    EXPECT_EQ(cmd.fromJson(json), 40);
    EXPECT_EQ(*cmd.m_sprms.find("A"), bytesOf("ok"));
    EXPECT_EQ(cmd.m_sprms.find("C"), nullptr);
    EXPECT_TRUE(cmd.m_rprms.empty());
    EXPECT_EQ(cmd.m_statusFirst, 9);
}

TEST(FromJson, RoundTripReproducesBothRecords) {
    QZN900XC::CmdRNSRV original;
    // Includes a zero byte, the colon and equals characters and 0xFF, to show that the JSON form
    // keeps bytes that have no plain text form.
    original.m_sprms.set("Q", Bytes{0x00, 0x3A, 0x3D, 0xFF});
    original.m_rprms.set("STATUS", bytesOf("0002-0000"));
    original.m_rprms.set("HTTPINT", bytesOf("10"));
    original.m_rprms.set("BIN", Bytes{0x80, 0x00, 0x7F});

    QZN900XC::CmdRNSRV copy;
    ASSERT_EQ(copy.fromJson(original.toJson()), 0);
    EXPECT_EQ(copy.m_sprms, original.m_sprms);
    EXPECT_EQ(copy.m_rprms, original.m_rprms);
    // Equal records alone would not prove this: the status numbers must also have been derived
    // again in the copy.
    EXPECT_TRUE(copy.isSuccess());
    EXPECT_EQ(copy.getHTTPINT(), 10);
}

TEST(JsonFind, FollowsDottedPathsThroughObjects) {
    const object root = description({
        {"a", description({{"b", description({{"c", value(1.0)}})}, {"s", value("x")}})},
        {"sprms", description({})},
    }).get<object>();
    // Must be an ASSERT, because the next line dereferences the same lookup.
    ASSERT_NE(jsonFind(root, "a.b.c"), nullptr);
    EXPECT_EQ(*jsonFind(root, "a.b.c"), value(1.0));
    EXPECT_TRUE(jsonFind(root, "a.b")->is<object>());
    EXPECT_TRUE(jsonFind(root, "sprms")->is<object>());
    EXPECT_EQ(jsonFind(root, "a.s.t"), nullptr);  // "s" is no object
    EXPECT_EQ(jsonFind(root, "a.x"), nullptr);
    EXPECT_EQ(jsonFind(root, "missing"), nullptr);
    EXPECT_EQ(jsonFind(root, ""), nullptr);
}

// The entries are set as b, then a, and looked up by key, so the test does not depend on the order
// of the members.
TEST(ParamsToJson, OneMemberPerEntry) {
    TcmdPrms prms;
    prms.set("b", Bytes{2});
    prms.set("a", Bytes{1});
    const object o = paramsToJson(prms).get<object>();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o.at("a"), numbers({1}));
    EXPECT_EQ(bytesToJson(Bytes{7, 8}), numbers({7, 8}));
}

}  // namespace
}  // namespace com::orvek
