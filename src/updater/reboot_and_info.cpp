// Restarting the unit and asking it who it is after an image transfer.
#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/text_convert.h"
#include "platform/texts.h"
#include "protocol/answer_fields.h"
#include "protocol/answer_stream.h"
#include "protocol/t_frame.h"
#include "updater/sequence_timing.h"
#include "updater/step_port.h"
#include "updater/session_trace.h"
#include "updater/unit_locator.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

constexpr int kRebootWriteAttempts = 3;
constexpr int kRebootAnswerReads = 5;
constexpr std::int32_t kRebootAnswerSize = 64;
constexpr std::int32_t kUnitInfoAnswerSize = 512;
constexpr std::uint32_t kRebootRetryPauseMs = 100;
constexpr std::uint32_t kRebootEmptyReadPauseMs = 50;
constexpr std::uint32_t kAttemptPauseMs = 1000;

using UnitInfoAnswer = std::array<std::uint8_t, kUnitInfoAnswerSize>;

// One read of the unit-information answer; a negative result (a failed read) is an empty answer. Of
// what the read holds, the answer is the unit-information frame in it.
std::int32_t readAnswer(const UpdateContext& ctx, StepPort& link, std::uint8_t* answer, std::int32_t capacity) {
    const std::int32_t n = link.read(answer, capacity);
    traceF(ctx, "Recv Success(nRead=%d)", n);
    const std::int32_t read = n < 0 ? 0 : n > capacity ? capacity : n;
    const std::int32_t kept = isolateAnswer(answer, read, "RUINF");
    if (kept != read) traceF(ctx, "Recv Answer(n=%d of %d)", kept, read);
    return kept;
}

