#pragma once
// The failure channel of the command library: coded exceptions, the outcome of an execution over the
// command channel, and the names of the channel library's error codes.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace com::orvek {

class ComLibException : public std::runtime_error {
public:
    // Message "ComLibException (code)" or "ComLibException (code,subcode)" when subcode is not 0.
    ComLibException(std::int32_t code, std::int32_t subcode);
    ~ComLibException() override;

    // "ComLibException m_code=<code> m_subcode=<subcode>".
    virtual std::string describe() const;

    std::int32_t m_code;
    std::int32_t m_subcode;

protected:
    // For ExecResult, whose message is its own text.
    ComLibException(std::int32_t code, std::int32_t subcode, const std::string& message);
};

// Builds the exception that a parser throws for one of its failure subcodes; the caller picks the code.
using ErrorFactory = std::function<ComLibException(std::int32_t subcode)>;

// The outcome of opening the channel or executing a command; returned, and thrown by the steps inside an
// execution and by the settings check.
class ExecResult : public ComLibException {
public:
    enum Code : std::int32_t { Success = 0, NotOpen = 1, Timeout = 3, Canceled = 4, Failed = 5 };

    // Details that are 0 are left out, so m_details holds zero, one or two numbers.
    ExecResult(std::int32_t code, const std::string& message, std::int32_t detail1, std::int32_t detail2);

    static ExecResult success() { return ExecResult(Success, "", 0, 0); }
    static ExecResult notOpen() { return ExecResult(NotOpen, "", 0, 0); }
    static ExecResult timeout() { return ExecResult(Timeout, "timeout", 0, 0); }
    static ExecResult canceled() { return ExecResult(Canceled, "cancel", 0, 0); }

    std::int32_t m_result;
    std::vector<std::int32_t> m_details;
    std::string m_message;
};

// An invalid argument; the executor reports it as a failed execution carrying this text.
class ArgException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Name and error number of one of the channel library's error codes.
struct CommErrorName {
    const char* name;
    std::int32_t errorNumber;
};

// Codes the library does not list are "ERROR" with error number 1099.
CommErrorName commErrorName(std::int32_t libraryCode);

// Call sites of the channel library, kept as the second detail of a failed result.
inline constexpr std::int32_t kSiteOpen = 101;
inline constexpr std::int32_t kSiteSend = 102;
inline constexpr std::int32_t kSiteReceive = 103;

// Throws a Failed result naming the function and the error when result is negative.
void checkCommResult(std::int32_t result, std::int32_t site, std::wstring_view functionName);

// Wide text to the system's 8-bit code page, ending at the first NUL.
std::string toAnsi(std::wstring_view text);

}  // namespace com::orvek
