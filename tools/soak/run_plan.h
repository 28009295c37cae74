#pragma once
// One drawn soak run: the emulated bus as a scenario (JSON, as qzn900-update run --emulate reads it),
// what the run does besides (power check switch, answers to questions, the FTP password the unit
// holds), and the drawn faults once more in the form the outcome rules need.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzn::soak {

// A fault on a library call that fires on its nth to (nth + times - 1)th call (times 0: from the nth on).
struct CallFault {
    int nth = 1;
    int times = 1;
    bool hits(int call) const { return call >= nth && (times == 0 || call < nth + times); }
    bool endless() const { return times == 0; }
};

// What a fault on one answer of the serial link does to the exchange waiting for it.
enum class AnswerFault {
    Refused,       // a failing STATUS: the unit did not take the request
    Lost,          // never answered
    WriteFailed,   // the write failed; the unit never saw the request
    WrittenFailed, // the write reported failure, but the unit took the request and answers it
    ReadFailed,    // the read that would deliver the answer failed
    Late,          // the answer comes lateMs after it was due
    Pieces,        // noise first, or the answer in two pieces; the whole answer is there lateMs later
    Garbled,       // a whole frame whose STATUS may no longer read (no STATUS, another name, ...)
    Unframed,      // bytes that are no whole frame (truncated, random, bad checksum or length, no colon)
    Harmless,      // a passing STATUS text or a field the step does not read
    Duplicated,    // the answer is sent twice, the copy lateMs after the first
};

// A fault on the answer to one block of an image.
struct BlockFault {
    bool bootLoader = false;
    int block = 0;
    int attempt = 1;  // the how-manieth arrival of this block at the unit
    AnswerFault kind = AnswerFault::Harmless;
    std::uint32_t lateMs = 0;  // Late: delay plus empty reads, as time; Pieces: the gap; Duplicated: the copy's
};

// Faults on the answers to the unit-information request (RUINF).
struct UnitInfoFault {
    bool endless = false;   // every answer from the first on; otherwise the first `times` answers
    int times = 1;
    bool corrupts = false;  // a field is changed or lost, rather than the answer being unusable
    bool setsBootLoaderRequest = false;  // BOOTV "00.00.00"
    bool dropsBootVersion = false;
    bool changesSerial = false;  // SER answered as another serial number
    // The answers come late: a later attempt may read one, and one may cross into the steps that follow
    // (a transfer takes it for a leftover, the boot-loader check for its own answer) and keep the unit
    // busy while the next requests wait behind it.
    bool late = false;
};

struct RestartPlan {
    std::optional<std::uint32_t> absentMs;
    bool neverReturns = false;
    std::optional<std::string> fwv;
    std::optional<std::string> bootv;
    bool dropFwv = false;
};

// Plain run: a second unit on the bus whose port does not open while the unit is first looked for.
struct BusyNeighbour {
    std::string serial;
    std::uint32_t serialValue = 0;
    int failingOpens = 0;  // its first opens that fail; 0: every one
};

// An image of the package changed on the disk during the run, at the run's own time atMs.
enum class PackageChangeKind {
    Replaced,  // another file of the same size renamed over it
    Cut,       // cut to cutBytes
    Emptied,   // cut to nothing
};
struct PackageChange {
    bool bootLoader = false;
    PackageChangeKind kind = PackageChangeKind::Replaced;
    std::uint64_t atMs = 0;
    std::uint64_t cutBytes = 0;
};

// Plain run: a second unit with the unit's serial number that the first search does not see answering.
struct LateTwin {
    int index = 0;            // in the scenario's units
    std::string serial;       // as it writes it
    bool busyAtSearch = false;  // its port does not open at the first search; else it is plugged in later
    std::uint32_t arrivesMs = 0;
};

// The settings the unit answers, as far as the guidance decision reads them.
struct SettingsPlan {
    int httpInterval = 0;  // RNSRV HTTPINT
    int currentEnable = 0, currentRoute = 1;    // RCURP
    int recordedEnable = 0, recordedRoute = 1;  // RSUCP
    int warningEnable = 0, warningRoute = 1;    // RWARP
    bool needsGuidance() const {
        const bool httpOn = httpInterval >= 1;
        const bool current = currentEnable == 1 && currentRoute == 1;
        const bool recorded = recordedEnable == 1 && recordedRoute == 1;
        const bool warningRoute34 = warningEnable == 1 && (warningRoute == 3 || warningRoute == 4);
        return httpOn && (current || recorded) && !warningRoute34;
    }
};

// OneUnit, NoUnit, SeveralUnits: plain run (several units end in -2). Units: run --all, 1 to 4 units
// each with a plan of its own.
enum class Bus { OneUnit, NoUnit, SeveralUnits, Units };

struct RunPlan {
    std::uint64_t seed = 0;
    std::string scenarioJson;  // the emulated bus and its faults
    std::vector<std::string> notes;  // one line per drawn fault family, for the report of a broken run

    // Besides the scenario.
    bool powerCheck = true;  // the package's switch, or turned off for this run
    bool answersYes = false;  // every question answered Yes (up to the updater's limit) or No
    bool fast = false;        // run --fast: answers read as soon as they arrive
    std::string ftpPassword;  // the unit's FTPPW: must never show

    // The unit (units[0] when there is one).
    Bus bus = Bus::OneUnit;
    std::uint32_t serialValue = 0;
    std::string fwv, bootv, installedFwv, installedBootv, ext, batt;
    std::uint32_t absentMs = 3000;
    std::uint32_t answerDelayMs = 0;
    std::vector<RestartPlan> restarts;

    // Faults, by the step they hit.
    std::optional<CallFault> checkPort;  // CheckPort fails
    std::optional<CallFault> openComm;   // the unit's port does not open
    std::optional<CallFault> writeCall;  // WriteComm fails as a call (any request)
    std::optional<CallFault> readCall;   // ReadComm fails as a call (any answer)
    std::vector<AnswerFault> powerFaults;  // on the EBSTS answer
    bool powerFaultsDropBattery = false;   // BATT left out (matters when EXT is "0")
    std::vector<BlockFault> blockFaults;
    int rebootWriteErrors = 0;     // the first restart request's writes that fail
    bool rebootRefused = false;    // the first restart request is refused: no restart
    std::optional<UnitInfoFault> unitInfo;
    // What the unit sends beyond one answer per request (copies of block answers are blockFaults).
    bool chatters = false;       // lines of its own at any time: never an answer
    bool surplusAnswer = false;  // the wait request's answer arrives late under another name
    std::optional<BusyNeighbour> busyNeighbour;
    std::optional<LateTwin> lateTwin;

    // An image changed on the disk during the run (every unit of a run of several shares the package).
    std::optional<PackageChange> packageChange;

    // The command channel, for the guidance decision.
    SettingsPlan settings;
    bool commandChannelClean = true;  // no fault on the command channel, every answer success of type "2"

    // Bus::Units: each unit's plan, as if it were alone (its faults hit it alone); the run's own values
    // above (power check, answers, --fast, the FTP password) are theirs too.
    std::vector<RunPlan> units;
    std::vector<std::string> serials;  // SER of each unit, as the scenario gives it
};

// Draws run `seed`; the package decides the power check unless the draw turns it off. A share of the
// runs updates 1 to 4 units at once.
RunPlan drawRun(std::uint64_t seed, bool packagePowerCheck, int firmwareBlocks, int bootLoaderBlocks);

}  // namespace qzn::soak
