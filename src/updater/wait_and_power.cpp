// The two short exchanges before an update: asking the unit to wait for it, and checking its power.
#include <array>
#include <cwchar>
#include <vector>

#include "protocol/answer_fields.h"
#include "protocol/answer_stream.h"
#include "protocol/t_frame.h"
#include "updater/step_port.h"
#include "updater/session_trace.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

constexpr std::uint32_t kAnswerDelayMs = 500;
constexpr std::int32_t kWaitAnswerSize = 64;
constexpr std::int32_t kPowerAnswerSize = 256;
constexpr long kMinimumBatteryLevel = 3;

struct Exchange {
    const char* name;          // "EWAIT" or "EBSTS": the start and complete lines
    const char* openFailLine;
    Bytes request;
    std::int32_t answerSize;
};

// Sends the request once and checks the STATUS of the one answer: 0, -1, -10 or -12. answer and n
// hold what came back.
std::int32_t exchangeOnce(UpdateContext& ctx, const Exchange& exchange, std::vector<std::uint8_t>& answer,
                          std::int32_t& n) {
    traceF(ctx, "%s Start", exchange.name);
    StepPort link(ctx);
    if (!link.open()) {
        traceF(ctx, "%s", exchange.openFailLine);
        return ERR_LINK_OPEN;
    }
    traceF(ctx, "USB Open Success");
    link.flush();
    const std::int32_t rc = link.write(exchange.request.data(), exchange.request.size());
    traceHex(ctx, exchange.request.data(), exchange.request.size());
    if (rc < 0) {
        traceF(ctx, "Send Error. (rtn=%d)", rc);
        return ERR_SEND;
    }
    traceF(ctx, "OvQZN900_SendComm Success");
    ctx.clock.sleepMs(kAnswerDelayMs);
    answer.assign(static_cast<std::size_t>(exchange.answerSize), 0);
    const std::int32_t read = link.read(answer.data(), exchange.answerSize);
    traceF(ctx, "Recv Success(nRead=%d)", read);
    link.close();
    // A failed read is an empty answer; nothing beyond the buffer is ever looked at. Of what the read
    // holds, the answer is the frame of this request in it.
    const std::int32_t received = read < 0 ? 0 : read > exchange.answerSize ? exchange.answerSize : read;
    n = isolateAnswer(answer.data(), received, exchange.name);
    if (n != received) traceF(ctx, "Recv Answer(n=%d of %d)", n, received);
    const std::int32_t s = checkAnswerStatus(answer.data(), n);
    if (s != 0) {
        traceF(ctx, "Receive Check Error(rtn=%d)", s);
        return ERR_ANSWER_STATUS;
    }
    traceF(ctx, "%s Complete", exchange.name);
    return 0;
}

}  // namespace

std::int32_t sendWaitRequest(UpdateContext& ctx) {
    std::vector<std::uint8_t> answer;
    std::int32_t n = 0;
    return exchangeOnce(ctx, {"EWAIT", "Can not Open USB. Reboot...", ewaitRequest(), kWaitAnswerSize}, answer, n);
}

std::int32_t checkPowerSource(UpdateContext& ctx) {
    std::vector<std::uint8_t> answer;
    std::int32_t n = 0;
    const std::int32_t rc =
        exchangeOnce(ctx, {"EBSTS", "Can not Open USB.", ebstsRequest(), kPowerAnswerSize}, answer, n);
    if (rc != 0) return rc;

    std::wstring ext;
    if (getAnswerField(answer.data(), n, "EXT", ext) != 0) return ERR_ANSWER_STATUS;
    if (ext != L"0") return 0;  // external power
    std::wstring batt;
    if (getAnswerField(answer.data(), n, "BATT", batt) != 0) return ERR_ANSWER_STATUS;
    const long level = std::wcstol(batt.c_str(), nullptr, 10);
    return level < kMinimumBatteryLevel ? ERR_BATTERY_LOW : 0;
}

}  // namespace qzn
