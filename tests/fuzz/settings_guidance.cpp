// The settings guidance check over a command channel that replays the fuzz input: the first 4 bytes are
// the updated unit's serial number, then each library call takes what it answers from the input as it
// comes (see ReplayChannel). Checked: the check ends in one of its stated ways (an answer, one of the
// three runtime errors, an ExecResult of NotOpen or Failed with the details of its cause, or the command
// whose status is not success); the requests are RCURP, RWARP, RSUCP and RNSRV in this order, byte for
// byte; no traffic without an open connection; the connection is closed exactly once after a successful
// open (never after a failed one); an answer agrees with the stated decision over the four answers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "comlib/comlib_errors.h"
#include "comlib/models/qzn900xc_commands.h"
#include "comlib/settings_guidance.h"
#include "fuzz/fuzz_check.h"
#include "platform/clock.h"
#include "link/command_channel.h"

namespace {

using com::orvek::Bytes;
using com::orvek::ExecResult;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    std::int8_t i8(std::int8_t fallback) { return empty() ? fallback : static_cast<std::int8_t>(m_data[m_pos++]); }
    std::uint8_t u8(std::uint8_t fallback) { return empty() ? fallback : m_data[m_pos++]; }
    std::size_t u16(std::size_t fallback) { return empty() ? fallback : u8(0) | (static_cast<std::size_t>(u8(0)) << 8); }
    // Up to n bytes.
    Bytes bytes(std::size_t n) {
        const std::size_t take = std::min(n, m_size - std::min(m_pos, m_size));
        Bytes out(m_data + m_pos, m_data + m_pos + take);
        m_pos += take;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A channel whose every answer comes from the input; once the input is used up the unit is listed, the
// calls succeed and receives time out (-28).
class ReplayChannel : public qzn::CommandChannel {
public:
    ReplayChannel(Input& input, std::uint32_t serial) : m_in(input), m_serial(serial) {}

    std::int32_t getConnectNum(std::uint8_t*, std::int32_t, std::uint16_t, std::int32_t) override {
        m_connectNum = m_in.i8(1);
        return m_connectNum;
    }
    std::int32_t getSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t, std::int32_t) override {
        FUZZ_REQUIRE(count == 256, "the serial list has 256 entries");
        // Result 0 (the list cannot be read) or a count; then the slot of the updated unit, 255: absent.
        const std::uint8_t result = m_in.u8(1);
        const std::uint8_t slot = m_in.u8(0);
        m_getSerial = result & 0x80 ? 0 : result;
        if (slot != 255) serials[slot] = m_serial;
        m_listed = slot != 255 || m_serial == 0;  // entries nobody filled are 0
        return m_getSerial;
    }
    std::int32_t openUSBComm(std::uint32_t serial) override {
        FUZZ_REQUIRE(serial == m_serial, "the updated unit is opened");
        FUZZ_REQUIRE(m_opens == 0, "opened once");
        ++m_opens;
        m_openResult = m_in.i8(0);
        if (m_openResult >= 0) m_open = true;
        return m_openResult;
    }
    std::int32_t clearCommBuf(std::uint32_t serial, std::int32_t) override {
        requireOpen(serial);
        return 0;
    }
    std::int32_t sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) override {
        requireOpen(serial);
        sent.emplace_back(data, data + size);
        const std::int8_t result = m_in.i8(0);
        return result < 0 ? result : size;
    }
    std::int32_t recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size, std::int32_t waitSeconds) override {
        requireOpen(serial);
        FUZZ_REQUIRE(waitSeconds == 5, "each receive waits 5 s");
        const std::int8_t flag = m_in.i8(-28);
        if (flag < 0) return flag;
        const Bytes answer = m_in.bytes(std::min<std::size_t>(m_in.u16(0), static_cast<std::size_t>(size)));
        if (!answer.empty()) std::memcpy(buffer, answer.data(), answer.size());
        received.push_back(answer);
        return static_cast<std::int32_t>(answer.size());
    }
    std::int32_t closeComm(std::uint32_t serial) override {
        requireOpen(serial);
        ++closes;
        m_open = false;
        return 0;
    }

    std::vector<Bytes> sent;
    std::vector<Bytes> received;
    int closes = 0;
    int m_connectNum = -100;
    int m_getSerial = -100;
    bool m_listed = false;
    int m_opens = 0;
    int m_openResult = -1;

private:
    void requireOpen(std::uint32_t serial) {
        FUZZ_REQUIRE(m_open, "no call on a connection that is not open");
        FUZZ_REQUIRE(serial == m_serial, "every call names the open unit");
    }

    Input& m_in;
    std::uint32_t m_serial;
    bool m_open = false;
};

const char* const kOrder[] = {"RCURP", "RWARP", "RSUCP", "RNSRV"};

Bytes request(const char* word) {
    Bytes payload(word, word + 5);
    payload.push_back(':');
    unsigned sum = 0;
    for (std::uint8_t b : payload) sum += b;
    Bytes frame{'T', '2', 6, 0};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    return frame;
}

