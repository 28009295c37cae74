/*
 * Opens a port, puts one or two requests to the unit through a UnitExchange, and returns what it
 * learned as a PortReading. The state moves from NotOpened to NoAnswer to Answered as the steps
 * succeed, so the reading is right wherever the attempt ends. Once the port is open, every path
 * runs down to the one closeComm.
 */
#include "updater/unit_query.h"

#include <cstdio>

#include "log/log_channel.h"
#include "updater/step_port.h"
#include "updater/sequence_timing.h"
#include "updater/unit_exchange.h"

namespace qzn {

namespace {

// Each answer is taken as soon as it is whole, within the half second that the update gives a
// unit-information answer.
constexpr AnswerTaking kPromptAnswer{AnswerTaking::Way::FirstWhole, kUnitInfoAnswerDelayMs};

}  // namespace

std::u16string unitDeviceId() {
    char text[16] = {};
    // Padding keeps leading zeros: an id of 0x12 is written "0012".
    std::snprintf(text, sizeof text, "%04x-%04x", static_cast<unsigned>(kUnitVendorId),
                  static_cast<unsigned>(kUnitProductId));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

PortReading readUnitOnPort(UsbSerialLink& link, Clock& clock, std::uint16_t port, bool withPower, LogSink* trace) {
    PortReading reading;
    writeLogFTo(trace, "RUINF(Port=%d) Start", port);
    LinkHandle handle = nullptr;
    // After a failed open nothing is closed, and NotOpened lets firstSearch leave the port out of
    // its count.
    if (link.openComm(port, kLinkRxBufferSize, kLinkTxBufferSize, kLinkBaudRate, &handle) < 0) {
        writeLogFTo(trace, "Can not Open USB.");
        return reading;
    }
    link.flushComm(handle, 0);
    link.flushComm(handle, 1);
    // A failed write, silence and a refused answer all stay NoAnswer.
    reading.state = PortReading::State::NoAnswer;
    UnitExchange exchange(link, handle, clock, trace);
    const ExchangeResult asked = exchange.exchange(UpdateRequest::UnitInfo, kPromptAnswer);
    if (asked.outcome == ExchangeResult::Outcome::Answered) {
        reading.state = PortReading::State::Answered;
        const UnitInfo info = readUnitInfoAnswer(asked.answer);
        reading.serial = info.serial;
        reading.hasFirmwareVersion = !info.firmwareField.empty();
        reading.firmwareVersion = info.firmwareVersion();
        reading.bootLoaderVersion = info.bootLoaderVersion;
        writeLogFTo(trace, "RUINF Complete(Port=%d)", port);
        writeLogTo(trace, L"SER=" + reading.serial);
        // Asked only once the unit has answered; a failure here leaves the state Answered and
        // powerAnswered false.
        if (withPower) {
            const ExchangeResult power = exchange.exchange(UpdateRequest::PowerSource, kPromptAnswer);
            if (power.outcome == ExchangeResult::Outcome::Answered) {
                reading.powerAnswered = true;
                const PowerSource source = readPowerSourceAnswer(power.answer);
                reading.ext = source.ext;
                reading.batt = source.batt;
            }
        }
    }
    link.closeComm(handle);
    return reading;
}

}  // namespace qzn
