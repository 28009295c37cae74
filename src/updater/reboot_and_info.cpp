// Restarting the unit and asking it who it is after an image transfer.
#include "platform/texts.h"
#include "protocol/update_requests.h"
#include "updater/step_port.h"
#include "updater/sequence_timing.h"
#include "updater/session_trace.h"
#include "updater/unit_exchange.h"
#include "updater/unit_locator.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

constexpr int kRebootWriteAttempts = 3;
constexpr int kRebootAnswerReads = 5;
constexpr std::int32_t kRebootAnswerSize = updateRequest(UpdateRequest::Restart).answerBufferSize;
constexpr std::uint32_t kRebootRetryPauseMs = 100;
constexpr std::uint32_t kRebootEmptyReadPauseMs = 50;
constexpr std::uint32_t kAttemptPauseMs = 1000;

void traceNotThisUnit(const UpdateContext& ctx, const std::wstring& serial) {
    traceLine(ctx, L"Port " + std::to_wstring(ctx.status.portNumber.load()) + L": unit " +
                       (serial.empty() ? std::wstring(L"without a serial number") : serial) + L" answered, not this unit");
}

// The unit-information request as the update's steps make it: one read, half a second after the write.
AnswerTaking unitInfoTaking(const char* sendErrorLine, const char* checkErrorLine) {
    // Both lines are format strings for one int: the write's result in the first, the status
    // check's in the second.
    return {AnswerTaking::Way::OneRead, kUnitInfoAnswerDelayMs, sendErrorLine, checkErrorLine};
}

}  // namespace

// Returns STATUS_REBOOTING as soon as one write is accepted, which says that the request went out,
// not that the unit restarted. Waiting for the unit to come back is the work of readUnitInfo.
std::int32_t rebootUnit(UpdateContext& ctx) {
    traceF(ctx, "Reboot Start");
    StepPort link(ctx);
    if (!link.open()) {
        ctx.prompt.showStepError(loadResString(kTextUsbOpenError));
        return ERR_LINK_OPEN;
    }
    link.flush();
    // Built after open, which sets the linkHandle that the exchange is constructed from.
    UnitExchange exchange(ctx);
    const Bytes frame = updateRequest(UpdateRequest::Restart).build();
    for (int i = 0; i < kRebootWriteAttempts; ++i) {
        const std::int32_t rc = exchange.write(frame);
        traceHex(ctx, frame.data(), frame.size());
        if (rc < 0) {
            traceF(ctx, "OvQZN900_SendComm Error(i=%d rtn=%d)", i, rc);
            // The pause follows the last failure too, so three failed writes take 300 ms of pauses
            // before ERR_REBOOT_SEND.
            ctx.clock.sleepMs(kRebootRetryPauseMs);
            continue;
        }
        traceF(ctx, "OvQZN900_SendComm Success(i=%d)", i);
        // The unit may restart before it answers; whatever comes back is not looked at.
        for (int z = 0; z < kRebootAnswerReads; ++z) {
            // Only an empty read is repeated; data and a read error both end the wait. Five empty
            // reads add up to 250 ms of pauses.
            if (exchange.readOnce(kRebootAnswerSize) != 0) break;
            ctx.clock.sleepMs(kRebootEmptyReadPauseMs);
        }
        return STATUS_REBOOTING;
    }
    return ERR_REBOOT_SEND;
}

