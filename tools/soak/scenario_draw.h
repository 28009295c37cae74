#pragma once
// What the draws of a run and of each of its units share: the scenario's JSON values, its fault rules
// with their notes, and the faults on one answer or one library call.
#include <picojson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/soak/random_source.h"
#include "tools/soak/run_plan.h"

namespace qzn::soak {

inline picojson::value num(std::int64_t n) { return picojson::value(static_cast<double>(n)); }
inline picojson::value text(const std::string& s) { return picojson::value(s); }

// One fault rule of the scenario.
picojson::object fault(const std::string& target, const std::string& action);

// The draw of one run: its stream, the fault rules drawn so far, and the stream of what the units
// send beyond their answers (a stream of its own keeps every other draw as it was).
struct Draw {
    RandomSource& r;
    picojson::array faults;
    RandomSource& output;

    void add(picojson::object f, const std::string& note);

    // Some time within a class: short (answered in time), around the limit, or long.
    std::uint32_t absentTime();

    // A fault on one serial answer; `f` gets the action and its arguments, the result says what the
    // waiting step sees. emptyReadMs is the pause after an empty read of that step.
    AnswerFault answerFault(picojson::object& f, std::uint32_t& lateMs, std::uint32_t emptyReadMs, std::string& note);

    CallFault callFault(int firstNth, int lastNth, int endlessChance);
    picojson::object callRule(const std::string& target, const CallFault& c, std::int64_t result);
};

// What the draw of one unit among several needs to know of the others.
struct SeveralUnits {
    std::vector<std::int64_t> restartPorts;  // the ports a restart may name
};

// One unit: its values into `unit` and plan, its faults into d. several: the unit is one of several
// updated at once (run --all), and only faults that hit it alone are drawn.
void drawUnit(Draw& d, RunPlan& plan, picojson::object& unit, int port, const SeveralUnits* several, int firmwareBlocks,
              int bootLoaderBlocks);

}  // namespace qzn::soak
