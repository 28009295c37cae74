// The two short exchanges before an update: asking the unit to wait for it, and checking its power.
#include <cwchar>

#include "updater/step_port.h"
#include "updater/session_trace.h"
#include "updater/unit_exchange.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

constexpr std::uint32_t kAnswerDelayMs = 500;
constexpr long kMinimumBatteryLevel = 3;

// Sends the request once and checks the STATUS of the one answer: 0, -1, -10 or -12. answer holds what
// came back.
std::int32_t askOnce(UpdateContext& ctx, UpdateRequest request, const char* openFailLine, Bytes& answer) {
    const std::string_view name = updateRequest(request).name;
    traceF(ctx, "%.*s Start", static_cast<int>(name.size()), name.data());
    StepPort link(ctx);
    if (!link.open()) {
        traceF(ctx, "%s", openFailLine);
        return ERR_LINK_OPEN;
    }
    traceF(ctx, "USB Open Success");
    link.flush();
    ExchangeResult result = UnitExchange(ctx).exchange(request, {AnswerTaking::Way::OneRead, kAnswerDelayMs});
    link.close();
    if (result.outcome == ExchangeResult::Outcome::NotWritten) return ERR_SEND;
    if (result.outcome != ExchangeResult::Outcome::Answered) return ERR_ANSWER_STATUS;
    traceF(ctx, "%.*s Complete", static_cast<int>(name.size()), name.data());
    answer = std::move(result.answer);
    return 0;
}

}  // namespace

std::int32_t sendWaitRequest(UpdateContext& ctx) {
    Bytes answer;
    return askOnce(ctx, UpdateRequest::Wait, "Can not Open USB. Reboot...", answer);
}

std::int32_t checkPowerSource(UpdateContext& ctx) {
    Bytes answer;
    const std::int32_t rc = askOnce(ctx, UpdateRequest::PowerSource, "Can not Open USB.", answer);
    if (rc != 0) return rc;

    const PowerSource power = readPowerSourceAnswer(answer);
    if (!power.extFound) return ERR_ANSWER_STATUS;
    if (power.ext != L"0") return 0;  // external power
    if (!power.battFound) return ERR_ANSWER_STATUS;
    const long level = std::wcstol(power.batt.c_str(), nullptr, 10);
    return level < kMinimumBatteryLevel ? ERR_BATTERY_LOW : 0;
}

}  // namespace qzn
