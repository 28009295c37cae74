#include "updater/unit_query.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "log/log_channel.h"
#include "protocol/answer_fields.h"
#include "protocol/answer_stream.h"
#include "protocol/t_frame.h"
#include "updater/sequence_timing.h"
#include "updater/step_port.h"

namespace qzn {

namespace {

constexpr std::int32_t kAnswerCapacity = static_cast<std::int32_t>(kMaxAnswerFrameSize);

bool isRequestOfThisLink(std::string_view name) {
    return name == "RUINF" || name == "EBSTS" || name == "EINIT" || name == "EWAIT" || name == "EFIRM";
}

// One request and the first whole answer to it that passes the STATUS check; nothing when the write
// fails, no answer comes in time, or the answer fails the check.
std::optional<Bytes> ask(UsbSerialLink& link, LinkHandle handle, Clock& clock, const Bytes& request,
                         std::string_view name, LogSink* trace) {
    const std::int32_t rc = link.writeComm(handle, request.data(), static_cast<std::int32_t>(request.size()));
    writeHexLogTo(trace, request.data(), request.size());
    if (rc < 0) {
        writeLogFTo(trace, "Send Error. (rtn=%d)", rc);
        return std::nullopt;
    }
    AnswerStream stream;
    std::array<std::uint8_t, kMaxAnswerFrameSize> buffer{};
    const std::uint64_t end = clock.tickMs() + kUnitInfoAnswerDelayMs;
    for (;;) {
        const std::int32_t n = link.readComm(handle, buffer.data(), kAnswerCapacity);
        if (n > 0) stream.append(buffer.data(), static_cast<std::size_t>(std::min(n, kAnswerCapacity)));
        while (stream.hasAnswer()) {
            const Bytes answer = stream.takeAnswer();
            const std::string answered(answerName(answer));
            if (answered != name && isRequestOfThisLink(answered)) {
                writeLogFTo(trace, "Leftover(%s)", answered.c_str());
                continue;
            }
            const std::int32_t s = checkAnswerStatus(answer.data(), static_cast<std::int32_t>(answer.size()));
            if (s != 0) {
                writeLogFTo(trace, "Receive Check Error(rtn=%d)", s);
                return std::nullopt;
            }
            return answer;
        }
        const std::uint64_t now = clock.tickMs();
        if (now >= end) {
            writeLogFTo(trace, "%.*s No Answer", static_cast<int>(name.size()), name.data());
            return std::nullopt;
        }
        link.waitReadable(handle, static_cast<std::uint32_t>(end - now), clock);
    }
}

std::wstring field(const Bytes& answer, std::string_view key) {
    std::wstring value;
    getAnswerField(answer.data(), static_cast<std::int32_t>(answer.size()), key, value);
    return value;
}

}  // namespace

std::u16string unitDeviceId() {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%04x-%04x", static_cast<unsigned>(kUnitVendorId),
                  static_cast<unsigned>(kUnitProductId));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

PortReading readUnitOnPort(UsbSerialLink& link, Clock& clock, std::uint16_t port, bool withPower, LogSink* trace) {
    PortReading reading;
    writeLogFTo(trace, "RUINF(Port=%d) Start", port);
    LinkHandle handle = nullptr;
    if (link.openComm(port, kLinkRxBufferSize, kLinkTxBufferSize, kLinkBaudRate, &handle) < 0) {
        writeLogFTo(trace, "Can not Open USB.");
        return reading;
    }
    link.flushComm(handle, 0);
    link.flushComm(handle, 1);
    reading.state = PortReading::State::NoAnswer;
    if (const auto info = ask(link, handle, clock, ruinfRequest(), "RUINF", trace)) {
        reading.state = PortReading::State::Answered;
        reading.serial = field(*info, "SER");
        const std::wstring fwv = field(*info, "FWV");
        reading.hasFirmwareVersion = !fwv.empty();
        // The unit puts two characters of its own in front of the version.
        reading.firmwareVersion = fwv.size() < 2 ? std::wstring() : fwv.substr(2);
        reading.bootLoaderVersion = field(*info, "BOOTV");
        writeLogFTo(trace, "RUINF Complete(Port=%d)", port);
        writeLogTo(trace, L"SER=" + reading.serial);
        if (withPower) {
            if (const auto power = ask(link, handle, clock, ebstsRequest(), "EBSTS", trace)) {
                reading.powerAnswered = true;
                reading.ext = field(*power, "EXT");
                reading.batt = field(*power, "BATT");
            }
        }
    }
    link.closeComm(handle);
    return reading;
}

}  // namespace qzn
