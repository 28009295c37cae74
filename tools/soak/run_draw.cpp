// Drawing one soak run from its seed: a scenario from the emulator's whole fault vocabulary, and the
// facts about it that decide which ends the update may come to.
#include <picojson.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "tools/soak/random_source.h"
#include "tools/soak/run_plan.h"
#include "tools/soak/unit_output_draw.h"

namespace qzn::soak {
namespace {

using picojson::object;
using picojson::value;

// The salt of the stream that draws what units send beyond their answers: a stream of its own keeps
// every other draw as it was before.
constexpr std::uint64_t kUnitOutputSalt = 0xC4A77E5u;

value num(std::int64_t n) { return value(static_cast<double>(n)); }
value text(const std::string& s) { return value(s); }

// One fault rule of the scenario.
object fault(const std::string& target, const std::string& action) {
    object f;
    f["target"] = text(target);
    f["action"] = text(action);
    return f;
}

struct Draw {
    RandomSource& r;
    picojson::array faults;
    RandomSource& output;  // what the unit sends beyond its answers: a stream of its own

    void add(object f, const std::string& note) {
        f["note"] = text(note);
        faults.emplace_back(std::move(f));
    }

    // Some time within a class: short (answered in time), around the limit, or long.
    std::uint32_t absentTime() {
        switch (r.weighted({70, 20, 10})) {
            case 0: return static_cast<std::uint32_t>(r.between(0, 6000));
            case 1: return static_cast<std::uint32_t>(r.between(6000, 40000));
            default: return static_cast<std::uint32_t>(r.between(40000, 90000));
        }
    }

    // A fault on one serial answer; `f` gets the action and its arguments, the result says what the
    // waiting step sees. emptyReadMs is the pause after an empty read of that step.
    AnswerFault answerFault(object& f, std::uint32_t& lateMs, std::uint32_t emptyReadMs, std::string& note) {
        static const char* const kRefusals[] = {"1-5", "1-4", "2-1", "9-99", "abc", "1-", "-3"};
        static const char* const kPassing[] = {"3-0", "0-0", "12-0"};
        switch (r.weighted({26, 22, 12, 8, 5, 10, 5, 10, 4})) {
            case 0: {
                f["action"] = text("delay");
                // Within the wait, after the wait but within about a second, or much later.
                std::uint32_t delay = 0;
                switch (r.weighted({20, 65, 15})) {
                    case 0: delay = static_cast<std::uint32_t>(r.between(50, 400)); break;
                    case 1: delay = static_cast<std::uint32_t>(r.between(450, 950)); break;
                    default: delay = static_cast<std::uint32_t>(r.between(1100, 4000)); break;
                }
                const std::uint32_t emptyReads = r.percent(25) ? static_cast<std::uint32_t>(r.between(1, 3)) : 0;
                f["delayMs"] = num(delay);
                if (emptyReads > 0) f["emptyReads"] = num(emptyReads);
                lateMs = delay + emptyReads * emptyReadMs;
                note = "answer " + std::to_string(delay) + " ms late, " + std::to_string(emptyReads) + " empty reads";
                return AnswerFault::Late;
            }
            case 1: {
                const std::string status = kRefusals[r.between(0, 6)];
                f["action"] = text("status");
                f["text"] = text(status);
                note = "refused with STATUS " + status;
                return AnswerFault::Refused;
            }
            case 2:
                f["action"] = text("noAnswer");
                note = "answer lost";
                return AnswerFault::Lost;
            case 3:
                f["action"] = text("writeError");
                f["result"] = num(r.pick(std::vector<std::int64_t>{-1, -5, -31}));
                note = "write fails";
                return AnswerFault::WriteFailed;
            case 4:
                f["action"] = text("readError");
                f["result"] = num(r.pick(std::vector<std::int64_t>{-1, -9}));
                note = "read of the answer fails";
                return AnswerFault::ReadFailed;
            case 5: {
                // Still a whole frame, or bytes that are none.
                static const char* const kFramed[] = {"noStatus", "fieldOverrun", "command", "frameType"};
                static const char* const kUnframed[] = {"truncate",     "random",      "noColon",
                                                        "frameOverrun", "badChecksum", "frameUnderrun"};
                const bool framed = r.percent(40);
                const std::string action = framed ? kFramed[r.between(0, 3)] : kUnframed[r.between(0, 5)];
                f["action"] = text(action);
                if (action == "truncate" && r.percent(50)) f["bytes"] = num(r.between(0, 12));
                if (action == "random") {
                    f["seed"] = num(r.between(1, 1'000'000));
                    if (r.percent(50)) f["bytes"] = num(r.between(1, 64));
                }
                if ((action == "frameOverrun" || action == "frameUnderrun") && r.percent(50)) {
                    f["bytes"] = num(r.between(1, 8));
                }
                if (action == "command") f["text"] = text("XXXXX");
                if (action == "frameType") f["text"] = text(r.percent(50) ? "1" : "4");
                note = "answer garbled (" + action + ")";
                return framed ? AnswerFault::Garbled : AnswerFault::Unframed;
            }
            case 7: {
                // Noise of any value first, or the answer in two pieces split at any byte.
                const bool stray = r.percent(50);
                f["action"] = text(stray ? "stray" : "split");
                if (stray && r.percent(30)) {
                    f["text"] = text(r.pick(std::vector<std::string>{"T", "TT", "T2", "\r\n", "BOOT OK\r\n", "T2\u0006"}));
                } else {
                    f["bytes"] = num(stray ? r.between(1, 40) : r.between(0, 30));
                    if (stray) f["seed"] = num(r.between(1, 1'000'000));
                }
                const std::uint32_t gap = r.percent(60) ? static_cast<std::uint32_t>(r.between(0, 350))
                                                         : static_cast<std::uint32_t>(r.between(350, 2500));
                f["delayMs"] = num(gap);
                lateMs = gap;
                note = std::string(stray ? "noise before the answer, " : "answer in two pieces, ") + std::to_string(gap) +
                       " ms apart";
                return AnswerFault::Pieces;
            }
            case 8:
                f["action"] = text("writeErrorReceived");
                f["result"] = num(r.pick(std::vector<std::int64_t>{-1, -5}));
                note = "write reports failure after the unit took it";
                return AnswerFault::WrittenFailed;
            default:
                if (r.percent(50)) {
                    f["action"] = text("status");
                    f["text"] = text(kPassing[r.between(0, 2)]);
                } else {
                    f["action"] = text("setField");
                    f["key"] = text("XYZ");
                    f["text"] = text("1");
                }
                note = "harmless answer change";
                return AnswerFault::Harmless;
        }
    }