// The decision over the four answers, each read by a fresh command of its class.
bool decision(const std::vector<Bytes>& answers) {
    com::orvek::QZN900XC::CmdRCURP rcurp;
    com::orvek::QZN900XC::CmdRWARP rwarp;
    com::orvek::QZN900XC::CmdRSUCP rsucp;
    com::orvek::QZN900XC::CmdRNSRV rnsrv;
    rcurp.parseFrame(com::orvek::Icmd::Start, answers[0]);
    rwarp.parseFrame(com::orvek::Icmd::Start, answers[1]);
    rsucp.parseFrame(com::orvek::Icmd::Start, answers[2]);
    rnsrv.parseFrame(com::orvek::Icmd::Start, answers[3]);
    FUZZ_REQUIRE(rcurp.isSuccess() && rwarp.isSuccess() && rsucp.isSuccess() && rnsrv.isSuccess(),
                 "an answer only after four successful statuses");
    const bool http = rnsrv.getHTTPINT() >= 1;
    const bool ftp = (rcurp.getENABLE() == 1 && rcurp.getROUTE() == 1) || (rsucp.getENABLE() == 1 && rsucp.getROUTE() == 1);
    const bool warnings = rwarp.getENABLE() == 1 && (rwarp.getROUTE() == 3 || rwarp.getROUTE() == 4);
    return http && ftp && !warnings;
}

bool knownErrorNumber(std::int32_t number) {
    return (number >= 1010 && number <= 1016) || number == 1020 || number == 1022 || (number >= 1024 && number <= 1030) ||
           number == 1099;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t serial = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
    Input input(data + 4, size - 4);
    ReplayChannel channel(input, serial);
    qzn::VirtualClock clock;

    enum class End { Answer, RuntimeError, Result, Command } end{};
    bool answer = false;
    try {
        answer = com::orvek::ftpSettingsNeedGuidance(channel, clock, serial);
        end = End::Answer;
    } catch (const ExecResult& result) {
        end = End::Result;
        FUZZ_REQUIRE(result.m_result == ExecResult::NotOpen || result.m_result == ExecResult::Failed,
                     "nothing asks for a cancel and no command has a second exchange: NotOpen or Failed");
        FUZZ_REQUIRE(result.m_code == result.m_result && result.m_subcode == 0, "m_code is m_result, subcode 0");
        if (result.m_result == ExecResult::NotOpen) {
            FUZZ_REQUIRE(serial == 0 && channel.m_openResult >= 0, "NotOpen only for serial 0, which counts as closed");
        } else if (result.m_details.size() == 2) {
            const std::int32_t site = result.m_details[1];
            FUZZ_REQUIRE(site >= com::orvek::kSiteOpen && site <= com::orvek::kSiteReceive, "a call site 101 to 103");
            FUZZ_REQUIRE(knownErrorNumber(result.m_details[0]), "an error number of the table");
            static const char* const kFunctions[] = {"OvQZN900_OpenUSBComm : ", "OvQZN900_SendComm : ", "OvQZN900_RecvComm : "};
            FUZZ_REQUIRE(result.m_message.rfind(kFunctions[site - 101], 0) == 0, "the message names the function");
            if (site == com::orvek::kSiteOpen) FUZZ_REQUIRE(channel.m_openResult < 0, "101 only for a failed open");
        } else {
            FUZZ_REQUIRE(result.m_details.size() == 1 && result.m_details[0] >= 1 && result.m_details[0] <= 4,
                         "a bad answer gives the code of its ComLibException (1 to 4)");
        }
    } catch (const com::orvek::Tcmd& command) {
        end = End::Command;
        FUZZ_REQUIRE(!command.isSuccess(), "a command is thrown only when its status is not success");
        FUZZ_REQUIRE(!channel.sent.empty() && command.getName() == kOrder[channel.sent.size() - 1],
                     "the thrown command is the one last sent");
    } catch (const std::runtime_error& error) {
        end = End::RuntimeError;
        const std::string text = error.what();
        if (channel.m_connectNum <= 0) {
            FUZZ_REQUIRE(text == "ftpSettingsNeedGuidance : -1", "-1 when no unit is connected");
        } else if (channel.m_getSerial == 0) {
            FUZZ_REQUIRE(text == "ftpSettingsNeedGuidance : -2", "-2 when the list cannot be read");
        } else {
            FUZZ_REQUIRE(!channel.m_listed && text == "ftpSettingsNeedGuidance : -3", "-3 when the unit is not listed");
        }
    }

    const bool opened = channel.m_opens == 1 && channel.m_openResult >= 0;
    FUZZ_REQUIRE(channel.closes == (opened && serial != 0 ? 1 : 0), "closed exactly once after a successful open");
    if (end != End::RuntimeError) FUZZ_REQUIRE(channel.m_opens == 1, "opened once the unit was found");
    FUZZ_REQUIRE(channel.sent.size() <= 4, "four requests at most");
    for (std::size_t i = 0; i < channel.sent.size(); ++i) {
        FUZZ_REQUIRE(channel.sent[i] == request(kOrder[i]), "RCURP, RWARP, RSUCP, RNSRV, byte for byte");
    }
    if (end == End::Answer) {
        FUZZ_REQUIRE(channel.received.size() == 4, "an answer after four exchanges");
        FUZZ_REQUIRE(answer == decision(channel.received), "the answer follows the four answers' values");
    }
    return 0;
}
