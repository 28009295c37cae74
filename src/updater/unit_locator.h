#pragma once
// How an update session finds its unit, at its start and again after each of the unit's restarts. The
// steps ask the session's locator (findUnit) and never know which kind it is.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unit_claim.h"
#include "updater/port_hold.h"
#include "updater/unit_ports.h"

namespace qzn {

struct UpdateContext;

class UnitLocator {
public:
    virtual ~UnitLocator() = default;
    // 0 the unit is found (the record's portNumber set); -1 none, or the port check failed; -2 several;
    // -18 (ERR_SAME_SERIAL) a unit with this unit's serial number answered away from where this one was.
    virtual std::int32_t find(UpdateContext& ctx) = 0;
    // The unit was asked to restart: the port it was found on is its own no more.
    virtual void unitRestarting() {}
    // No step talks to the unit's device any more (the settings check uses the command channel).
    virtual void stepsOver() {}
    // When find found no unit: the text that says why, where it is not that none is connected (units
    // that other runs hold). Nothing: the dialog's text for no unit.
    virtual std::optional<std::wstring> notFoundText() const { return std::nullopt; }
    // Whether an answer that carries this serial number (SER as the unit wrote it) may be this unit's.
    // Every answer that decides anything is asked: a locator that follows its unit by its serial number
    // takes no answer with another, or with none.
    virtual bool isThisUnit(const std::wstring& serial) const { return true; }
    // The second unit with this unit's serial number that a search saw, if any.
    virtual const SameSerialSighting* sameSerial() const { return nullptr; }
};

// The one connected unit, as the dialog finds it: exactly one candidate port that opens. It asks the
// unit nothing, so it cannot tell one unit from another: the dialog's rule is that one unit is connected.
class OneUnitLocator final : public UnitLocator {
public:
    std::int32_t find(UpdateContext& ctx) override;
};

// One unit among several, by its serial number, among the ports that no other session holds (run --all
// and run --unit). With hold, the port where the unit is found is kept open in it until the unit is asked
// to restart, so that no other program opens the device between the session's steps; a unit found on a
// port that cannot be held is not found.
class SerialUnitLocator final : public UnitLocator {
public:
    // home: where the session found its unit; without it the first search takes the unit where it is.
    // found: the session's search has found the unit already (plain run's); otherwise the first find,
    // while the unit holds its port, takes it there, since the search that chose it has just asked every
    // port (run --all, --unit).
    SerialUnitLocator(std::wstring serial, UnitPorts& ports, UnitHome home = {}, bool found = false,
                      PortHoldingLink* hold = nullptr);
    std::int32_t find(UpdateContext& ctx) override;
    void unitRestarting() override;
    void stepsOver() override;
    bool isThisUnit(const std::wstring& serial) const override;
    const SameSerialSighting* sameSerial() const override;

private:
    UnitAmongSeveral m_unit;
    PortHoldingLink* m_hold;
};

// A unit that a search looked at and left alone, and why.
struct UnitLeftAlone {
    enum class Why {
        ClaimedElsewhere,  // another run has claimed it
        CannotClaim,       // the claim could not be made at all
        NoSerial,          // it did not say its serial number, so it could not be followed
    };
    Why why = Why::ClaimedElsewhere;
    std::int32_t port = 0;
    std::wstring serial;      // as the unit wrote it; empty for NoSerial
    std::int64_t holder = 0;  // ClaimedElsewhere: the process that holds the claim (0: it cannot be told)
    std::string holderCommand;  // ClaimedElsewhere: its name (empty: it cannot be told)
    std::string error;        // CannotClaim: why
};

// Plain run: first the one connected unit, as the dialog's rule counts units but without those that
// another run has claimed, asked for its serial number and claimed for this run; from then on that unit
// by its serial number, so that after its restart no other unit can stand in for it. The claim is held
// until the locator goes; the device, with hold, from the search to each restart request.
class ClaimingUnitLocator final : public UnitLocator {
public:
    // hold: where the unit's port is kept open between steps, as SerialUnitLocator keeps it.
    explicit ClaimingUnitLocator(UnitClaims& claims, PortHoldingLink* hold = nullptr);
    std::int32_t find(UpdateContext& ctx) override;
    void unitRestarting() override;
    void stepsOver() override;
    bool isThisUnit(const std::wstring& serial) const override;
    const SameSerialSighting* sameSerial() const override;

    // The firmware version that the first search read (empty before it, or when the unit gave none).
    const std::wstring& firmwareVersionBefore() const { return m_firmwareBefore; }
    const std::wstring& bootLoaderVersionBefore() const { return m_bootLoaderBefore; }
    // The serial number the first search read from the unit it took (empty before it, or when it took none).
    const std::wstring& serialFound() const { return m_serialFound; }
    // The units the first search left alone.
    const std::vector<UnitLeftAlone>& leftAlone() const { return m_leftAlone; }

private:
    std::int32_t firstSearch(UpdateContext& ctx);
    // The only unit found: 0 it is this run's now; -1 it cannot be followed or claimed.
    std::int32_t takeOnly(UpdateContext& ctx, std::int32_t port, const std::wstring& serial);
    void leaveAlone(UpdateContext& ctx, UnitLeftAlone unit);

    UnitClaims& m_claims;
    PortHoldingLink* m_hold;
    UnitPorts m_ports;
    std::unique_ptr<UnitClaim> m_claim;
    std::optional<SerialUnitLocator> m_following;
    std::wstring m_firmwareBefore;
    std::wstring m_bootLoaderBefore;
    std::wstring m_serialFound;
    std::vector<UnitLeftAlone> m_leftAlone;
};

// The session's locator: ctx.locator, or the dialog's when it has none.
UnitLocator& unitLocator(UpdateContext& ctx);

}  // namespace qzn