    CallFault callFault(int firstNth, int lastNth, int endlessChance) {
        CallFault c;
        c.nth = static_cast<int>(r.between(firstNth, lastNth));
        c.times = r.percent(endlessChance) ? 0 : static_cast<int>(r.between(1, 2));
        return c;
    }

    object callRule(const std::string& target, const CallFault& c, std::int64_t result) {
        object f = fault(target, "fail");
        f["nth"] = num(c.nth);
        f["times"] = num(c.times);
        f["result"] = num(result);
        return f;
    }
};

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

// What the draw of one unit among several needs to know of the others.
struct SeveralUnits {
    std::vector<std::int64_t> restartPorts;  // the ports a restart may name
};

// The longest a unit may take to answer the search for its serial number: it is asked with half a second
// to answer, as a unit-information request is.
constexpr std::uint32_t kSearchAnswerMs = 400;

// One unit: its values into `unit` and plan, its faults into d. several: the unit is one of several
// updated at once (run --all), and only faults that hit it alone are drawn.
void drawUnit(Draw& d, RunPlan& plan, object& unit, int port, const SeveralUnits* several, int firmwareBlocks,
              int bootLoaderBlocks) {
    RandomSource& r = d.r;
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

    plan.ext = "1";
    plan.batt = std::to_string(r.between(0, 5));
    if (r.percent(25)) {
        plan.ext = r.pick(std::vector<std::string>{"0", "0", "0", "00", ""});
        plan.batt = r.pick(std::vector<std::string>{"0", "1", "2", "3", "4", "5", " 2", "+3", "x", "", "-1"});
        plan.notes.push_back("power answer EXT=\"" + plan.ext + "\" BATT=\"" + plan.batt + "\"");
    }
    unit["ext"] = text(plan.ext);
    unit["batt"] = text(plan.batt);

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

    // Restarts: away for a while, back on another port, with other versions, or never.
    bool bootPathDrawn = false;
    if (r.percent(45)) {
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
    }

    // The settings the check reads, with the FTP password that must never show.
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
        // An answer of another frame type or a status other than success.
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

    const int p = plan.powerCheck ? 1 : 0;
    // Discovery and the steps before the reboot open the unit's port this many times.
    const int opensToReboot = 4 + p;

    // Faults on calls that any unit makes, and on the unit-information answers that the search for a unit
    // among several asks for as well, are drawn for a unit alone.
    if (r.percent(4) && !several) {
        CallFault c = d.callFault(1, 4, 30);
        if (r.percent(50)) c.nth = 1;
        plan.checkPort = c;
        d.add(d.callRule("Ov900UsbSerialEx_CheckPort", c, -1), describeCall("CheckPort", c));
        plan.notes.push_back(describeCall("CheckPort", c));
    }
    if (r.percent(6) && !several) {
        CallFault c = d.callFault(1, opensToReboot + 2, 30);
        plan.openComm = c;
        object f = d.callRule("Ov900UsbSerialEx_OpenComm", c, -1);
        f["unit"] = num(0);
        d.add(f, describeCall("OpenComm of the unit", c));
        plan.notes.push_back(describeCall("OpenComm of the unit", c));
    }
    for (const char* call : {"Ov900UsbSerialEx_WriteComm", "Ov900UsbSerialEx_ReadComm"}) {
        if (!r.percent(4) || several) continue;
        CallFault c = d.callFault(1, 20 + p, 0);
        (std::string(call).find("Write") != std::string::npos ? plan.writeCall : plan.readCall) = c;
        object f = d.callRule(call, c, r.percent(50) ? -1 : -7);
        f["unit"] = num(0);
        d.add(f, describeCall(call, c));
        plan.notes.push_back(describeCall(call, c));
    }
    if (r.percent(10)) {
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
        d.add(f, "EBSTS: " + note);
        plan.notes.push_back("EBSTS: " + note);
    }
    bool waitFaultDrawn = false;
    if (r.percent(5)) {
        waitFaultDrawn = true;
        object f = fault("EWAIT", "");
        std::string note;
        std::uint32_t lateMs = 0;
        const AnswerFault kind = d.answerFault(f, lateMs, 1000, note);
        // Its result only goes to the trace, but a late answer keeps the unit busy: the first block's
        // answer waits behind it.
        if (kind == AnswerFault::Late || kind == AnswerFault::Pieces) {
            plan.blockFaults.push_back(BlockFault{false, 0, 1, AnswerFault::Late, lateMs});
        }
        d.add(f, "EWAIT: " + note);
        plan.notes.push_back("EWAIT: " + note);
    }

    // Image blocks: late, lost, refused, unwritable, unreadable or garbled answers.
    TakenAnswers taken;
    if (r.percent(50)) {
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
            note = std::string(b.bootLoader ? "boot-loader" : "firmware") + " block " + std::to_string(b.block) +
                   " attempt " + std::to_string(b.attempt) + ": " + note;
            d.add(f, note);
            plan.notes.push_back(note);
            plan.blockFaults.push_back(b);
        }
    }