// The SER field as the unit writes it: hexadecimal digits without a prefix.
std::uint32_t parseSerial(const std::wstring& ser) {
    const std::string text = "0x" + wideToAnsi(ser);
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
    if (errno == ERANGE || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

void traceNotThisUnit(const UpdateContext& ctx, const std::wstring& serial) {
    traceLine(ctx, L"Port " + std::to_wstring(ctx.status.portNumber.load()) + L": unit " +
                       (serial.empty() ? std::wstring(L"without a serial number") : serial) + L" answered, not this unit");
}

std::wstring bootVersionOf(const std::uint8_t* answer, std::int32_t n) {
    std::wstring version;
    getAnswerField(answer, n, "BOOTV", version);
    return version;
}

}  // namespace

std::int32_t rebootUnit(UpdateContext& ctx) {
    traceF(ctx, "Reboot Start");
    StepPort link(ctx);
    if (!link.open()) {
        ctx.prompt.showStepError(loadResString(kTextUsbOpenError));
        return ERR_LINK_OPEN;
    }
    link.flush();
    const Bytes frame = einitRestartRequest();
    for (int i = 0; i < kRebootWriteAttempts; ++i) {
        const std::int32_t rc = link.write(frame.data(), frame.size());
        traceHex(ctx, frame.data(), frame.size());
        if (rc < 0) {
            traceF(ctx, "OvQZN900_SendComm Error(i=%d rtn=%d)", i, rc);
            ctx.clock.sleepMs(kRebootRetryPauseMs);
            continue;
        }
        traceF(ctx, "OvQZN900_SendComm Success(i=%d)", i);
        // The unit may restart before it answers; whatever comes back is not looked at.
        std::array<std::uint8_t, kRebootAnswerSize> answer{};
        for (int z = 0; z < kRebootAnswerReads; ++z) {
            if (link.read(answer.data(), kRebootAnswerSize) != 0) break;
            ctx.clock.sleepMs(kRebootEmptyReadPauseMs);
        }
        return STATUS_REBOOTING;
    }
    return ERR_REBOOT_SEND;
}

std::int32_t readUnitInfo(UpdateContext& ctx, std::int32_t windowSeconds) {
    traceF(ctx, "RUINF Start");
    ctx.status.portNumber.store(0);
    const std::int64_t start = ctx.clock.calendarSeconds();
    const Bytes frame = ruinfRequest();
    while (ctx.clock.calendarSeconds() <= start + windowSeconds) {
        // Looked up afresh every time: the restarted unit may come back on another port.
        const std::int32_t found = findUnit(ctx);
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
        const std::int32_t rc = link.write(frame.data(), frame.size());
        traceHex(ctx, frame.data(), frame.size());
        if (rc < 0) {
            traceF(ctx, "Send Error. Reboot...(rtn=%d)", rc);
            link.close();
            ctx.clock.sleepMs(kAttemptPauseMs);
            continue;
        }
        traceF(ctx, "OvQZN900_SendComm Success");
        ctx.clock.sleepMs(kUnitInfoAnswerDelayMs);
        UnitInfoAnswer answer{};
        const std::int32_t n = readAnswer(ctx, link, answer.data(), kUnitInfoAnswerSize);
        const std::int32_t s = checkAnswerStatus(answer.data(), n);
        if (s != 0) {
            traceF(ctx, "Receive Check Error Reboot...(rtn=%d)", s);
            link.close();
            ctx.clock.sleepMs(kAttemptPauseMs);
            continue;
        }
        traceF(ctx, "RUINF Complete");
        std::wstring ser;
        getAnswerField(answer.data(), n, "SER", ser);
        if (!unitLocator(ctx).isThisUnit(ser)) {
            // The search asked who is on the port; this answer decides, so it must say so again.
            traceNotThisUnit(ctx, ser);
            link.close();
            ctx.clock.sleepMs(kAttemptPauseMs);
            continue;
        }

        std::int32_t result = ERR_NO_FIRMWARE_VERSION;
        std::wstring fwv;
        std::wstring version;
        if (getAnswerField(answer.data(), n, "FWV", fwv) == 0) {
            // The unit puts two characters of its own in front of the version.
            version = fwv.size() < 2 ? std::wstring() : fwv.substr(2);
            traceLine(ctx, ctx.control.firmwareVersion + L" <=> " + version + L" (Recv)");
            result = version == ctx.control.firmwareVersion ? STATUS_OK : ERR_FIRMWARE_VERSION;
        }
        ctx.status.unitBootVersion = bootVersionOf(answer.data(), n);
        ctx.status.unitFirmwareVersion = version;
        ctx.status.unitSerialText = ser;
        ctx.status.unitSerial.store(parseSerial(ser));
        return result;
    }
    traceF(ctx, "Reboot Wait Timeout.");
    return ERR_REBOOT_TIMEOUT;
}

std::int32_t checkBootLoaderVersion(UpdateContext& ctx) {
    traceF(ctx, "RUINF(BootLoader) Start");
    StepPort link(ctx);
    if (!link.open()) {
        traceF(ctx, "Can not Open USB.");
        return ERR_LINK_OPEN;
    }
    traceF(ctx, "USB Open Success");
    link.flush();
    const Bytes frame = ruinfRequest();
    const std::int32_t rc = link.write(frame.data(), frame.size());
    traceHex(ctx, frame.data(), frame.size());
    if (rc < 0) {
        traceF(ctx, "Send Error.(rtn=%d)", rc);
        return ERR_SEND;
    }
    traceF(ctx, "OvQZN900_SendComm Success");
    ctx.clock.sleepMs(kUnitInfoAnswerDelayMs);
    UnitInfoAnswer answer{};
    const std::int32_t n = readAnswer(ctx, link, answer.data(), kUnitInfoAnswerSize);
    link.close();
    const std::int32_t s = checkAnswerStatus(answer.data(), n);
    if (s != 0) {
        traceF(ctx, "Receive Check Error(rtn=%d)", s);
        return ERR_ANSWER_STATUS;
    }
    traceF(ctx, "RUINF Complete");
    std::wstring ser;
    getAnswerField(answer.data(), n, "SER", ser);
    if (!unitLocator(ctx).isThisUnit(ser)) {
        traceNotThisUnit(ctx, ser);
        return ERR_BOOT_LOADER_CHECK;
    }
    ctx.status.unitBootVersion = bootVersionOf(answer.data(), n);
    return ctx.status.unitBootVersion == ctx.control.bootLoaderVersion ? STATUS_OK : ERR_BOOT_LOADER_CHECK;
}

}  // namespace qzn
