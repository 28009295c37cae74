#include "updater/unit_locator.h"

#include <string>

#include "updater/session_trace.h"
#include "updater/unit_query.h"
#include "updater/update_steps.h"

namespace qzn {

std::int32_t OneUnitLocator::find(UpdateContext& ctx) { return findUnitPort(ctx); }

SerialUnitLocator::SerialUnitLocator(std::wstring serial, UnitPorts& ports, UnitHome home, bool found,
                                     PortHoldingLink* hold)
    : m_unit{std::move(serial), ports, std::move(home), std::nullopt, found}, m_hold(hold) {}

std::int32_t SerialUnitLocator::find(UpdateContext& ctx) {
    const std::int32_t found = findUnitBySerial(ctx, m_unit);
    if (found != 0 || m_hold == nullptr) return found;
    const std::int32_t port = ctx.status.portNumber.load();
    if (m_hold->hold(static_cast<std::uint16_t>(port))) return 0;
    // Another program opened the device right after the unit answered: it is not this session's to use.
    traceF(ctx, "Port %d: cannot be held", port);
    ctx.status.portNumber.store(0);
    return -1;
}

void SerialUnitLocator::unitRestarting() {
    // The restarting unit's port is free from now on: another unit may come back on it, and this one
    // may come back anywhere. Its device goes away with the restart.
    if (m_hold != nullptr) m_hold->letGo();
    m_unit.ports.release(m_unit.key());
}

void SerialUnitLocator::stepsOver() {
    if (m_hold != nullptr) m_hold->letGo();
}

bool SerialUnitLocator::isThisUnit(const std::wstring& serial) const {
    return !m_unit.sameSerial && serialKey(serial) == m_unit.key();
}

const SameSerialSighting* SerialUnitLocator::sameSerial() const {
    return m_unit.sameSerial ? &*m_unit.sameSerial : nullptr;
}

ClaimingUnitLocator::ClaimingUnitLocator(UnitClaims& claims, PortHoldingLink* hold) : m_claims(claims), m_hold(hold) {}

bool ClaimingUnitLocator::isThisUnit(const std::wstring& serial) const {
    return !m_following || m_following->isThisUnit(serial);
}

const SameSerialSighting* ClaimingUnitLocator::sameSerial() const {
    return m_following ? m_following->sameSerial() : nullptr;
}

std::int32_t ClaimingUnitLocator::find(UpdateContext& ctx) {
    return m_following ? m_following->find(ctx) : firstSearch(ctx);
}

void ClaimingUnitLocator::unitRestarting() {
    if (m_following) m_following->unitRestarting();
}

void ClaimingUnitLocator::stepsOver() {
    if (m_following) m_following->stepsOver();
}

std::int32_t ClaimingUnitLocator::firstSearch(UpdateContext& ctx) {
    std::uint8_t flags[256] = {};
    if (!checkUnitPorts(ctx, flags)) {
        traceF(ctx, "Connect_Port = %d", -1);
        return -1;
    }
    // Units are counted as the dialog counts them, every port that opens, except the units that another
    // run has claimed: those are that run's, between two of its steps or away for a restart.
    int units = 0;
    std::int32_t onlyPort = -1;
    PortReading only;
    for (int k = 0; k < 256; ++k) {
        if (flags[k] == 0) continue;
        const std::int32_t port = k + 1;
        PortReading reading = readUnitOnPort(ctx.link, ctx.clock, static_cast<std::uint16_t>(port), false, ctx.trace);
        if (reading.state == PortReading::State::NotOpened) continue;
        if (reading.state == PortReading::State::Answered && !reading.serial.empty()) {
            // Taken and given back at once: whether the unit is free is all that counts yet.
            const ClaimAttempt probe = m_claims.claim(serialKey(reading.serial));
            if (!probe.taken()) {
                leaveAlone(ctx, {probe.error.empty() ? UnitLeftAlone::Why::ClaimedElsewhere : UnitLeftAlone::Why::CannotClaim,
                                 port, reading.serial, probe.holder, probe.holderCommand, probe.error});
                continue;
            }
        }
        ++units;
        onlyPort = port;
        only = std::move(reading);
    }
    std::int32_t found = units == 0 ? -1 : units >= 2 ? -2 : onlyPort;
    if (found > 0) {
        const bool named = only.state == PortReading::State::Answered && !only.serial.empty();
        if (!named) leaveAlone(ctx, {UnitLeftAlone::Why::NoSerial, found, L"", 0, "", ""});
        if (!named || takeOnly(ctx, found, only.serial) != 0) found = -1;
    }
    traceF(ctx, "Connect_Port = %d", found);
    if (found > 0) {
        m_firmwareBefore = only.firmwareVersion;
        m_bootLoaderBefore = only.bootLoaderVersion;
        m_serialFound = only.serial;
        ctx.status.portNumber.store(found);
        return 0;
    }
    return found == -2 ? -2 : -1;
}

std::int32_t ClaimingUnitLocator::takeOnly(UpdateContext& ctx, std::int32_t port, const std::wstring& serial) {
    const std::wstring key = serialKey(serial);
    ClaimAttempt attempt = m_claims.claim(key);
    if (!attempt.taken()) {
        // Claimed by another run since it was looked at.
        leaveAlone(ctx, {attempt.error.empty() ? UnitLeftAlone::Why::ClaimedElsewhere : UnitLeftAlone::Why::CannotClaim,
                         port, serial, attempt.holder, attempt.holderCommand, attempt.error});
        return -1;
    }
    if (m_hold != nullptr && !m_hold->hold(static_cast<std::uint16_t>(port))) {
        // Another program opened the device right after the unit answered.
        traceF(ctx, "Port %d: cannot be held", port);
        return -1;
    }
    m_claim = std::move(attempt.claim);
    m_ports.hold(port, key);
    m_following.emplace(serial, m_ports, UnitHome{port, ctx.link.portPlace(static_cast<std::uint16_t>(port))}, true,
                        m_hold);
    return 0;
}

void ClaimingUnitLocator::leaveAlone(UpdateContext& ctx, UnitLeftAlone unit) {
    std::wstring line = L"Port " + std::to_wstring(unit.port) + L": ";
    switch (unit.why) {
        case UnitLeftAlone::Why::ClaimedElsewhere:
            line += L"unit " + unit.serial + L" is another run's (process " + std::to_wstring(unit.holder) + L")";
            break;
        case UnitLeftAlone::Why::CannotClaim:
            line += L"unit " + unit.serial + L" cannot be claimed";
            break;
        case UnitLeftAlone::Why::NoSerial:
            line += L"the unit gave no serial number";
            break;
    }
    traceLine(ctx, line);
    m_leftAlone.push_back(std::move(unit));
}

UnitLocator& unitLocator(UpdateContext& ctx) {
    // Without a locator of its own a session finds its unit as the dialog does; this one keeps nothing.
    static OneUnitLocator dialogs;
    return ctx.locator != nullptr ? *ctx.locator : dialogs;
}

}  // namespace qzn