    if (r.percent(6)) {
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
        d.add(f, note);
        plan.notes.push_back(note);
    }

    if (r.percent(10) && !several) {
        UnitInfoFault u;
        object f = fault("RUINF", "");
        std::string note;
        if (r.percent(60)) {
            static const char* const kUnusable[] = {"status", "noStatus", "noAnswer", "delay",
                                                    "readError", "writeError", "random", "truncate"};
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
            note = "unit-information answer unusable (" + action + ")";
        } else {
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
                case 5: f["action"] = text("setField"); f["key"] = text("SER"); f["text"] = text("FFFFFFFFF"); break;
                case 6: f["action"] = text("fieldOverrun"); break;
                default: f["action"] = text("truncate"); break;
            }
            if (f["action"].get<std::string>() == "truncate" || f["action"].get<std::string>() == "fieldOverrun") {
                u.dropsBootVersion = true;
            }
            note = "unit-information answer changed (" + f["action"].get<std::string>() +
                   (f.count("key") ? " " + f["key"].get<std::string>() : "") + ")";
        }
        u.endless = r.percent(20);
        u.times = u.endless ? 0 : static_cast<int>(u.corrupts ? 1 : r.between(1, 3));
        f["times"] = num(u.times);
        note += u.endless ? ", every time" : ", " + std::to_string(u.times) + " time(s)";
        plan.unitInfo = u;
        d.add(f, note);
        plan.notes.push_back(note);
    }

