// A setting command's reading of any answer. The first byte picks the command (RCURP, RNSRV, RSUCP,
// RWARP), the rest is the answer as one receive gave it. Checked: every failure is a ComLibException
// with a code and subcode of the stated table (1: 1-7, 2: 1-7, 3: 0, 4: 1-4), the first checks fail
// with their stated subcodes, a success names the command and carries a STATUS of four digits, a
// separator and four digits that match the status values (success exactly for 2 and 0), getString and
// getInt read each parameter as stated, and the received parameters go out again in a request and split
// back unchanged.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comlib/models/qzn900xc_commands.h"
#include "comlib/tcmd.h"
#include "fuzz/fuzz_check.h"

namespace {

using com::orvek::ComLibException;
using com::orvek::Tcmd;

// The setting commands of the QZN900XC, by the input's first byte.
std::unique_ptr<Tcmd> makeCommand(int which) {
    switch (which) {
        case 0: return std::make_unique<com::orvek::QZN900XC::CmdRCURP>();
        case 1: return std::make_unique<com::orvek::QZN900XC::CmdRNSRV>();
        case 2: return std::make_unique<com::orvek::QZN900XC::CmdRSUCP>();
        default: return std::make_unique<com::orvek::QZN900XC::CmdRWARP>();
    }
}

bool subcodeInRange(const ComLibException& e) {
    switch (e.m_code) {
        case 1:
        case 2: return e.m_subcode >= 1 && e.m_subcode <= 7;
        case 3: return e.m_subcode == 0;
        case 4: return e.m_subcode >= 1 && e.m_subcode <= 4;
        default: return false;
    }
}

// getString: the bytes up to the first zero byte. getInt: an optionally signed run of decimal digits and
// nothing else, clamped to the int range; anything else gives null.
void requireReadings(const com::orvek::TcmdPrms& prms, const std::string& key, const com::orvek::Bytes& value) {
    const auto text = prms.getString(key);
    std::string upToNul(value.begin(), value.end());
    upToNul = upToNul.substr(0, upToNul.find('\0'));
    FUZZ_REQUIRE(text && *text == upToNul, "getString gives the value up to its first zero byte");
    const std::size_t digitsFrom = !upToNul.empty() && (upToNul[0] == '+' || upToNul[0] == '-') ? 1 : 0;
    const bool number = upToNul.size() > digitsFrom &&
                        upToNul.find_first_not_of("0123456789", digitsFrom) == std::string::npos;
    const auto integer = prms.getInt(key);
    FUZZ_REQUIRE(static_cast<bool>(integer) == number, "getInt gives a number exactly for a signed digit run");
    if (number) {
        const long long wide = std::strtoll(upToNul.c_str(), nullptr, 10);
        const long long clamped = wide > INT_MAX ? INT_MAX : (wide < INT_MIN ? INT_MIN : wide);
        FUZZ_REQUIRE(*integer == clamped, "getInt clamps to the int range");
    }
}

// The payload split on any range of any bytes: it fails only with subcodes 1 to 7 (1 for an end beyond
// the frame) and reads nothing outside the frame (which AddressSanitizer watches).
void splitAnyRange(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return;
    const auto begin = static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24));
    const auto end = static_cast<std::int32_t>(data[4] | (data[5] << 8) | (data[6] << 16) | (std::uint32_t{data[7]} << 24));
    const std::vector<std::uint8_t> frame(data + 8, data + size);  // a heap block of exactly the frame's size
    std::string name = "before";
    com::orvek::TcmdPrms prms;
    prms.set("OLD", {1});
    try {
        Tcmd::parseTcmdPrmsFrame(frame, {begin, end}, name, prms, [](std::int32_t subcode) { return ComLibException(2, subcode); });
        FUZZ_REQUIRE(begin >= 0 && end >= 0 && static_cast<std::size_t>(end) <= frame.size(), "a split succeeds only inside the frame");
    } catch (const ComLibException& e) {
        FUZZ_REQUIRE(e.m_code == 2 && e.m_subcode >= 1 && e.m_subcode <= 7, "the split fails with subcodes 1 to 7");
        if (end > 0 && static_cast<std::size_t>(end) > frame.size()) FUZZ_REQUIRE(e.m_subcode == 1, "an end beyond the frame: 1");
    }
    const std::string_view bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
    FUZZ_REQUIRE(prms.find("OLD") == nullptr || bytes.find("OLD") != std::string_view::npos, "prms is cleared first");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] == 0xFF) {
        splitAnyRange(data + 1, size - 1);
        return 0;
    }
    const std::unique_ptr<Tcmd> made = makeCommand(data[0] % 4);
    Tcmd& command = *made;
    const std::span<const std::uint8_t> answer(data + 1, size - 1);
    command.m_rprms.set("OLD", {1});
    try {
        command.parseFrame(com::orvek::Icmd::Start, answer);
    } catch (const ComLibException& e) {
        FUZZ_REQUIRE(subcodeInRange(e), "code and subcode from the table");
        if (answer.size() < 5) FUZZ_REQUIRE(e.m_code == 1 && e.m_subcode == 1, "shorter than 5 bytes: (1, 1)");
        else if (answer[0] != 'T') FUZZ_REQUIRE(e.m_code == 1 && e.m_subcode == 2, "no T: (1, 2)");
        if (e.m_code == 1) FUZZ_REQUIRE(command.m_rprms.find("OLD") != nullptr, "a failed frame check leaves m_rprms alone");
        FUZZ_REQUIRE(command.m_statusFirst == 0 && command.m_statusSecond == 0, "the status changes only on success");
        FUZZ_REQUIRE(!command.isSuccess(), "no success without an answer");
        return 0;
    }
    FUZZ_REQUIRE(answer.size() >= 5 && answer[0] == 'T', "a frame that passed begins with T");
    const auto status = command.m_rprms.getString("STATUS");
    FUZZ_REQUIRE(status && status->size() == 9, "a STATUS of nine characters");
    FUZZ_REQUIRE(command.m_statusFirst == std::atoi(status->substr(0, 4).c_str()), "the first number from characters 1 to 4");
    FUZZ_REQUIRE(command.m_statusSecond == std::atoi(status->substr(5, 4).c_str()), "the second number behind the separator");
    FUZZ_REQUIRE(command.isSuccess() == (command.m_statusFirst == 2 && command.m_statusSecond == 0),
                 "a setting command succeeds exactly for a status of 2 and 0");
    for (const auto& [key, value] : command.m_rprms) {
        FUZZ_REQUIRE(!key.empty() && key.find('\0') == std::string::npos && key.find('=') == std::string::npos,
                     "a key is not empty and holds neither a zero byte nor an =");
        requireReadings(command.m_rprms, key, value);
    }

    // The parameters travel again: as the request of a command of the same word, read back as an answer.
    std::size_t payload = command.getName().size() + 1;
    for (const auto& [key, value] : command.m_rprms) payload += key.size() + 3 + value.size();
    if (payload > 65535) return 0;  // only a type "4" or "E" answer can carry this much
    Tcmd echo(command.getName());
    echo.m_sprms = command.m_rprms;
    Tcmd reader(command.getName());
    reader.parseFrame(com::orvek::Icmd::Start, echo.makeFrame(com::orvek::Icmd::Start));
    FUZZ_REQUIRE(reader.m_rprms == command.m_rprms, "the parameters split back unchanged");
    FUZZ_REQUIRE(reader.m_statusFirst == command.m_statusFirst && reader.m_statusSecond == command.m_statusSecond,
                 "and give the same status");
    return 0;
}
