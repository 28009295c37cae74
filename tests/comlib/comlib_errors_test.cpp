// Texts, codes and details of the command library's exceptions and of failed channel calls.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "comlib/comlib_errors.h"

namespace com::orvek {
namespace {

using Details = std::vector<std::int32_t>;

// Checks, mostly by tables, how a failed call becomes an exception. ComLibException makes its text
// from a code and a subcode; ExecResult builds on it with a result, a message of its own and a
// list of details; checkCommResult throws an ExecResult for a negative channel result. For example
// -28 at call site 103 comes out as the details 1028 and 103. Where a throw is expected,
// ADD_FAILURE reports a call that returns, so a missing exception cannot pass unseen.
TEST(ComLibException, MessageShowsSubcodeOnlyWhenNotZero) {
    struct Case {
        std::int32_t code, subcode;
        const char* message;
        const char* description;
    };
    const Case cases[] = {
        {3, 0, "ComLibException (3)", "ComLibException m_code=3 m_subcode=0"},
        {1, 4, "ComLibException (1,4)", "ComLibException m_code=1 m_subcode=4"},
        {40, 0, "ComLibException (40)", "ComLibException m_code=40 m_subcode=0"},
        {-4, 2, "ComLibException (-4,2)", "ComLibException m_code=-4 m_subcode=2"},
        {1, 5, "ComLibException (1,5)", "ComLibException m_code=1 m_subcode=5"},
    };
    for (const auto& c : cases) {
        const ComLibException e(c.code, c.subcode);
        EXPECT_STREQ(e.what(), c.message);
        // Unlike what(), describe() shows the subcode even when it is zero.
        EXPECT_EQ(e.describe(), c.description);
        EXPECT_EQ(e.m_code, c.code);
        EXPECT_EQ(e.m_subcode, c.subcode);
    }
}

TEST(ExecResult, KeepsOnlyDetailsThatAreNotZero) {
    struct Case {
        std::int32_t detail1, detail2;
        Details expected;
    };
    // Each detail is tested by itself: {0, 101} becomes {101}, so a place in the list does not
    // tell which detail it was. Negative values such as -4 stay, as only zero is dropped.
    const Case cases[] = {{0, 0, {}}, {1028, 103, {1028, 103}}, {0, 101, {101}}, {9999, 0, {9999}}, {-4, 0, {-4}}};
    for (const auto& c : cases) {
        const ExecResult r(5, "m", c.detail1, c.detail2);
        EXPECT_EQ(r.m_details, c.expected) << c.detail1 << "," << c.detail2;
    }
}

TEST(ExecResult, CarriesItsMessageAndCodeWithSubcodeZero) {
    const ExecResult r(5, "OvQZN900_SendComm : ERROR(-7)", 1099, 102);
    EXPECT_EQ(r.m_result, 5);
    EXPECT_EQ(r.m_code, 5);
    EXPECT_EQ(r.m_subcode, 0);
    EXPECT_EQ(r.m_message, "OvQZN900_SendComm : ERROR(-7)");
    // what() gives the message and not the "ComLibException (5)" of the base, while describe()
    // still shows the numbers.
    EXPECT_STREQ(r.what(), "OvQZN900_SendComm : ERROR(-7)");
    EXPECT_EQ(r.describe(), "ComLibException m_code=5 m_subcode=0");

    // Throwing and catching can copy an exception, so a copy must keep its details and both forms
    // of the text.
    const ExecResult copy = r;
    EXPECT_EQ(copy.m_details, (Details{1099, 102}));
    EXPECT_EQ(copy.m_message, r.m_message);
    EXPECT_STREQ(copy.what(), r.what());
}

TEST(ExecResult, NamedResultsHaveTheirCodesAndTexts) {
    struct Case {
        ExecResult result;
        std::int32_t code;
        const char* message;
    };
    // Success and not open both have an empty message, so only the code tells them apart.
    const Case cases[] = {
        {ExecResult::success(), 0, ""},
        {ExecResult::notOpen(), 1, ""},
        {ExecResult::timeout(), 3, "timeout"},
        {ExecResult::canceled(), 4, "cancel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.m_result, c.code);
        EXPECT_EQ(c.result.m_message, c.message);
        EXPECT_TRUE(c.result.m_details.empty());
    }
}

TEST(ExecResult, IsCaughtAsComLibExceptionAndRuntimeError) {
    try {
        throw ExecResult(4, "cancel", 0, 0);
    } catch (const std::runtime_error& e) {
        // The catch is by reference; by value the object would be cut down to a runtime_error and
        // this cast would give null.
        ASSERT_NE(dynamic_cast<const ComLibException*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "cancel");
    }
}

TEST(CheckCommResult, NamesEveryLibraryCode) {
    struct Case {
        std::int32_t code;
        const char* name;
        std::int32_t number;
    };
    // For a listed code the number is 1000 minus the code: -10 gives 1010 and -30 gives 1030. The
    // unlisted ones cover the gaps and both sides of the range, and all share 1099. INT_MIN is
    // there because its negation does not fit an int.
    const Case cases[] = {
        {-10, "MEMORY_ERR", 1010},      {-11, "MEMORY_CREATE_ERR", 1011}, {-12, "SERIALNUM_ERR", 1012},
        {-13, "SEARCH_ERR", 1013},      {-14, "DIALOG_ERR", 1014},        {-15, "CREATE_THD_ERR", 1015},
        {-16, "ARGUMENT_ERR", 1016},    {-20, "CONNECT_ERR", 1020},       {-22, "COMOPEN_ERR", 1022},
        {-24, "COM_IN_PROGRESS", 1024}, {-25, "SEND_ERR", 1025},          {-26, "RECVDATA_ERR", 1026},
        {-27, "RECVSIZE_ERR", 1027},    {-28, "TIMEOUT_ERR", 1028},       {-29, "LOGIN_ERR", 1029},
        {-30, "LOGIN_TR_ERR", 1030},
        // Codes the library does not list.
        {-1, "ERROR", 1099},  {-9, "ERROR", 1099},  {-17, "ERROR", 1099}, {-18, "ERROR", 1099},
        {-19, "ERROR", 1099}, {-21, "ERROR", 1099}, {-23, "ERROR", 1099}, {-31, "ERROR", 1099},
        {INT_MIN, "ERROR", 1099},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            checkCommResult(c.code, 103, L"OvQZN900_RecvComm");
            ADD_FAILURE() << "no throw";
        } catch (const ExecResult& r) {
            EXPECT_EQ(r.m_result, 5);
            // The text keeps the raw code, which matters for unlisted codes: their detail is 1099
            // whichever code came in.
            EXPECT_EQ(r.m_message, std::string("OvQZN900_RecvComm : ") + c.name + "(" + std::to_string(c.code) + ")");
            EXPECT_EQ(r.m_details, (Details{c.number, 103}));
        }
    }
}

TEST(CheckCommResult, KeepsTheCallSite) {
    try {
        checkCommResult(-7, 102, L"OvQZN900_SendComm");
        ADD_FAILURE() << "no throw";
    } catch (const ExecResult& r) {
        EXPECT_EQ(r.m_message, "OvQZN900_SendComm : ERROR(-7)");
        // The second detail is the call site exactly as passed, here 102.
        EXPECT_EQ(r.m_details, (Details{1099, 102}));
    }
}

TEST(CheckCommResult, ZeroAndPositiveResultsPass) {
    // Only negative results are failures; INT_MAX shows that there is no upper limit.
    for (const std::int32_t result : {0, 1, 65536, INT_MAX}) {
        EXPECT_NO_THROW(checkCommResult(result, 101, L"OvQZN900_OpenUSBComm")) << result;
    }
}

TEST(ToAnsi, ConvertsAndEndsAtTheFirstNul) {
    EXPECT_EQ(toAnsi(L"OvQZN900_RecvComm : TIMEOUT_ERR(-28)"), "OvQZN900_RecvComm : TIMEOUT_ERR(-28)");
    // The length 5 is needed: built from the literal alone, the string would already end at the
    // NUL and the conversion would have nothing to cut.
    EXPECT_EQ(toAnsi(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(toAnsi(L""), "");
}

}  // namespace
}  // namespace com::orvek