    if (r.percent(12) && !several) {
        // The settings check: calls that fail, answers late, lost or spoilt.
        object f;
        switch (r.between(0, 10)) {
            case 0:
                f = d.callRule("OvQZN900_RecvComm", d.callFault(1, 4, 30), -28);
                break;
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
        const std::string note = "command channel: " + f["target"].get<std::string>() + " " +
                                 f["action"].get<std::string>();
        d.add(f, note);
        plan.notes.push_back(note);
        plan.commandChannelClean = false;
    }

    if (r.percent(4)) {
        // Calls whose failure the steps do not look at.
        const bool flush = r.percent(50);
        object f = d.callRule(flush ? "Ov900UsbSerialEx_FlushComm" : "Ov900UsbSerialEx_CloseComm",
                              d.callFault(1, 10, 30), -1);
        const std::string note = std::string(flush ? "FlushComm" : "CloseComm") + " reports failure";
        d.add(f, note);
        plan.notes.push_back(note);
    }

    drawUnitOutput(d.output, UnitOutputContext{taken, waitFaultDrawn, bootPathDrawn, firmwareBlocks, bootLoaderBlocks},
                   plan, unit, d.faults);
}

// run --all: 1 to 4 units, each drawn as a unit alone is, with the faults that hit it alone, and
// restarts that may bring it back where another unit was.
RunPlan drawUnitsRun(std::uint64_t seed, bool packagePowerCheck, int firmwareBlocks, int bootLoaderBlocks) {
    RandomSource r(seed);
    RunPlan plan;
    plan.seed = seed;
    plan.bus = Bus::Units;
    RandomSource output(seed ^ kUnitOutputSalt);
    Draw d{r, {}, output};
    plan.powerCheck = packagePowerCheck && !r.percent(15);
    plan.answersYes = r.percent(50);
    plan.fast = r.percent(50);
    plan.ftpPassword = "Pw" + r.hexText(6) + "q" + r.hexText(6);

    std::set<int> usedPorts;
    auto freePort = [&] {
        int port = 0;
        do port = static_cast<int>(r.between(1, 256));
        while (usedPorts.count(port) != 0);
        usedPorts.insert(port);
        return port;
    };
    const int count = static_cast<int>(r.between(1, 4));
    std::vector<int> ports;
    SeveralUnits several;
    for (int i = 0; i < count; ++i) {
        ports.push_back(freePort());
        several.restartPorts.push_back(ports.back());
    }
    for (int i = 0; i < 2; ++i) several.restartPorts.push_back(freePort());
    picojson::array ghosts;
    if (r.percent(15)) ghosts.emplace_back(num(freePort()));
    plan.notes.push_back("run --all with " + std::to_string(count) + " unit(s)" + (ghosts.empty() ? "" : " and a ghost port"));

    picojson::array units;
    std::set<std::string> keys;
    for (int i = 0; i < count; ++i) {
        RunPlan unitPlan;
        unitPlan.seed = seed;
        unitPlan.powerCheck = plan.powerCheck;
        unitPlan.answersYes = plan.answersYes;
        unitPlan.fast = plan.fast;
        unitPlan.ftpPassword = plan.ftpPassword;
        object unit;
        const std::size_t firstFault = d.faults.size();
        drawUnit(d, unitPlan, unit, ports[static_cast<std::size_t>(i)], &several, firmwareBlocks, bootLoaderBlocks);
        for (std::size_t f = firstFault; f < d.faults.size(); ++f) d.faults[f].get<object>()["unit"] = num(i);
        // Each unit must be told from the others by its serial number.
        std::string serial = unit["serial"].get<std::string>();
        auto key = [](std::string s) {
            s.erase(0, std::min(s.find_first_not_of('0'), s.size()));
            return s;
        };
        while (keys.count(key(serial)) != 0) serial = (std::string(1, "123456789"[i]) + serial).substr(0, 8);
        keys.insert(key(serial));
        unit["serial"] = text(serial);
        unitPlan.serialValue = static_cast<std::uint32_t>(std::stoul(serial, nullptr, 16));
        for (const std::string& note : unitPlan.notes) plan.notes.push_back("unit " + serial + ": " + note);
        plan.serials.push_back(serial);
        plan.units.push_back(std::move(unitPlan));
        units.emplace_back(unit);
    }

    object root;
    root["description"] = text("soak run " + std::to_string(seed) + ", run --all" +
                               (plan.powerCheck ? "" : ", power check off") +
                               (plan.answersYes ? ", answers Yes" : ", answers No") + (plan.fast ? ", --fast" : ""));
    root["units"] = value(units);
    if (!ghosts.empty()) root["ghostPorts"] = value(ghosts);
    if (!d.faults.empty()) root["faults"] = value(d.faults);
    plan.scenarioJson = value(root).serialize(true);
    return plan;
}

// A run's share of several units, and the salt of the stream that decides it: the stream of its own
// keeps every one-unit draw as it was before runs of several units were drawn.
constexpr int kUnitsRunShare = 25;
constexpr std::uint64_t kUnitsRunSalt = 0x5EE7A11u;

}  // namespace

