#include "tools/soak/unit_output_draw.h"

#include <cctype>
#include <string>
#include <vector>

namespace qzn::soak {
namespace {

using picojson::object;
using picojson::value;

value num(std::int64_t n) { return value(static_cast<double>(n)); }

void add(picojson::array& faults, RunPlan& plan, object f, const std::string& note) {
    f["note"] = value(note);
    faults.emplace_back(std::move(f));
    plan.notes.push_back(note);
}

// A block answer without a fault of its own yet, at the last block (a refusal there is what a false
// success would hide) or anywhere; nothing when the draw meets a taken one.
bool freeAnswer(RandomSource& r, const UnitOutputContext& c, BlockFault& b) {
    b.bootLoader = c.bootPathDrawn && r.percent(30);
    const int blocks = b.bootLoader ? c.bootLoaderBlocks : c.firmwareBlocks;
    b.block = r.percent(40) ? blocks - 1 : static_cast<int>(r.between(0, blocks - 1));
    b.attempt = r.percent(80) ? 1 : 2;
    return c.taken.count({b.bootLoader, b.block, b.attempt}) == 0;
}

object blockRule(const BlockFault& b, const char* action) {
    object f;
    f["target"] = value("EFIRM");
    f["image"] = value(b.bootLoader ? "bootLoader" : "firmware");
    f["block"] = num(b.block);
    f["attempt"] = num(b.attempt);
    f["action"] = value(action);
    return f;
}

std::string where(const BlockFault& b) {
    return std::string(b.bootLoader ? "boot-loader" : "firmware") + " block " + std::to_string(b.block) + " attempt " +
           std::to_string(b.attempt);
}

// Lines of the unit's own, at times of their own.
void drawChatter(RandomSource& r, RunPlan& plan, object& unit) {
    struct Line {
        const char* text;
        const char* hex;
    };
    static const Line kLines[] = {{kFifoOverrunLine, nullptr},
                                  {nullptr, kTypeEFrameHex},
                                  {"BOOT OK\r\n", nullptr},
                                  {"sensor 2: T=21.5 C\r\n", nullptr},
                                  {"\r\n", nullptr}};
    picojson::array chatter;
    const int count = static_cast<int>(r.between(1, 2));
    for (int i = 0; i < count; ++i) {
        const Line& line = kLines[r.weighted({35, 25, 15, 15, 10})];
        object o;
        if (line.text) o["text"] = value(line.text);
        if (line.hex) o["hex"] = value(line.hex);
        o["atMs"] = num(r.between(0, 30000));
        std::string when = "once";
        if (r.percent(70)) {
            const std::int64_t every = r.between(150, 5000);
            o["everyMs"] = num(every);
            when = "every " + std::to_string(every) + " ms";
            if (r.percent(40)) {
                o["count"] = num(r.between(1, 30));
                when += ", " + std::to_string(static_cast<int>(o["count"].get<double>())) + " times";
            }
        }
        chatter.emplace_back(o);
        plan.notes.push_back(std::string("the unit prints ") + (line.text ? "a line" : "the type-E bytes") + " " + when);
    }
    unit["chatter"] = value(chatter);
    // A port hands over every byte that has arrived, the unit's lines and its answers together.
    unit["serialReads"] = value("allArrived");
    plan.chatters = true;
}

}  // namespace

void drawUnitOutput(RandomSource& r, const UnitOutputContext& c, RunPlan& plan, object& unit, picojson::array& faults) {
    if (r.percent(15)) drawChatter(r, plan, unit);

    // Before an answer: one of the two lines that hold whole frames, or another line.
    if (r.percent(12)) {
        BlockFault b;
        if (freeAnswer(r, c, b)) {
            object f = blockRule(b, "stray");
            const std::size_t which = r.weighted({45, 35, 20});
            if (which == 1) {
                f["hex"] = value(kTypeEFrameHex);
            } else {
                f["text"] = value(which == 0 ? kFifoOverrunLine : "ERR 4: retry\r\n");
            }
            b.lateMs = static_cast<std::uint32_t>(r.between(0, 300));
            f["delayMs"] = num(b.lateMs);
            b.kind = AnswerFault::Pieces;
            plan.blockFaults.push_back(b);
            add(faults, plan, f, where(b) + ": a line of the unit's own before the answer");
        }
    }

    // The same answer twice: a few ms apart, a few hundred, or after several later answers.
    if (r.percent(10)) {
        BlockFault b;
        if (freeAnswer(r, c, b)) {
            object f = blockRule(b, "duplicate");
            switch (r.weighted({30, 40, 30})) {
                case 0: b.lateMs = static_cast<std::uint32_t>(r.between(0, 60)); break;
                case 1: b.lateMs = static_cast<std::uint32_t>(r.between(100, 900)); break;
                default: b.lateMs = static_cast<std::uint32_t>(r.between(1000, 8000)); break;
            }
            f["delayMs"] = num(b.lateMs);
            b.kind = AnswerFault::Duplicated;
            plan.blockFaults.push_back(b);
            add(faults, plan, f, where(b) + ": answered twice, " + std::to_string(b.lateMs) + " ms apart");
        }
    }

    // The wait request answered after its step gave up, under another name: one answer more than the
    // transfer's writes. The unit is busy with it meanwhile, so the first block's answer waits behind it.
    if (!c.waitFaultDrawn && r.percent(5)) {
        const auto lateMs = static_cast<std::uint32_t>(r.between(600, 6000));
        const std::string name = r.pick(std::vector<std::string>{"EFIRM", "XWAIT", "EFIRX"});
        object delay;
        delay["target"] = value("EWAIT");
        delay["action"] = value("delay");
        delay["delayMs"] = num(lateMs);
        object rename;
        rename["target"] = value("EWAIT");
        rename["action"] = value("command");
        rename["text"] = value(name);
        const std::string note = "EWAIT answered " + std::to_string(lateMs) + " ms late as " + name;
        add(faults, plan, delay, note);
        rename["note"] = value(note);
        faults.emplace_back(std::move(rename));
        plan.surplusAnswer = true;
        plan.blockFaults.push_back(BlockFault{false, 0, 1, AnswerFault::Late, lateMs});
    }
}

namespace {

// Every fault drawn for the unit hits it alone; calls that name no unit (the bus's CheckPort, the command
// channel's listing) stay as they are.
void scopeFaultsToFirstUnit(picojson::array& faults) {
    for (picojson::value& f : faults) {
        object& rule = f.get<object>();
        const std::string& target = rule["target"].get<std::string>();
        if (rule.count("unit") == 0 && target != "Ov900UsbSerialEx_CheckPort" && target != "OvQZN900_GetConnectNum" &&
            target != "OvQZN900_GetSerial") {
            rule["unit"] = num(0);
        }
    }
}

int freePort(RandomSource& r, const std::set<int>& usedPorts) {
    int port = 0;
    do port = static_cast<int>(r.between(1, 256));
    while (usedPorts.count(port) != 0);
    return port;
}

}  // namespace

void drawBusyNeighbour(RandomSource& r, RunPlan& plan, const std::set<int>& usedPorts, picojson::array& units,
                       picojson::array& faults) {
    scopeFaultsToFirstUnit(faults);
    const int port = freePort(r, usedPorts);
    BusyNeighbour n;
    n.serial = "B" + r.hexText(5);
    n.serialValue = static_cast<std::uint32_t>(std::stoul(n.serial, nullptr, 16));
    n.failingOpens = r.percent(15) ? 0 : static_cast<int>(r.between(1, 30));
    const std::string fwv = r.percent(60) ? "V 1.23" : "V 1.00";
    object unit;
    unit["port"] = num(port);
    unit["serial"] = value(n.serial);
    unit["fwv"] = value(fwv);
    units.emplace_back(unit);
    object f;
    f["target"] = value("Ov900UsbSerialEx_OpenComm");
    f["unit"] = num(1);
    f["action"] = value("fail");
    f["result"] = num(-1);
    f["times"] = num(n.failingOpens);
    const std::string note = "a second unit " + n.serial + " (" + fwv + "), busy: its port " +
                             (n.failingOpens == 0 ? std::string("never opens")
                                                  : "does not open for the first " + std::to_string(n.failingOpens) + " opens");
    add(faults, plan, f, note);
    plan.busyNeighbour = n;
}

void drawLateTwin(RandomSource& r, RunPlan& plan, const std::set<int>& usedPorts, picojson::array& units,
                  picojson::array& faults) {
    scopeFaultsToFirstUnit(faults);
    LateTwin twin;
    twin.index = static_cast<int>(units.size());
    // The same serial number, written as another unit may write it (case, leading zeros).
    std::string serial = units[0].get<object>().at("serial").get<std::string>();
    if (r.percent(50)) {
        for (char& c : serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (serial.size() < 8 && r.percent(30)) serial.insert(0, "0");
    twin.serial = serial;
    twin.busyAtSearch = r.percent(50);
    // Late, but before any search that can confirm the unit: the re-check after a restart request that
    // could not be written comes 7 s into the run at the earliest (the search after a restart 15 s). The
    // first search looks only at the ports there when it begins.
    twin.arrivesMs = twin.busyAtSearch ? 0 : static_cast<std::uint32_t>(r.between(1'000, 6'000));
    const std::string fwv = r.percent(70) ? "V 1.23" : "V 1.00";
    object unit;
    unit["port"] = num(freePort(r, usedPorts));
    unit["serial"] = value(serial);
    unit["fwv"] = value(fwv);
    if (twin.arrivesMs > 0) unit["arrivesMs"] = num(twin.arrivesMs);
    if (r.percent(30)) {
        // Neither unit's place is told: the twin is told apart by its port alone.
        units[0].get<object>()["usbPath"] = value("");
        unit["usbPath"] = value("");
    }
    units.emplace_back(unit);
    std::string note = "a second unit with the serial number " + serial + " (" + fwv + "), ";
    if (twin.busyAtSearch) {
        object f;
        f["target"] = value("Ov900UsbSerialEx_OpenComm");
        f["unit"] = num(twin.index);
        f["action"] = value("fail");
        f["result"] = num(-1);
        f["times"] = num(1);
        add(faults, plan, f, note + "busy while the unit is first looked for");
    } else {
        plan.notes.push_back(note + "plugged in " + std::to_string(twin.arrivesMs) + " ms into the run");
    }
    plan.lateTwin = twin;
}

}  // namespace qzn::soak
