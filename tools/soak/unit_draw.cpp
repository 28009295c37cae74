// Drawing one unit of a soak run: who it is, how it answers and restarts, the settings it holds, and the
// faults of each step of an update, drawn in this order from the run's stream (the order is part of
// what a seed draws).
#include <algorithm>
#include <string>
#include <vector>

#include "tools/soak/scenario_draw.h"
#include "tools/soak/unit_output_draw.h"

namespace qzn::soak {
namespace {

using picojson::object;
using picojson::value;

// The longest a unit may take to answer the search for its serial number: it is asked with half a second
// to answer, as a unit-information request is.
constexpr std::uint32_t kSearchAnswerMs = 400;

std::string describeCall(const char* what, const CallFault& c) {
    return std::string(what) + " fails from call " + std::to_string(c.nth) +
           (c.endless() ? " on" : ", " + std::to_string(c.times) + " time(s)");
}

object settingsAnswer(std::initializer_list<std::pair<const char*, value>> params) {
    object p;
    for (const auto& [key, v] : params) p[key] = v;
    object answer;
    answer["params"] = value(p);
    return answer;
}

// A fault rule and its note, in the scenario and among the run's notes.
void addFault(Draw& d, RunPlan& plan, object f, const std::string& note) {
    d.add(std::move(f), note);
    plan.notes.push_back(note);
}

// Its port, serial number, the versions it runs and those the package installs.
void drawIdentity(RandomSource& r, RunPlan& plan, object& unit, int port) {
    unit["port"] = num(port);
    std::string serial = r.hexText(static_cast<int>(r.between(1, 8)));
    if (serial.find_first_not_of('0') == std::string::npos) serial.back() = '7';
    unit["serial"] = text(serial);
    plan.serialValue = static_cast<std::uint32_t>(std::stoul(serial, nullptr, 16));

    plan.fwv = r.weighted({60, 30, 10}) == 0 ? "V 1.00" : r.percent(75) ? "V 1.23" : "V 0.9" + r.hexText(1);
    plan.bootv = r.percent(90) ? "2.00" : "1.99";
    plan.installedFwv = r.percent(95) ? "V 1.23" : "V 1.24";
    plan.installedBootv = r.percent(90) ? "2.00" : "1.99";
    unit["fwv"] = text(plan.fwv);
    unit["bootv"] = text(plan.bootv);
    unit["installedFwv"] = text(plan.installedFwv);
    unit["installedBootv"] = text(plan.installedBootv);
    if (plan.fwv == "V 1.23") plan.notes.push_back("the unit already runs the package's version");
    if (plan.installedFwv != "V 1.23") plan.notes.push_back("installs a firmware that reports " + plan.installedFwv);
    if (plan.installedBootv != "2.00") plan.notes.push_back("a new boot loader reports " + plan.installedBootv);
}

// What the power request answers: on the adapter, or on a battery of some charge, or nonsense.
void drawPowerSource(RandomSource& r, RunPlan& plan, object& unit) {
    plan.ext = "1";
    plan.batt = std::to_string(r.between(0, 5));
    if (r.percent(25)) {
        plan.ext = r.pick(std::vector<std::string>{"0", "0", "0", "00", ""});
        plan.batt = r.pick(std::vector<std::string>{"0", "1", "2", "3", "4", "5", " 2", "+3", "x", "", "-1"});
        plan.notes.push_back("power answer EXT=\"" + plan.ext + "\" BATT=\"" + plan.batt + "\"");
    }
    unit["ext"] = text(plan.ext);
    unit["batt"] = text(plan.batt);
}

// How long it is away after a restart, and how long each serial answer takes.
void drawTimes(Draw& d, RunPlan& plan, object& unit, const SeveralUnits* several) {
    RandomSource& r = d.r;
    plan.absentMs = d.absentTime();
    unit["absentMs"] = num(plan.absentMs);
    switch (r.weighted({80, 15, 5})) {
        case 1: plan.answerDelayMs = static_cast<std::uint32_t>(r.between(1, 400)); break;
        case 2: plan.answerDelayMs = static_cast<std::uint32_t>(r.between(401, 900)); break;
        default: break;
    }
    // Among several units, each must answer the search for its serial number in time.
    if (several) plan.answerDelayMs = std::min<std::uint32_t>(plan.answerDelayMs, kSearchAnswerMs);
    if (plan.answerDelayMs > 0) {
        unit["answerDelayMs"] = num(plan.answerDelayMs);
        plan.notes.push_back("every serial answer " + std::to_string(plan.answerDelayMs) + " ms after its request");
    }
}

// Restarts: away for a while, back on another port, with other versions, or never. True when the first
// restart asks for the boot loader.
bool drawRestarts(Draw& d, RunPlan& plan, object& unit, const SeveralUnits* several) {
    RandomSource& r = d.r;
    bool bootPathDrawn = false;
    if (!r.percent(45)) return bootPathDrawn;
    picojson::array restarts;
    const int count = r.percent(60) ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        RestartPlan step;
        object o;
        if (r.percent(50)) {
            step.absentMs = d.absentTime();
            o["absentMs"] = num(*step.absentMs);
        }
        if (r.percent(30)) {
            // Alone: any port. Among several: where another unit was, where it was itself, or a new one.
            o["port"] = num(several ? r.pick(several->restartPorts) : r.between(1, 256));
        }
        if (i == 0 && r.percent(40)) {
            step.bootv = "00.00.00";
            bootPathDrawn = true;
        } else if (r.percent(5)) {
            step.bootv = "3.00";
        }
        if (r.percent(8)) step.fwv = r.percent(50) ? "V 1.22" : "X1.23";
        if (r.percent(4)) step.dropFwv = true;
        if (r.percent(4)) step.neverReturns = true;
        if (step.bootv) o["bootv"] = text(*step.bootv);
        if (step.fwv) o["fwv"] = text(*step.fwv);
        if (step.dropFwv) o["dropFwv"] = value(true);
        if (step.neverReturns) o["neverReturns"] = value(true);
        plan.restarts.push_back(step);
        restarts.emplace_back(o);
    }
    unit["restarts"] = value(restarts);
    plan.notes.push_back("restart steps drawn" + std::string(bootPathDrawn ? ", the unit asks for its boot loader" : ""));
    return bootPathDrawn;
}

// The settings the check reads, with the FTP password that must never show; now and then an answer of
// another type or status, or a unit missing from the command channel.
void drawSettings(RandomSource& r, RunPlan& plan, object& unit) {
    plan.settings.httpInterval = r.percent(50) ? 0 : static_cast<int>(r.between(1, 60));
    plan.settings.currentEnable = static_cast<int>(r.between(0, 1));
    plan.settings.currentRoute = static_cast<int>(r.between(1, 4));
    plan.settings.recordedEnable = static_cast<int>(r.between(0, 1));
    plan.settings.recordedRoute = static_cast<int>(r.between(1, 4));
    plan.settings.warningEnable = static_cast<int>(r.between(0, 1));
    plan.settings.warningRoute = static_cast<int>(r.between(1, 4));
    object settings;
    object rnsrv = settingsAnswer({{"HTTPINT", num(plan.settings.httpInterval)}, {"FTPPW", text(plan.ftpPassword)}});
    object rcurp = settingsAnswer({{"ENABLE", num(plan.settings.currentEnable)}, {"ROUTE", num(plan.settings.currentRoute)}});
    object rsucp =
        settingsAnswer({{"ENABLE", num(plan.settings.recordedEnable)}, {"ROUTE", num(plan.settings.recordedRoute)}});
    object rwarp =
        settingsAnswer({{"ENABLE", num(plan.settings.warningEnable)}, {"ROUTE", num(plan.settings.warningRoute)}});
    if (r.percent(8)) {
        object* answers[] = {&rnsrv, &rcurp, &rsucp, &rwarp};
        object& spoilt = *answers[r.between(0, 3)];
        if (r.percent(50)) {
            spoilt["type"] = text(r.pick(std::vector<std::string>{"1", "4", "E"}));
        } else {
            spoilt["status"] = text(r.pick(std::vector<std::string>{"0002-0001", "0003-0000", "2-0"}));
        }
        plan.commandChannelClean = false;
        plan.notes.push_back("a settings answer of another type or status");
    }
    settings["RNSRV"] = value(rnsrv);
    settings["RCURP"] = value(rcurp);
    settings["RSUCP"] = value(rsucp);
    settings["RWARP"] = value(rwarp);
    unit["settings"] = value(settings);
    if (r.percent(3)) {
        unit["onCommandChannel"] = value(false);
        plan.commandChannelClean = false;
        plan.notes.push_back("the unit is not on the command channel");
    }
}

// CheckPort, OpenComm of the unit, WriteComm and ReadComm failing as calls. Calls that any unit makes
// are faulted for a unit alone (the chance is drawn either way, so that the draws after stay in step).
void drawSerialCallFaults(Draw& d, RunPlan& plan, const SeveralUnits* several) {
    RandomSource& r = d.r;
    const int p = plan.powerCheck ? 1 : 0;
    // Discovery and the steps before the reboot open the unit's port this many times.
    const int opensToReboot = 4 + p;
    if (r.percent(4) && !several) {
        CallFault c = d.callFault(1, 4, 30);
        if (r.percent(50)) c.nth = 1;
        plan.checkPort = c;
        addFault(d, plan, d.callRule("Ov900UsbSerialEx_CheckPort", c, -1), describeCall("CheckPort", c));
    }
    if (r.percent(6) && !several) {
        CallFault c = d.callFault(1, opensToReboot + 2, 30);
        plan.openComm = c;
        object f = d.callRule("Ov900UsbSerialEx_OpenComm", c, -1);
        f["unit"] = num(0);
        addFault(d, plan, f, describeCall("OpenComm of the unit", c));
    }
    for (const char* call : {"Ov900UsbSerialEx_WriteComm", "Ov900UsbSerialEx_ReadComm"}) {
        if (!r.percent(4) || several) continue;
        CallFault c = d.callFault(1, 20 + p, 0);
        (std::string(call).find("Write") != std::string::npos ? plan.writeCall : plan.readCall) = c;
        object f = d.callRule(call, c, r.percent(50) ? -1 : -7);
        f["unit"] = num(0);
        addFault(d, plan, f, describeCall(call, c));
    }
}

// The power request's answer: a field left out, or any answer fault.
void drawPowerFault(Draw& d, RunPlan& plan) {
    RandomSource& r = d.r;
    if (!r.percent(10)) return;
    object f = fault("EBSTS", "");
    std::string note;
    std::uint32_t lateMs = 0;
    if (r.percent(15)) {
        const bool dropExt = r.percent(50);
        f["action"] = text("dropField");
        f["key"] = text(dropExt ? "EXT" : "BATT");
        note = std::string("power answer without ") + (dropExt ? "EXT" : "BATT");
        if (dropExt) {
            plan.powerFaults.push_back(AnswerFault::Refused);
        } else {
            plan.powerFaultsDropBattery = true;
        }
    } else {
        AnswerFault kind = d.answerFault(f, lateMs, 1000, note);
        if (kind == AnswerFault::Late && lateMs + plan.answerDelayMs <= 500) kind = AnswerFault::Harmless;
        plan.powerFaults.push_back(kind);
    }
    addFault(d, plan, f, "EBSTS: " + note);
}

// The wait request's answer. True when it has a fault.
bool drawWaitFault(Draw& d, RunPlan& plan) {
    if (!d.r.percent(5)) return false;
    object f = fault("EWAIT", "");
    std::string note;
    std::uint32_t lateMs = 0;
    const AnswerFault kind = d.answerFault(f, lateMs, 1000, note);
    // Its result only goes to the trace, but a late answer keeps the unit busy: the first block's answer
    // waits behind it.
    if (kind == AnswerFault::Late || kind == AnswerFault::Pieces) {
        plan.blockFaults.push_back(BlockFault{false, 0, 1, AnswerFault::Late, lateMs});
    }
    addFault(d, plan, f, "EWAIT: " + note);
    return true;
}

// Image blocks: late, lost, refused, unwritable, unreadable or garbled answers, at most one per block
// and attempt. Returns the blocks and attempts that carry one.
TakenAnswers drawBlockFaults(Draw& d, RunPlan& plan, bool bootPathDrawn, int firmwareBlocks, int bootLoaderBlocks) {
    RandomSource& r = d.r;
    TakenAnswers taken;
    if (!r.percent(50)) return taken;
    const int count = static_cast<int>(r.weighted({50, 35, 15}) + 1);
    for (int i = 0; i < count; ++i) {
        BlockFault b;
        b.bootLoader = bootPathDrawn && r.percent(40);
        const int blocks = b.bootLoader ? bootLoaderBlocks : firmwareBlocks;
        switch (r.weighted({35, 15, 50})) {
            case 0: b.block = blocks - 1; break;
            case 1: b.block = 0; break;
            default: b.block = static_cast<int>(r.between(0, blocks - 1)); break;
        }
        b.attempt = static_cast<int>(r.weighted({70, 20, 10}) + 1);
        if (!taken.insert({b.bootLoader, b.block, b.attempt}).second) continue;
        object f = fault("EFIRM", "");
        f["image"] = text(b.bootLoader ? "bootLoader" : "firmware");
        f["block"] = num(b.block);
        f["attempt"] = num(b.attempt);
        std::string note;
        b.kind = d.answerFault(f, b.lateMs, 100, note);
        note = std::string(b.bootLoader ? "boot-loader" : "firmware") + " block " + std::to_string(b.block) + " attempt " +
               std::to_string(b.attempt) + ": " + note;
        addFault(d, plan, f, note);
        plan.blockFaults.push_back(b);
    }
    return taken;
}

// The restart request: writes that fail, a refusal (no restart), or an answer lost or cut.
void drawRestartRequestFault(Draw& d, RunPlan& plan) {
    RandomSource& r = d.r;
    if (!r.percent(6)) return;
    object f = fault("EINIT", "");
    std::string note;
    switch (r.weighted({60, 25, 15})) {
        case 0:
            plan.rebootWriteErrors = static_cast<int>(r.between(1, 4));
            f["action"] = text("writeError");
            f["times"] = num(plan.rebootWriteErrors);
            note = std::to_string(plan.rebootWriteErrors) + " restart request write(s) fail";
            break;
        case 1:
            plan.rebootRefused = true;
            f["action"] = text("status");
            f["text"] = text("1-1");
            note = "the restart request is refused: no restart";
            break;
        default:
            f["action"] = text(r.percent(50) ? "noAnswer" : "truncate");
            note = "the restart request's answer is lost or cut";
            break;
    }
    addFault(d, plan, f, note);
}

// An unusable unit-information answer; `u` learns whether it comes late.
std::string unusableUnitInfo(RandomSource& r, object& f, UnitInfoFault& u) {
    static const char* const kUnusable[] = {"status", "noStatus", "noAnswer", "delay", "readError", "writeError", "random",
                                            "truncate"};
    const std::string action = kUnusable[r.between(0, 7)];
    f["action"] = text(action);
    if (action == "status") f["text"] = text("1-1");
    if (action == "delay") {
        f["delayMs"] = num(r.between(800, 3000));
        u.late = true;
    }
    if (action == "readError" || action == "writeError") f["result"] = num(-1);
    if (action == "random") f["seed"] = num(r.between(1, 100000));
    if (action == "truncate") f["bytes"] = num(r.between(0, 10));
    return "unit-information answer unusable (" + action + ")";
}

// A unit-information answer with a field changed or lost; `u` learns which version it spoils.
std::string changedUnitInfo(RandomSource& r, object& f, UnitInfoFault& u) {
    u.corrupts = true;
    switch (r.between(0, 7)) {
        case 0: f["action"] = text("dropField"); f["key"] = text("FWV"); break;
        case 1: f["action"] = text("setField"); f["key"] = text("FWV"); f["text"] = text("V 1.22"); break;
        case 2:
            f["action"] = text("dropField");
            f["key"] = text("BOOTV");
            u.dropsBootVersion = true;
            break;
        case 3:
            f["action"] = text("setField");
            f["key"] = text("BOOTV");
            f["text"] = text("00.00.00");
            u.setsBootLoaderRequest = true;
            break;
        case 4: f["action"] = text("dropField"); f["key"] = text("SER"); break;
        case 5:
            f["action"] = text("setField");
            f["key"] = text("SER");
            f["text"] = text("FFFFFFFFF");
            u.changesSerial = true;
            break;
        case 6: f["action"] = text("fieldOverrun"); break;
        default: f["action"] = text("truncate"); break;
    }
    const std::string action = f["action"].get<std::string>();
    if (action == "truncate" || action == "fieldOverrun") u.dropsBootVersion = true;
    return "unit-information answer changed (" + action + (f.count("key") ? " " + f["key"].get<std::string>() : "") + ")";
}

// The unit-information answers, for a unit alone: the search for a unit among several asks for them too.
void drawUnitInfoFault(Draw& d, RunPlan& plan, const SeveralUnits* several) {
    RandomSource& r = d.r;
    if (!r.percent(10) || several) return;
    UnitInfoFault u;
    object f = fault("RUINF", "");
    std::string note = r.percent(60) ? unusableUnitInfo(r, f, u) : changedUnitInfo(r, f, u);
    u.endless = r.percent(20);
    u.times = u.endless ? 0 : static_cast<int>(u.corrupts ? 1 : r.between(1, 3));
    f["times"] = num(u.times);
    note += u.endless ? ", every time" : ", " + std::to_string(u.times) + " time(s)";
    plan.unitInfo = u;
    addFault(d, plan, f, note);
}

// The settings check, for a unit alone: calls that fail, answers late, lost or spoilt.
void drawCommandChannelFault(Draw& d, RunPlan& plan, const SeveralUnits* several) {
    RandomSource& r = d.r;
    if (!r.percent(12) || several) return;
    object f;
    switch (r.between(0, 10)) {
        case 0: f = d.callRule("OvQZN900_RecvComm", d.callFault(1, 4, 30), -28); break;
        case 1: f = d.callRule("OvQZN900_OpenUSBComm", d.callFault(1, 2, 20), -20); break;
        case 2: f = d.callRule("OvQZN900_GetConnectNum", d.callFault(1, 2, 20), 0); break;
        case 3: f = d.callRule("OvQZN900_GetSerial", d.callFault(1, 2, 20), r.percent(50) ? 0 : -5); break;
        case 4: f = d.callRule("OvQZN900_SendComm", d.callFault(1, 4, 20), -1); break;
        case 5: f = d.callRule("OvQZN900_ClearCommBuf", d.callFault(1, 4, 20), -1); break;
        case 6: f = d.callRule("OvQZN900_CloseComm", d.callFault(1, 2, 20), -22); break;
        default: {
            const std::string word = r.pick(std::vector<std::string>{"RCURP", "RNSRV", "RSUCP", "RWARP"});
            f = fault(word, "");
            std::string note;
            std::uint32_t lateMs = 0;
            if (r.percent(30)) {
                f["action"] = text("delay");
                f["delayMs"] = num(r.between(1000, 8000));
            } else {
                const AnswerFault kind = d.answerFault(f, lateMs, 0, note);
                if (kind == AnswerFault::Refused) f["text"] = text("0002-0001");
                // A long answer does not fit a type 1 frame: the emulator would note its own doing.
                if (f["action"].get<std::string>() == "frameType") f["text"] = text("4");
            }
            if (r.percent(30)) f["times"] = num(0);
            break;
        }
    }
    const std::string note = "command channel: " + f["target"].get<std::string>() + " " + f["action"].get<std::string>();
    addFault(d, plan, f, note);
    plan.commandChannelClean = false;
}

// Calls whose failure the steps do not look at.
void drawUnheededCallFault(Draw& d, RunPlan& plan) {
    RandomSource& r = d.r;
    if (!r.percent(4)) return;
    const bool flush = r.percent(50);
    object f = d.callRule(flush ? "Ov900UsbSerialEx_FlushComm" : "Ov900UsbSerialEx_CloseComm", d.callFault(1, 10, 30), -1);
    addFault(d, plan, f, std::string(flush ? "FlushComm" : "CloseComm") + " reports failure");
}

}  // namespace

void drawUnit(Draw& d, RunPlan& plan, object& unit, int port, const SeveralUnits* several, int firmwareBlocks,
              int bootLoaderBlocks) {
    drawIdentity(d.r, plan, unit, port);
    drawPowerSource(d.r, plan, unit);
    drawTimes(d, plan, unit, several);
    const bool bootPathDrawn = drawRestarts(d, plan, unit, several);
    drawSettings(d.r, plan, unit);

    drawSerialCallFaults(d, plan, several);
    drawPowerFault(d, plan);
    const bool waitFaultDrawn = drawWaitFault(d, plan);
    const TakenAnswers taken = drawBlockFaults(d, plan, bootPathDrawn, firmwareBlocks, bootLoaderBlocks);
    drawRestartRequestFault(d, plan);
    drawUnitInfoFault(d, plan, several);
    drawCommandChannelFault(d, plan, several);
    drawUnheededCallFault(d, plan);

    drawUnitOutput(d.output, UnitOutputContext{taken, waitFaultDrawn, bootPathDrawn, firmwareBlocks, bootLoaderBlocks},
                   plan, unit, d.faults);
}

}  // namespace qzn::soak
