// A command's reading of any answer. The first byte picks the command word, the rest is the answer as
// one receive gave it. Checked: every failure is a ComLibException with a code and subcode of the stated
// table (1: 1-7, 2: 1-7, 3: 0, 4: 1-4), the first checks fail with their stated subcodes, a success
// names the command and carries a STATUS of four digits, a separator and four digits that match the
// status values, and the received parameters go out again in a request and split back unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "comlib/tcmd.h"
#include "fuzz/fuzz_check.h"

namespace {

using com::orvek::ComLibException;
using com::orvek::Tcmd;

constexpr const char* kWords[] = {"RCURP", "RNSRV", "RSUCP", "RWARP"};

bool subcodeInRange(const ComLibException& e) {
    switch (e.m_code) {
        case 1:
        case 2: return e.m_subcode >= 1 && e.m_subcode <= 7;
        case 3: return e.m_subcode == 0;
        case 4: return e.m_subcode >= 1 && e.m_subcode <= 4;
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Tcmd command(kWords[data[0] % 4]);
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
        return 0;
    }
    FUZZ_REQUIRE(answer.size() >= 5 && answer[0] == 'T', "a frame that passed begins with T");
    const auto status = command.m_rprms.getString("STATUS");
    FUZZ_REQUIRE(status && status->size() == 9, "a STATUS of nine characters");
    FUZZ_REQUIRE(command.m_statusFirst == std::atoi(status->substr(0, 4).c_str()), "the first number from characters 1 to 4");
    FUZZ_REQUIRE(command.m_statusSecond == std::atoi(status->substr(5, 4).c_str()), "the second number behind the separator");
    for (const auto& [key, value] : command.m_rprms) {
        FUZZ_REQUIRE(!key.empty() && key.find('\0') == std::string::npos && key.find('=') == std::string::npos,
                     "a key is not empty and holds neither a zero byte nor an =");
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
