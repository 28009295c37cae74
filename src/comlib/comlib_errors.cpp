/*
 * Turns negative result codes of the channel library into ExecResult exceptions. checkCommResult
 * looks the code up in a fixed table, joins function name, error name and code into one text, and
 * throws it with the error number and the call site as details. Code and subcode stay plain fields
 * of the exception, so a handler need not parse the message.
 */
#include "comlib/comlib_errors.h"

#include <array>
#include <string>

#include "platform/text_convert.h"

namespace com::orvek {

namespace {

std::string exceptionMessage(std::int32_t code, std::int32_t subcode) {
    std::string text = "ComLibException (";
    text += std::to_string(code);
    if (subcode != 0) {
        text += ',';
        text += std::to_string(subcode);
    }
    text += ')';
    return text;
}

struct CommErrorEntry {
    std::int32_t code;
    CommErrorName name;
};

constexpr std::array<CommErrorEntry, 16> kCommErrors{{
    {-10, {"MEMORY_ERR", 1010}},
    {-11, {"MEMORY_CREATE_ERR", 1011}},
    {-12, {"SERIALNUM_ERR", 1012}},
    {-13, {"SEARCH_ERR", 1013}},
    {-14, {"DIALOG_ERR", 1014}},
    {-15, {"CREATE_THD_ERR", 1015}},
    {-16, {"ARGUMENT_ERR", 1016}},
    {-20, {"CONNECT_ERR", 1020}},
    {-22, {"COMOPEN_ERR", 1022}},
    {-24, {"COM_IN_PROGRESS", 1024}},
    {-25, {"SEND_ERR", 1025}},
    {-26, {"RECVDATA_ERR", 1026}},
    {-27, {"RECVSIZE_ERR", 1027}},
    {-28, {"TIMEOUT_ERR", 1028}},
    {-29, {"LOGIN_ERR", 1029}},
    {-30, {"LOGIN_TR_ERR", 1030}},
}};

}  // namespace

ComLibException::ComLibException(std::int32_t code, std::int32_t subcode)
    : ComLibException(code, subcode, exceptionMessage(code, subcode)) {}

ComLibException::ComLibException(std::int32_t code, std::int32_t subcode, const std::string& message)
    : std::runtime_error(message), m_code(code), m_subcode(subcode) {}

ComLibException::~ComLibException() = default;

std::string ComLibException::describe() const {
    return "ComLibException m_code=" + std::to_string(m_code) + " m_subcode=" + std::to_string(m_subcode);
}

ExecResult::ExecResult(std::int32_t code, const std::string& message, std::int32_t detail1, std::int32_t detail2)
    : ComLibException(code, 0, message), m_result(code), m_message(message) {
    // When detail1 is 0 and detail2 is not, detail2 moves to index 0, so a position in m_details
    // does not by itself tell which detail it holds.
    if (detail1 != 0) m_details.push_back(detail1);
    if (detail2 != 0) m_details.push_back(detail2);
}

CommErrorName commErrorName(std::int32_t libraryCode) {
    for (const auto& entry : kCommErrors) {
        if (entry.code == libraryCode) return entry.name;
    }
    // The table has gaps: -21, for example, matches no entry and ends here.
    return {"ERROR", 1099};
}

void checkCommResult(std::int32_t result, std::int32_t site, std::wstring_view functionName) {
    if (result >= 0) return;
    // For example, -28 from OvQZN900_RecvComm at kSiteReceive throws Failed, not Timeout, with the
    // text "OvQZN900_RecvComm : TIMEOUT_ERR(-28)" and the details 1028 and 103.
    const CommErrorName error = commErrorName(result);
    std::wstring text(functionName);
    text += L" : ";
    // Widening char by char is enough because the names in the table are plain ASCII.
    for (const char* c = error.name; *c != '\0'; ++c) text += static_cast<wchar_t>(*c);
    text += L"(" + std::to_wstring(result) + L")";
    throw ExecResult(ExecResult::Failed, toAnsi(text), error.errorNumber, site);
}

std::string toAnsi(std::wstring_view text) { return qzn::wideToAnsi(text); }

}  // namespace com::orvek
