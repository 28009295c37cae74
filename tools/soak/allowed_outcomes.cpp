// The ends an update may come to under the drawn faults. The rules are those the update promises:
// an answer up to about a second late, a block refused or lost once, a failed write or read are all
// absorbed by the three attempts of their block (a lost answer costs later blocks an attempt each); a block fails only when its attempts run out; the unit
// is waited for 50 s after a 10-second pause; the settings check never changes the update's code.
#include "tools/soak/allowed_outcomes.h"

#include <algorithm>
#include <map>

namespace qzn::soak {
namespace {

constexpr const char* kFirmwareVersion = "1.23";  // #V# of the sample package
constexpr const char* kBootLoaderVersion = "2.00";  // #H#
constexpr const char* kBootLoaderRequest = "00.00.00";
// An answer read within the transfer's five reads 100 ms apart.
constexpr std::uint32_t kTransferWaitMs = 400;
// Late answers the update must still take for the block they answer.
constexpr std::uint32_t kTolerableLateMs = 1000;
// The single read of a power, wait or unit-information answer, 500 ms after the request.
constexpr std::uint32_t kSingleReadMs = 500;

// What one step can do: go on, and stop the update with these codes.
struct StepEnds {
    bool mayPass = true;
    // The transfer may take a partial image for stored (a copy of an answer and an answer that never
    // comes cancel out, since answers do not name their block): the unit then keeps what it ran, and
    // only the version checks after the restart can end the update.
    bool mayPassPartial = false;
    std::set<int> codes;
};

bool reportsPackageVersion(const std::string& fwv) {
    return fwv.size() >= 2 && fwv.substr(2) == kFirmwareVersion;
}

// Library calls that the search makes before the power and wait requests. With a second unit on the
// bus, busy or with the same serial, the run follows its unit by serial: the search writes the unit-information request once and
// reads until its answer is there, so the requests after it are written and read later in the count.
struct SearchCalls {
    int writes = 0;
    int readsMin = 0;
    int readsMax = 0;
};

SearchCalls searchCalls(const RunPlan& p) {
    // Reads until the answer is whole: one when it is there at once, more while it comes in pieces.
    constexpr int kSearchReadsMax = 8;
    if (!p.busyNeighbour && !p.lateTwin) return {};
    return {1, 1, kSearchReadsMax};
}

// Whether a fault on calls may hit any of the calls first..last.
bool mayHit(const std::optional<CallFault>& fault, int first, int last) {
    if (!fault) return false;
    for (int call = first; call <= last; ++call) {
        if (fault->hits(call)) return true;
    }
    return false;
}

// The power answer's decision as the check makes it: -25 below 3 on battery alone, -12 when a needed
// field is missing or empty.
StepEnds powerCheck(const RunPlan& p) {
    StepEnds ends;
    std::set<int> definite;
    std::set<int> maybe;
    const SearchCalls search = searchCalls(p);
    if (p.writeCall && p.writeCall->hits(search.writes + 1)) definite.insert(-10);
    if (search.readsMin == search.readsMax) {
        if (p.readCall && p.readCall->hits(search.readsMin + 1)) definite.insert(-12);
    } else if (mayHit(p.readCall, search.readsMin + 1, search.readsMax + 1)) {
        maybe.insert(-12);
    }
    if (p.answerDelayMs > kSingleReadMs) definite.insert(-12);
    for (AnswerFault kind : p.powerFaults) {
        switch (kind) {
            case AnswerFault::WriteFailed:
            case AnswerFault::WrittenFailed: definite.insert(-10); break;
            case AnswerFault::Refused:
            case AnswerFault::Lost:
            case AnswerFault::ReadFailed:
            case AnswerFault::Late: definite.insert(-12); break;
            // The one read may hold noise, part of the answer or a spoilt one, and still read a STATUS.
            case AnswerFault::Pieces:
            case AnswerFault::Garbled:
            case AnswerFault::Unframed: maybe.insert(-12); break;
            case AnswerFault::Harmless:
            case AnswerFault::Duplicated: break;
        }
    }
    if (!definite.empty()) {
        ends.mayPass = false;
        ends.codes = definite;
        return ends;
    }
    ends.codes = maybe;
    if (p.ext.empty()) {
        ends.mayPass = false;
        ends.codes.insert(-12);
    } else if (p.ext == "0") {
        if (p.batt.empty() || p.powerFaultsDropBattery) {
            ends.mayPass = false;
            ends.codes.insert(-12);
        } else {
            // Decimal, leading blanks and a sign allowed, up to the first non-digit; no digits reads 0.
            long level = 0;
            std::size_t i = p.batt.find_first_not_of(" \t");
            bool negative = false;
            if (i != std::string::npos && (p.batt[i] == '+' || p.batt[i] == '-')) negative = p.batt[i++] == '-';
            while (i < p.batt.size() && p.batt[i] >= '0' && p.batt[i] <= '9') level = level * 10 + (p.batt[i++] - '0');
            if (negative) level = -level;
            if (level < 3) {
                ends.mayPass = false;
                ends.codes.insert(-25);
            }
        }
    }
    if (!maybe.empty()) ends.mayPass = true;  // a garbled answer may still read
    return ends;
}

// Whether a fault makes the write of this attempt at a block report failure.
bool failsItsWrite(const RunPlan& p, bool bootLoader, int block, int attempt) {
    return std::any_of(p.blockFaults.begin(), p.blockFaults.end(), [&](const BlockFault& f) {
        return f.bootLoader == bootLoader && f.block == block && f.attempt == attempt &&
               (f.kind == AnswerFault::WriteFailed || f.kind == AnswerFault::WrittenFailed);
    });
}

// What the faults on one block's answers may cost it.
struct BlockCost {
    int used = 0;                    // attempts the faults may use up
    std::set<int> definiteAttempts;  // attempts that certainly fail
    std::set<int> codes;
};

// The cost of each block of one image that carries faults of its own.
std::map<int, BlockCost> blockCosts(const RunPlan& p, bool bootLoader, int blocks) {
    std::map<int, BlockCost> perBlock;
    for (const BlockFault& f : p.blockFaults) {
        if (f.bootLoader != bootLoader || f.block >= blocks) continue;
        BlockCost& b = perBlock[f.block];
        const std::uint32_t late = p.answerDelayMs + f.lateMs;
        switch (f.kind) {
            case AnswerFault::Refused: ++b.used; b.definiteAttempts.insert(f.attempt); b.codes.insert(-12); break;
            // Bytes that are no whole frame are no answer: the write's answer is lost.
            case AnswerFault::Unframed:
            case AnswerFault::Lost: ++b.used; b.definiteAttempts.insert(f.attempt); b.codes.insert(-11); break;
            // A failed write stays owed an answer (it may have reached the unit): if it did not, it is
            // lost like an answer that never came.
            case AnswerFault::WriteFailed:
                ++b.used;
                b.definiteAttempts.insert(f.attempt);
                b.codes.insert(-10);
                // Its owed answer never comes: a later attempt that reads takes its own answer for it.
                for (int later = f.attempt + 1; later <= 3; ++later) {
                    if (!failsItsWrite(p, bootLoader, f.block, later)) b.codes.insert(-11);
                }
                break;
            // The write's own attempt fails, but its answer, read during the next attempt, may accept the
            // block: only a third attempt's failure is certain.
            case AnswerFault::WrittenFailed:
                ++b.used;
                if (f.attempt >= 3) b.definiteAttempts.insert(f.attempt);
                b.codes.insert(-10);
                break;
            case AnswerFault::ReadFailed:
                ++b.used;
                b.definiteAttempts.insert(f.attempt);
                b.codes.insert({-11, -12});
                break;
            case AnswerFault::Late:
            case AnswerFault::Pieces:
                if (late <= kTransferWaitMs) break;
                b.used += late <= kTolerableLateMs ? 1 : 3;
                b.codes.insert(-11);
                break;
            case AnswerFault::Garbled: ++b.used; b.codes.insert({-11, -12}); break;
            // Costs its own block nothing; what the copy does is in imageTransfer.
            case AnswerFault::Duplicated:
            case AnswerFault::Harmless: break;
        }
    }
    return perBlock;
}

// An answer that never comes (lost, swallowed by a failed read, no whole frame, or owed by a failed
// write the unit never saw) stays owed: how many of them each block of one image leaves.
std::map<int, int> owedAnswersAt(const RunPlan& p, bool bootLoader, int blocks) {
    std::map<int, int> owedAt;
    for (const BlockFault& f : p.blockFaults) {
        if (f.bootLoader != bootLoader || f.block >= blocks) continue;
        // A garbled answer may be a frame of another type, which is no answer at all: it may stay owed too.
        if (f.kind == AnswerFault::Lost || f.kind == AnswerFault::ReadFailed || f.kind == AnswerFault::Unframed ||
            f.kind == AnswerFault::WriteFailed || f.kind == AnswerFault::Garbled) {
            ++owedAt[f.block];
        }
    }
    return owedAt;
}

// One image's blocks, three attempts each. A block fails only when its attempts may all be used up.
StepEnds imageTransfer(const RunPlan& p, bool bootLoader, int blocks, int wildcardHits, const std::set<int>& wildcardCodes) {
    const std::map<int, BlockCost> perBlock = blockCosts(p, bootLoader, blocks);
    StepEnds ends;
    // A copy of an answer is one answer more than the writes: read while the transfer runs, it ends the
    // image with -11. Until then it may be taken for a later write's answer, and the answers behind it
    // for the writes after their own, which may run a block out of attempts (-12 when the unit refuses
    // what then arrives out of order). Never a success with a partial image.
    const bool copies = std::any_of(p.blockFaults.begin(), p.blockFaults.end(), [&](const BlockFault& f) {
        return f.bootLoader == bootLoader && f.block < blocks && f.kind == AnswerFault::Duplicated;
    });
    // The wait request's answer under another name, arriving late, is such an answer more.
    if (copies || (!bootLoader && p.surplusAnswer)) ends.codes.insert({-11, -12});
    // Every answer after the transfer's wait: the attempts may run out on any block.
    if (p.answerDelayMs > kTransferWaitMs) ends.codes.insert({-11, -12});
    // The update cannot tell an owed answer from a late one, so from then on every answer is taken for
    // the write before its own. That costs each later block one attempt more per owed answer, and a block
    // whose attempts run out that way ends -11 (its own answer is always still owed).
    std::map<int, int> owedAt = owedAnswersAt(p, bootLoader, blocks);
    ends.mayPassPartial = copies && (!owedAt.empty() || wildcardHits > 0);
    int owedBefore = 0;
    for (int index = 0; index < blocks; ++index) {
        const auto found = perBlock.find(index);
        const BlockCost b = found != perBlock.end() ? found->second : BlockCost{};
        if (b.used + owedBefore + wildcardHits >= 3) {
            ends.codes.insert(b.codes.begin(), b.codes.end());
            ends.codes.insert(wildcardCodes.begin(), wildcardCodes.end());
            if (owedBefore > 0) ends.codes.insert(-11);
        }
        if (b.definiteAttempts.size() >= 3) {
            ends.mayPass = false;
            break;  // the transfer ends with this block
        }
        owedBefore += owedAt[index];
    }
    if (wildcardHits >= 3) ends.codes.insert(wildcardCodes.begin(), wildcardCodes.end());
    return ends;
}

// What the unit reports after a restart (or without one).
struct UnitAfterRestart {
    bool neverReturns = false;
    std::uint32_t absentMs = 0;
    std::string fwv;
    bool hasFwv = true;
    std::string bootv;
};

// How many calls of a kind were made so far, at least and at most.
struct CallRange {
    int min = 0;
    int max = 0;
};

struct UnitInfoEnds {
    std::set<int> codes;  // 0: the expected version was confirmed
    CallRange checkPortCalls;  // CheckPort calls made up to the confirming answer
    bool bootLoaderPossible = false;
    bool bootLoaderCertain = false;
};

// readUnitInfo(50) after the 10-second pause, and the re-check questions after it.
UnitInfoEnds unitInfo(const RunPlan& p, const UnitAfterRestart& unit, bool firstRound, int opensToReboot,
                      CallRange checkPortCallsBefore) {
    UnitInfoEnds ends;
    if (unit.neverReturns) {
        ends.codes.insert(-17);
        return ends;
    }
    // A second unit on the bus, once it opens, may be found in the unit's place or beside it: then the
    // unit is not told apart from it until the wait is over. (Its answer must never decide the update:
    // checked against the serial number the update read.)
    if (p.busyNeighbour || p.lateTwin) ends.codes.insert(-17);
    const int versionCode = !unit.hasFwv ? -20 : reportsPackageVersion(unit.fwv) ? 0 : -21;
    // Late answers queue behind each other; an attempt whose read window one falls into confirms, even
    // when no attempt's own answer is ever in time.
    const bool lateAnswers = p.unitInfo && p.unitInfo->late && (firstRound || p.unitInfo->endless);
    if (lateAnswers) ends.codes.insert(-17);
    bool neverAnswers = p.answerDelayMs > kSingleReadMs && !lateAnswers;
    bool mayNeverAnswer = false;
    // Attempts of the wait that fail although the unit is back (at least, at most): each costs an
    // attempt and a second or so.
    int failedMin = 0;
    int failedMax = 0;
    if (firstRound) {
        if (p.checkPort && p.checkPort->nth > 1 && !p.checkPort->endless()) {
            failedMax += p.checkPort->times;  // some may fall while the unit is still away
        }
        if (p.openComm && p.openComm->endless() && p.openComm->nth > opensToReboot) neverAnswers = true;
        if (p.openComm && !p.openComm->endless()) {
            for (int call = p.openComm->nth; call < p.openComm->nth + p.openComm->times; ++call) {
                if (call > opensToReboot) ++failedMin, ++failedMax;
            }
        }
        if (p.unitInfo && !p.unitInfo->endless) {
            if (p.unitInfo->corrupts || p.unitInfo->late) {
                // A spoilt answer may fail the STATUS check too; a late one may be read by a later attempt.
                failedMax += p.unitInfo->times;
            } else {
                failedMin += p.unitInfo->times;
                failedMax += p.unitInfo->times;
            }
        }
    }
    // The wait finds the unit by one CheckPort call a second while it is away (from 10 to 10.25 s after
    // the restart request, after the reboot step's reads), one for each failed attempt, and one that gets
    // the answer.
    auto attemptsWhileAway = [&](std::uint32_t waitBegins) {
        return unit.absentMs <= waitBegins ? 0 : static_cast<int>((unit.absentMs - waitBegins + 999) / 1000);
    };
    ends.checkPortCalls.min = checkPortCallsBefore.min + attemptsWhileAway(10250) + failedMin + 1;
    ends.checkPortCalls.max = checkPortCallsBefore.max + attemptsWhileAway(10000) + failedMax + 2;
    if (p.checkPort && p.checkPort->nth > 1 && p.checkPort->endless()) {
        // Only the calls before the nth can find the unit.
        const int lastWorking = p.checkPort->nth - 1;
        if (ends.checkPortCalls.min > lastWorking) neverAnswers = true;
        if (ends.checkPortCalls.max > lastWorking) mayNeverAnswer = true;
    }
    bool corrupted = false;
    if (p.unitInfo) {
        const UnitInfoFault& u = *p.unitInfo;
        if (!u.corrupts && !u.late && u.endless) neverAnswers = true;
        corrupted = u.corrupts && (firstRound || u.endless);
    }
    if (neverAnswers) {
        ends.codes.insert(-17);
        return ends;
    }

    // The unit is looked for from 10 s after the restart request, for 50 s counted in whole seconds;
    // each re-check looks for about 3 s more.
    const std::uint32_t readyAt = unit.absentMs + static_cast<std::uint32_t>(failedMax) * 1700;
    const std::uint32_t lastChance = p.answersYes ? 73000 : 63000;
    if (readyAt >= 57000 || mayNeverAnswer) ends.codes.insert(-17);
    if (readyAt < lastChance) ends.codes.insert(versionCode);
    if (corrupted) ends.codes.insert({-17, -20, -21, versionCode});

    const bool asks = unit.bootv == kBootLoaderRequest;
    ends.bootLoaderCertain = asks && !corrupted;
    ends.bootLoaderPossible = asks || (corrupted && p.unitInfo->setsBootLoaderRequest);
    if (corrupted && p.unitInfo->dropsBootVersion) ends.bootLoaderCertain = false;
    return ends;
}

UnitAfterRestart restartWith(const RunPlan& p, std::size_t index, const std::string& fwvBefore, const std::string& bootvBefore,
                            bool firmwareInstalls, bool bootLoaderInstalled) {
    UnitAfterRestart unit;
    RestartPlan step;
    if (index < p.restarts.size()) step = p.restarts[index];
    unit.neverReturns = step.neverReturns;
    unit.absentMs = step.absentMs.value_or(p.absentMs);
    unit.fwv = firmwareInstalls ? p.installedFwv : fwvBefore;
    if (step.fwv) unit.fwv = *step.fwv;
    unit.hasFwv = !step.dropFwv;
    unit.bootv = bootLoaderInstalled ? p.installedBootv : bootvBefore;
    if (step.bootv) unit.bootv = *step.bootv;
    return unit;
}

}  // namespace

std::string AllowedOutcomes::list() const {
    std::string text;
    for (const auto& o : outcomes) text += (text.empty() ? "" : ", ") + o;
    return "{" + text + "}";
}

std::string outcomeKey(const std::string& outcome, int statusCode) {
    if (outcome == "failed" || outcome == "power") return outcome + " " + std::to_string(statusCode);
    return outcome;
}

namespace {

AllowedOutcomes stepByStep(const RunPlan& p, int firmwareBlocks, int bootLoaderBlocks) {
    AllowedOutcomes allowed;
    auto& out = allowed.outcomes;
    // The failure codes among a step's ends; its 0 means only that the update goes on.
    auto failed = [&](const std::set<int>& codes) {
        for (int c : codes) {
            if (c != 0) out.insert(outcomeKey("failed", c));
        }
    };
    if (p.bus == Bus::NoUnit) return {{"no-unit"}, false};
    if (p.bus == Bus::SeveralUnits) return {{"several-units"}, false};

    // Discovery: CheckPort once, the unit's port opened once.
    if ((p.checkPort && p.checkPort->hits(1)) || (p.openComm && p.openComm->hits(1))) return {{"no-unit"}, false};
    // With a second unit busy on the bus the run searches as qzn900-update run does: it also asks the unit
    // for its serial number, in one more open and one more unit-information request, which the faults drawn
    // on opens and on that answer may spoil. A unit that cannot be followed by its serial is left alone,
    // so such a run may end finding no unit, having written nothing.
    if (p.busyNeighbour || p.lateTwin) out.insert("no-unit");

    // The unit's port opens, in order: discovery, power check, wait request, transfer, reboot.
    const int pc = p.powerCheck ? 1 : 0;
    const int openTransfer = 3 + pc;
    const int openReboot = 4 + pc;
    auto openFails = [&](int call) { return p.openComm && p.openComm->hits(call); };
    if (p.powerCheck) {
        if (openFails(2)) {
            // A run that follows its unit by serial may have found none already (no-unit above).
            out.insert("power -1");
            return allowed;
        }
        const StepEnds power = powerCheck(p);
        for (int c : power.codes) out.insert(outcomeKey("power", c));
        if (!power.mayPass) return allowed;
    }

    // Writes and reads that fail as calls: after the search's, power and wait requests, they hit the
    // transfer. Where the search's reads are not counted exactly, the most hits any count allows.
    int wildcardHits = 0;
    std::set<int> wildcardCodes;
    const SearchCalls search = searchCalls(p);
    for (int call = 2 + pc + search.writes; call <= 30 + pc + search.writes; ++call) {
        if (p.writeCall && p.writeCall->hits(call)) {
            // The failed write stays owed an answer it never gets: later blocks may run out with -11.
            ++wildcardHits;
            wildcardCodes.insert({-10, -11});
        }
    }
    int readHits = 0;
    for (int before = search.readsMin; before <= search.readsMax; ++before) {
        int hits = 0;
        for (int call = 2 + pc + before; call <= 30 + pc + before; ++call) {
            if (p.readCall && p.readCall->hits(call)) ++hits;
        }
        readHits = std::max(readHits, hits);
    }
    if (readHits > 0) {
        wildcardHits += readHits;
        wildcardCodes.insert({-11, -12});
    }

    if (openFails(openTransfer)) {
        failed({-1});
        return allowed;
    }
    const StepEnds firmware = imageTransfer(p, false, firmwareBlocks, wildcardHits, wildcardCodes);
    failed(firmware.codes);
    if (!firmware.mayPass) return allowed;

    if (openFails(openReboot)) {
        failed({-1});
        return allowed;
    }
    const bool rebootWritten = p.rebootWriteErrors < 3;
    if (!rebootWritten) {
        failed({-16});
        // Only a re-check can go on from here: it finds the unit, never restarted, as it was.
        if (!p.answersYes) return allowed;
    }

    const bool restarted = rebootWritten && !p.rebootRefused;
    const UnitAfterRestart first = restarted ? restartWith(p, 0, p.fwv, p.bootv, true, false)
                                             : UnitAfterRestart{false, 0, p.fwv, true, p.bootv};
    // Discovery made the first CheckPort call.
    const UnitInfoEnds info = unitInfo(p, first, true, openReboot, CallRange{1, 1});
    if (firmware.mayPassPartial && restarted) {
        const UnitAfterRestart unchanged = restartWith(p, 0, p.fwv, p.bootv, false, false);
        failed(unitInfo(p, unchanged, true, openReboot, CallRange{1, 1}).codes);
    }
    // After -16 a re-check that does not confirm the version keeps -16.
    if (rebootWritten) failed(info.codes);
    if (info.codes.count(0) == 0) return allowed;
    if (!info.bootLoaderCertain) out.insert("success");
    if (!info.bootLoaderPossible) return allowed;

    // The boot-loader sequence: transfer, version check, restart, unit information once more.
    allowed.bootLoaderMayFollow = true;
    const StepEnds bootLoader = imageTransfer(p, true, bootLoaderBlocks, 0, {});
    failed(bootLoader.codes);
    if (!bootLoader.mayPass) return allowed;
    // Late unit-information answers keep the unit busy into the boot-loader transfer, and one may be read
    // by the boot-loader check for its own.
    const bool lateUnitInfo = p.unitInfo && p.unitInfo->late;
    if (lateUnitInfo) failed({-11});
    const bool checkSpoilt = p.unitInfo && (p.unitInfo->endless || p.unitInfo->late);
    // A partial boot loader leaves the unit asking for one: the check after it fails.
    if (bootLoader.mayPassPartial) failed({-31});
    if (p.installedBootv != kBootLoaderVersion || checkSpoilt) {
        failed({-31});
        if (!checkSpoilt) return allowed;
    }
    const UnitAfterRestart second = restartWith(p, restarted ? 1 : 0, first.fwv, p.installedBootv,
                                                !restarted, true);
    const UnitInfoEnds info2 = unitInfo(p, second, false, openReboot, info.checkPortCalls);
    failed(info2.codes);
    if (info2.codes.count(0) != 0) out.insert("success");
    return allowed;
}

}  // namespace

AllowedOutcomes allowedOutcomes(const RunPlan& p, int firmwareBlocks, int bootLoaderBlocks) {
    AllowedOutcomes allowed = stepByStep(p, firmwareBlocks, bootLoaderBlocks);
    // A unit that answers every request with another serial number is known to the run by that one: the
    // unit plugged in with its real serial number is no twin of it.
    const bool knownByAnotherSerial = p.unitInfo && p.unitInfo->endless && p.unitInfo->changesSerial;
    if (p.lateTwin && !knownByAnotherSerial) {
        // A second unit with the unit's serial number answers at every search after the restart: where the
        // sequence would have confirmed the unit, or waited on for it, it ends with -18. Never in success,
        // and never as far as the boot loader.
        bool searchesAfterRestart = allowed.outcomes.erase("success") != 0;
        for (const char* waited : {"failed -16", "failed -17", "failed -20", "failed -21"}) {
            searchesAfterRestart = searchesAfterRestart || allowed.outcomes.count(waited) != 0;
        }
        if (searchesAfterRestart) allowed.outcomes.insert("failed -18");
        allowed.bootLoaderMayFollow = false;
    }
    return allowed;
}

}  // namespace qzn::soak
