// Drawing one soak run from its seed: a scenario from the emulator's whole fault vocabulary, and the
// facts about it that decide which ends the update may come to.
#include <picojson.h>

#include <algorithm>
#include <set>
#include <string>

#include "tools/soak/package_change.h"
#include "tools/soak/random_source.h"
#include "tools/soak/run_plan.h"
#include "tools/soak/scenario_draw.h"
#include "tools/soak/unit_output_draw.h"

namespace qzn::soak {
namespace {

using picojson::object;
using picojson::value;

// The salt of the stream that draws what units send beyond their answers: a stream of its own keeps
// every other draw as it was before.
constexpr std::uint64_t kUnitOutputSalt = 0xC4A77E5u;

// A run's share of several units, and the salt of the stream that decides it: the stream of its own
// keeps every one-unit draw as it was before runs of several units were drawn.
constexpr int kUnitsRunShare = 25;
constexpr std::uint64_t kUnitsRunSalt = 0x5EE7A11u;
// Second units with the unit's serial number: a stream of their own, so that every other draw stays.
constexpr int kLateTwinShare = 6;
constexpr std::uint64_t kLateTwinSalt = 0x7A1E7E1Du;

// Ports from 1 to 256, each drawn once.
class PortDraw {
public:
    explicit PortDraw(RandomSource& r) : m_r(r) {}
    int next() {
        int port = 0;
        do port = static_cast<int>(m_r.between(1, 256));
        while (m_used.count(port) != 0);
        m_used.insert(port);
        return port;
    }
    const std::set<int>& used() const { return m_used; }

private:
    RandomSource& m_r;
    std::set<int> m_used;
};

// What a run does besides its bus: the power check switch, the answers to questions, --fast, and the
// FTP password that its units hold.
void drawRunSettings(RandomSource& r, RunPlan& plan, std::uint64_t seed, bool packagePowerCheck) {
    plan.seed = seed;
    plan.powerCheck = packagePowerCheck && !r.percent(15);
    plan.answersYes = r.percent(50);
    plan.fast = r.percent(50);
    plan.ftpPassword = "Pw" + r.hexText(6) + "q" + r.hexText(6);
}

// The scenario as qzn900-update run --emulate reads it. kind: how the run is started, after its seed.
std::string scenarioJson(const RunPlan& plan, const std::string& kind, const picojson::array& units,
                         const picojson::array& ghosts, const picojson::array& faults) {
    object root;
    root["description"] = text("soak run " + std::to_string(plan.seed) + kind + (plan.powerCheck ? "" : ", power check off") +
                               (plan.answersYes ? ", answers Yes" : ", answers No") + (plan.fast ? ", --fast" : ""));
    root["units"] = value(units);
    if (!ghosts.empty()) root["ghostPorts"] = value(ghosts);
    if (!faults.empty()) root["faults"] = value(faults);
    return value(root).serialize(true);
}

// Each unit must be told from the others by its serial number (leading zeros aside): a serial number
// already taken gets a digit of its own in front.
std::string distinctSerial(std::string serial, int unitIndex, std::set<std::string>& keys) {
    auto key = [](std::string s) {
        s.erase(0, std::min(s.find_first_not_of('0'), s.size()));
        return s;
    };
    while (keys.count(key(serial)) != 0) serial = (std::string(1, "123456789"[unitIndex]) + serial).substr(0, 8);
    keys.insert(key(serial));
    return serial;
}

// Unit i of a run of several: drawn as a unit alone is, its faults marked as its own, its serial number
// made distinct, its plan and notes added to the run's.
void drawUnitAmongSeveral(Draw& d, RunPlan& plan, int i, int port, const SeveralUnits& several, std::set<std::string>& keys,
                          picojson::array& units, int firmwareBlocks, int bootLoaderBlocks) {
    RunPlan unitPlan;
    unitPlan.seed = plan.seed;
    unitPlan.powerCheck = plan.powerCheck;
    unitPlan.answersYes = plan.answersYes;
    unitPlan.fast = plan.fast;
    unitPlan.ftpPassword = plan.ftpPassword;
    object unit;
    const std::size_t firstFault = d.faults.size();
    drawUnit(d, unitPlan, unit, port, &several, firmwareBlocks, bootLoaderBlocks);
    for (std::size_t f = firstFault; f < d.faults.size(); ++f) d.faults[f].get<object>()["unit"] = num(i);
    const std::string serial = distinctSerial(unit["serial"].get<std::string>(), i, keys);
    unit["serial"] = text(serial);
    unitPlan.serialValue = static_cast<std::uint32_t>(std::stoul(serial, nullptr, 16));
    for (const std::string& note : unitPlan.notes) plan.notes.push_back("unit " + serial + ": " + note);
    plan.serials.push_back(serial);
    plan.units.push_back(std::move(unitPlan));
    units.emplace_back(unit);
}

// run --all: 1 to 4 units, each drawn as a unit alone is, with the faults that hit it alone, and
// restarts that may bring it back where another unit was.
RunPlan drawUnitsRun(std::uint64_t seed, bool packagePowerCheck, int firmwareBlocks, int bootLoaderBlocks) {
    RandomSource r(seed);
    RunPlan plan;
    plan.bus = Bus::Units;
    RandomSource output(seed ^ kUnitOutputSalt);
    Draw d{r, {}, output};
    drawRunSettings(r, plan, seed, packagePowerCheck);

    PortDraw ports(r);
    const int count = static_cast<int>(r.between(1, 4));
    std::vector<int> unitPorts;
    SeveralUnits several;
    for (int i = 0; i < count; ++i) {
        unitPorts.push_back(ports.next());
        several.restartPorts.push_back(unitPorts.back());
    }
    for (int i = 0; i < 2; ++i) several.restartPorts.push_back(ports.next());
    picojson::array ghosts;
    if (r.percent(15)) ghosts.emplace_back(num(ports.next()));
    plan.notes.push_back("run --all with " + std::to_string(count) + " unit(s)" + (ghosts.empty() ? "" : " and a ghost port"));

    picojson::array units;
    std::set<std::string> keys;
    for (int i = 0; i < count; ++i) {
        drawUnitAmongSeveral(d, plan, i, unitPorts[static_cast<std::size_t>(i)], several, keys, units, firmwareBlocks,
                             bootLoaderBlocks);
    }
    plan.scenarioJson = scenarioJson(plan, ", run --all", units, ghosts, d.faults);
    return plan;
}

// Plain run: the bus holds one unit, none, or 2 to 3 (which the update refuses), and sometimes ports
// where nothing answers.
void drawPlainBus(RandomSource& r, RunPlan& plan, PortDraw& ports, picojson::array& units, picojson::array& ghosts) {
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
                unit["port"] = num(ports.next());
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
        for (int i = 0; i < count; ++i) ghosts.emplace_back(num(ports.next()));
        plan.notes.push_back("ghost ports beside the units");
    }
}

// The bus and the faults of run `seed`.
RunPlan drawBusAndFaults(std::uint64_t seed, bool packagePowerCheck, int firmwareBlocks, int bootLoaderBlocks) {
    if (RandomSource(seed ^ kUnitsRunSalt).percent(kUnitsRunShare)) {
        return drawUnitsRun(seed, packagePowerCheck, firmwareBlocks, bootLoaderBlocks);
    }
    RandomSource r(seed);
    RunPlan plan;
    RandomSource output(seed ^ kUnitOutputSalt);
    Draw d{r, {}, output};
    drawRunSettings(r, plan, seed, packagePowerCheck);

    picojson::array units;
    picojson::array ghosts;
    PortDraw ports(r);
    drawPlainBus(r, plan, ports, units, ghosts);
    if (plan.bus == Bus::OneUnit) {
        object unit;
        drawUnit(d, plan, unit, ports.next(), nullptr, firmwareBlocks, bootLoaderBlocks);
        units.emplace_back(unit);
        if (output.percent(8)) drawBusyNeighbour(output, plan, ports.used(), units, d.faults);
        RandomSource twin(seed ^ kLateTwinSalt);
        if (twin.percent(kLateTwinShare)) {
            std::set<int> used = ports.used();
            for (const picojson::value& unit : units) used.insert(static_cast<int>(unit.get("port").get<double>()));
            drawLateTwin(twin, plan, used, units, d.faults);
        }
    }
    plan.scenarioJson = scenarioJson(plan, "", units, ghosts, d.faults);
    return plan;
}

}  // namespace

RunPlan drawRun(std::uint64_t seed, bool packagePowerCheck, int firmwareBlocks, int bootLoaderBlocks) {
    RunPlan plan = drawBusAndFaults(seed, packagePowerCheck, firmwareBlocks, bootLoaderBlocks);
    plan.packageChange = drawPackageChange(seed);
    if (plan.packageChange) plan.notes.push_back(describe(*plan.packageChange));
    return plan;
}

}  // namespace qzn::soak
