#pragma once
// What a unit sends beyond one answer per request, drawn from a stream of its own so that every other
// draw of a run stays as it was: lines of its own before answers and at any time (among them two that
// happen to hold whole frames), copies of answers at any distance, the wait request's answer arriving
// late under another name, and for a plain run a second unit that is busy while the unit is looked for,
// or a second unit with the unit's own serial number that shows up late.
#include <picojson.h>

#include <set>
#include <tuple>

#include "tools/soak/random_source.h"
#include "tools/soak/run_plan.h"

namespace qzn::soak {

// A line a unit printed, whose bytes "T1 TX: rx fifo overrun at t=29 ms, b" form a whole type "1"
// frame with a matching checksum.
inline constexpr const char* kFifoOverrunLine = "UART1 TX: rx fifo overrun at t=29 ms, bytes dropped\r\n";
// Eight noise bytes that form a whole type "E" frame.
inline constexpr const char* kTypeEFrameHex = "54 45 02 00 00 00 58 3A";

// The image blocks and attempts that already carry a drawn fault: (boot loader, block, attempt).
using TakenAnswers = std::set<std::tuple<bool, int, int>>;

struct UnitOutputContext {
    const TakenAnswers& taken;
    bool waitFaultDrawn = false;  // the wait request's answer has a fault already
    bool bootPathDrawn = false;   // the unit asks for its boot loader after the firmware
    int firmwareBlocks = 0;
    int bootLoaderBlocks = 0;
};

// Into `unit` (its chatter) and `faults` (rules with a "note"), and the facts into plan.
void drawUnitOutput(RandomSource& r, const UnitOutputContext& context, RunPlan& plan, picojson::object& unit,
                    picojson::array& faults);

// Plain run only: a second unit whose port does not open for the first searches (it is busy), so that
// it is there when the unit is looked for again after its restart. Added to `units` and `faults`; every
// other fault is for the first unit alone (`unit` 0).
void drawBusyNeighbour(RandomSource& r, RunPlan& plan, const std::set<int>& usedPorts, picojson::array& units,
                       picojson::array& faults);

// Plain run only: a second unit with the serial number of units[0], busy while the unit is first looked
// for or plugged in later, and there when the unit is looked for after its restart. Every other fault is
// for the first unit alone.
void drawLateTwin(RandomSource& r, RunPlan& plan, const std::set<int>& usedPorts, picojson::array& units,
                  picojson::array& faults);

}  // namespace qzn::soak
