#pragma once
// Which update run a unit belongs to on this station. A run claims its unit, by the unit's serial
// number, from its search to its confirmation, the unit's restart included; another run, in this
// process or in another one, by this user or another, finds the claim held and leaves the unit alone.
// The exclusive open of the unit's device is no such claim: it ends whenever the device is closed, and
// the device goes away when the unit restarts.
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
    // Not taken, held by another run: the id of the process that holds it, as the system tells it from
    // the lock itself (0 when it cannot be told), and that process's name (empty when unknown).
    std::int64_t holder = 0;
    std::string holderCommand;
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

// The folder of the claims. The station's own is one for every user and shell of the machine, and
// belongs to the group that may update units; a folder named for tests is taken as it is.
struct ClaimFolder {
    std::wstring path;
    bool stations = true;  // false: named for tests, not checked for its owner
};

// Claims that every process of the station sees: one lock file per unit in the folder, locked while
// the claim is held. The file holds nothing: who holds it is asked of the system's locks.
class StationUnitClaims final : public UnitClaims {
public:
    explicit StationUnitClaims(ClaimFolder folder);
    ClaimAttempt claim(const std::wstring& key) override;
    const std::wstring& folder() const { return m_folder.path; }

private:
    ClaimFolder m_folder;
};

// The environment variable that names another claim folder, for tests only.
inline constexpr const char* kClaimFolderForTests = "QZN900_UPDATE_LOCK_DIR";
// The station's claim folder on POSIX, which the package makes at start-up (tmpfiles.d) for the group
// that may update units, the group of the units' devices; root makes it as well when it is missing.
inline constexpr const char* kStationClaimFolder = "/run/lock/qzn900-update";
inline constexpr const char* kStationGroup = "plugdev";

// Where the station's lock files lie: on POSIX kStationClaimFolder, on Windows the folder
// "qzn900-update" of the machine's program data; the folder $QZN900_UPDATE_LOCK_DIR when it is set.
// Never a folder that depends on the user.
ClaimFolder stationClaimFolder();

// The lock file's name for a unit: the key's letters and digits as they are, anything else as its code
// between two "_", so that no serial number can name a path elsewhere.
std::wstring claimFileName(const std::wstring& key);

}  // namespace qzn
