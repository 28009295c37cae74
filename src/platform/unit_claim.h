#pragma once
// Which update run a unit belongs to on this station. A run claims its unit, by the unit's serial
// number, from its search to its confirmation, the unit's restart included; another run, in this
// process or in another one, finds the claim held and leaves the unit alone. The exclusive open of the
// unit's device is no such claim: it ends whenever the device is closed, and the device goes away when
// the unit restarts.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace qzn {

// A claim that is held. Destroying it releases it; so does the end of its process, however it ends.
class UnitClaim {
public:
    virtual ~UnitClaim() = default;
};

struct ClaimAttempt {
    std::unique_ptr<UnitClaim> claim;  // set: the claim is now the caller's
    // Not taken, held by another run: the id of the process that holds it (0 when it cannot be told).
    std::int64_t holder = 0;
    // Not taken because the claim could not be made at all (the lock folder cannot be used); empty
    // when it is held by another run.
    std::string error;
    bool taken() const { return claim != nullptr; }
};

class UnitClaims {
public:
    virtual ~UnitClaims() = default;
    // key: the unit's serial number as serialKey gives it (so "0012abcd" and "12ABCD" are one claim).
    virtual ClaimAttempt claim(const std::wstring& key) = 0;
};

// The id of this process, as a holder is named.
std::int64_t currentProcessId();

// Claims within this process only: for emulated units, which belong to no station.
class ProcessUnitClaims final : public UnitClaims {
public:
    ClaimAttempt claim(const std::wstring& key) override;

private:
    class Held;
    std::mutex m_mutex;
    std::set<std::wstring> m_held;
};

// Claims that every process of the station sees: one lock file per unit in folder, locked while the
// claim is held and holding its holder's process id.
class StationUnitClaims final : public UnitClaims {
public:
    explicit StationUnitClaims(std::wstring folder);
    ClaimAttempt claim(const std::wstring& key) override;
    const std::wstring& folder() const { return m_folder; }

private:
    std::wstring m_folder;
};

// Where the station's lock files lie: $QZN900_UPDATE_LOCK_DIR when set; else, on POSIX, /run/lock when
// this user may write there and /tmp otherwise; on Windows, a folder of the machine's program data (the
// user's temporary folder when there is none).
std::wstring stationClaimFolder();

// The lock file's name for a unit: the key's letters and digits as they are, anything else as its code
// between two "_", so that no serial number can name a path elsewhere.
std::wstring claimFileName(const std::wstring& key);

}  // namespace qzn