// Searches, opens and asks until this unit answers or the window ends. A unit not found, a port
// that does not open, a failed exchange and another unit's answer are retried after a second. Once
// this unit has answered, its version decides the result and nothing is retried.
std::int32_t readUnitInfo(UpdateContext& ctx, std::int32_t windowSeconds) {
    traceF(ctx, "RUINF Start");
    // Drops the port from before the restart; the searches store a port only when they find the
    // unit.
    ctx.status.portNumber.store(0);
    const std::int64_t start = ctx.clock.calendarSeconds();
    // The time is tested only between attempts, so one begun at the end may finish after the
    // window. With start 100 and a window of 50, an attempt still begins at 150 but not at 151.
    while (ctx.clock.calendarSeconds() <= start + windowSeconds) {
        // Looked up afresh every time: the restarted unit may come back on another port.
        const std::int32_t found = findUnit(ctx);
        // Waiting does not help here: the search by serial number keeps the sighting and would
        // report it again at every attempt.
        if (found == ERR_SAME_SERIAL) return ERR_SAME_SERIAL;
        if (found < 0) {
            ctx.clock.sleepMs(kAttemptPauseMs);
            continue;
        }
        StepPort link(ctx);
        if (!link.open()) {
            traceF(ctx, "Can not Open USB. Reboot...");
            ctx.clock.sleepMs(kAttemptPauseMs);
            continue;
        }
        traceF(ctx, "USB Open Success");
        link.flush();
        const ExchangeResult asked = UnitExchange(ctx).exchange(
            UpdateRequest::UnitInfo,
            unitInfoTaking("Send Error. Reboot...(rtn=%d)", "Receive Check Error Reboot...(rtn=%d)"));
        if (asked.outcome != ExchangeResult::Outcome::Answered) {
            // Closed before the pause, since the destructor would run only after it and keep the
            // port open for that second.
            link.close();
            ctx.clock.sleepMs(kAttemptPauseMs);
            continue;
        }
        traceF(ctx, "RUINF Complete");
        const UnitInfo info = readUnitInfoAnswer(asked.answer);
        if (!unitLocator(ctx).isThisUnit(info.serial)) {
            // The search asked who is on the port; this answer decides, so it must say so again.
            traceNotThisUnit(ctx, info.serial);
            link.close();
            ctx.clock.sleepMs(kAttemptPauseMs);
            continue;
        }

        std::int32_t result = ERR_NO_FIRMWARE_VERSION;
        const std::wstring version = info.firmwareVersion();
        if (info.firmwareFound) {
            traceLine(ctx, ctx.control.firmwareVersion + L" <=> " + version + L" (Recv)");
            // The texts must match exactly: 1.1 against 1.10 gives ERR_FIRMWARE_VERSION.
            result = version == ctx.control.firmwareVersion ? STATUS_OK : ERR_FIRMWARE_VERSION;
        }
        // Stored whatever the result, so that the status shows what the unit reported even when
        // the version is wrong or absent.
        ctx.status.unitBootVersion = info.bootLoaderVersion;
        ctx.status.unitFirmwareVersion = version;
        ctx.status.unitSerialText = info.serial;
        ctx.status.unitSerial.store(info.serialNumber());
        return result;
    }
    traceF(ctx, "Reboot Wait Timeout.");
    return ERR_REBOOT_TIMEOUT;
}

// Asks once on the port already in portNumber, with no search and no retry. Another unit's answer
// gives the same error as a wrong version, but leaves unitBootVersion untouched.
std::int32_t checkBootLoaderVersion(UpdateContext& ctx) {
    traceF(ctx, "RUINF(BootLoader) Start");
    StepPort link(ctx);
    if (!link.open()) {
        traceF(ctx, "Can not Open USB.");
        return ERR_LINK_OPEN;
    }
    traceF(ctx, "USB Open Success");
    link.flush();
    const ExchangeResult asked = UnitExchange(ctx).exchange(
        UpdateRequest::UnitInfo, unitInfoTaking("Send Error.(rtn=%d)", "Receive Check Error(rtn=%d)"));
    link.close();
    if (asked.outcome == ExchangeResult::Outcome::NotWritten) return ERR_SEND;
    // An exchange with one read ends as NotWritten, Refused or Answered, so this is the refused
    // answer.
    if (asked.outcome != ExchangeResult::Outcome::Answered) return ERR_ANSWER_STATUS;
    traceF(ctx, "RUINF Complete");
    const UnitInfo info = readUnitInfoAnswer(asked.answer);
    if (!unitLocator(ctx).isThisUnit(info.serial)) {
        traceNotThisUnit(ctx, info.serial);
        return ERR_BOOT_LOADER_CHECK;
    }
    ctx.status.unitBootVersion = info.bootLoaderVersion;
    return ctx.status.unitBootVersion == ctx.control.bootLoaderVersion ? STATUS_OK : ERR_BOOT_LOADER_CHECK;
}

}  // namespace qzn