RunPlan drawRun(std::uint64_t seed, bool packagePowerCheck, int firmwareBlocks, int bootLoaderBlocks) {
    if (RandomSource(seed ^ kUnitsRunSalt).percent(kUnitsRunShare)) {
        return drawUnitsRun(seed, packagePowerCheck, firmwareBlocks, bootLoaderBlocks);
    }
    RandomSource r(seed);
    RunPlan plan;
    plan.seed = seed;
    RandomSource output(seed ^ kUnitOutputSalt);
    Draw d{r, {}, output};
    plan.powerCheck = packagePowerCheck && !r.percent(15);
    plan.answersYes = r.percent(50);
    plan.fast = r.percent(50);
    plan.ftpPassword = "Pw" + r.hexText(6) + "q" + r.hexText(6);

    object root;
    picojson::array units;
    picojson::array ghosts;
    std::set<int> usedPorts;
    auto freePort = [&] {
        int port = 0;
        do port = static_cast<int>(r.between(1, 256));
        while (usedPorts.count(port) != 0);
        usedPorts.insert(port);
        return port;
    };

    switch (r.weighted({88, 6, 6})) {
        case 1:
            plan.bus = Bus::NoUnit;
            plan.notes.push_back("no unit on the bus");
            break;
        case 2: {
            plan.bus = Bus::SeveralUnits;
            const int count = static_cast<int>(r.between(2, 3));
            for (int i = 0; i < count; ++i) {
                object unit;
                unit["port"] = num(freePort());
                unit["serial"] = text(std::to_string(i + 1) + r.hexText(5));
                units.emplace_back(unit);
            }
            plan.notes.push_back(std::to_string(count) + " units on the bus");
            break;
        }
        default:
            plan.bus = Bus::OneUnit;
            break;
    }
    if (r.percent(20)) {
        const int count = static_cast<int>(r.between(1, 2));
        for (int i = 0; i < count; ++i) ghosts.emplace_back(num(freePort()));
        plan.notes.push_back("ghost ports beside the units");
    }

    if (plan.bus == Bus::OneUnit) {
        object unit;
        drawUnit(d, plan, unit, freePort(), nullptr, firmwareBlocks, bootLoaderBlocks);
        units.emplace_back(unit);
        if (output.percent(8)) drawBusyNeighbour(output, plan, usedPorts, units, d.faults);
    }

    root["description"] = text("soak run " + std::to_string(seed) + (plan.powerCheck ? "" : ", power check off") +
                               (plan.answersYes ? ", answers Yes" : ", answers No") + (plan.fast ? ", --fast" : ""));
    root["units"] = value(units);
    if (!ghosts.empty()) root["ghostPorts"] = value(ghosts);
    if (!d.faults.empty()) root["faults"] = value(d.faults);
    plan.scenarioJson = value(root).serialize(true);
    return plan;
}

}  // namespace qzn::soak
