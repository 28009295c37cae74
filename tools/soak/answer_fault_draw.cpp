// The faults on one serial answer or one library call, as every step of a drawn scenario may meet them.
#include <vector>

#include "tools/soak/scenario_draw.h"

namespace qzn::soak {
namespace {

using picojson::object;

// Within the wait, after the wait but within about a second, or much later; sometimes with empty reads
// before it, each costing the step's pause.
AnswerFault lateAnswer(RandomSource& r, object& f, std::uint32_t& lateMs, std::uint32_t emptyReadMs, std::string& note) {
    f["action"] = text("delay");
    std::uint32_t delay = 0;
    switch (r.weighted({20, 65, 15})) {
        case 0: delay = static_cast<std::uint32_t>(r.between(50, 400)); break;
        case 1: delay = static_cast<std::uint32_t>(r.between(450, 950)); break;
        default: delay = static_cast<std::uint32_t>(r.between(1100, 4000)); break;
    }
    const std::uint32_t emptyReads = r.percent(25) ? static_cast<std::uint32_t>(r.between(1, 3)) : 0;
    f["delayMs"] = num(delay);
    if (emptyReads > 0) f["emptyReads"] = num(emptyReads);
    // The step meets the delay and the pauses of the empty reads together: a delay of 900 with 2
    // empty reads at 100 ms each makes 1100. The fault itself keeps the two apart.
    lateMs = delay + emptyReads * emptyReadMs;
    note = "answer " + std::to_string(delay) + " ms late, " + std::to_string(emptyReads) + " empty reads";
    return AnswerFault::Late;
}

// Still a whole frame, or bytes that are none.
AnswerFault garbledAnswer(RandomSource& r, object& f, std::string& note) {
    static const char* const kFramed[] = {"noStatus", "fieldOverrun", "command", "frameType"};
    static const char* const kUnframed[] = {"truncate", "random", "noColon", "frameOverrun", "badChecksum", "frameUnderrun"};
    const bool framed = r.percent(40);
    // The bounds 3 and 5 are the last indexes of the two tables; an action added at the end of a
    // table is drawn only once its bound is raised.
    const std::string action = framed ? kFramed[r.between(0, 3)] : kUnframed[r.between(0, 5)];
    f["action"] = text(action);
    if (action == "truncate" && r.percent(50)) f["bytes"] = num(r.between(0, 12));
    if (action == "random") {
        f["seed"] = num(r.between(1, 1'000'000));
        if (r.percent(50)) f["bytes"] = num(r.between(1, 64));
    }
    if ((action == "frameOverrun" || action == "frameUnderrun") && r.percent(50)) f["bytes"] = num(r.between(1, 8));
    if (action == "command") f["text"] = text("XXXXX");
    if (action == "frameType") f["text"] = text(r.percent(50) ? "1" : "4");
    note = "answer garbled (" + action + ")";
    return framed ? AnswerFault::Garbled : AnswerFault::Unframed;
}

// Noise of any value first, or the answer in two pieces split at any byte.
AnswerFault answerInPieces(RandomSource& r, object& f, std::uint32_t& lateMs, std::string& note) {
    const bool stray = r.percent(50);
    f["action"] = text(stray ? "stray" : "split");
    // The 30 percent chance is drawn for noise only, as a split ends the condition early; a split
    // therefore takes a byte position and no seed, and uses fewer numbers of the stream.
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
    note = std::string(stray ? "noise before the answer, " : "answer in two pieces, ") + std::to_string(gap) + " ms apart";
    return AnswerFault::Pieces;
}

// A passing STATUS text, or a field that no step reads.
AnswerFault harmlessChange(RandomSource& r, object& f, std::string& note) {
    static const char* const kPassing[] = {"3-0", "0-0", "12-0"};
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

}  // namespace

picojson::object fault(const std::string& target, const std::string& action) {
    object f;
    f["target"] = text(target);
    f["action"] = text(action);
    return f;
}

// Appends only, and must go on doing so: drawUnitAmongSeveral() notes the number of faults before
// it draws a unit and then marks each one from that index on as the unit's own.
void Draw::add(object f, const std::string& note) {
    f["note"] = text(note);
    faults.emplace_back(std::move(f));
}

std::uint32_t Draw::absentTime() {
    switch (r.weighted({70, 20, 10})) {
        case 0: return static_cast<std::uint32_t>(r.between(0, 6000));
        case 1: return static_cast<std::uint32_t>(r.between(6000, 40000));
        default: return static_cast<std::uint32_t>(r.between(40000, 90000));
    }
}

// Writes the action and its details into f but no target, which the caller supplies. Only late
// answers and answers in pieces set lateMs; for the rest it keeps the value it came with, so it
// needs one beforehand. The note is handed back, not stored: add() puts it into the fault.
AnswerFault Draw::answerFault(object& f, std::uint32_t& lateMs, std::uint32_t emptyReadMs, std::string& note) {
    static const char* const kRefusals[] = {"1-5", "1-4", "2-1", "9-99", "abc", "1-", "-3"};
    // The weights add up to 102, so they are shares and not percentages. A draw of 50 passes 26
    // and 22, leaves 2, which is below 12, and so loses the answer. Index 6 has no case of its own
    // and ends in the default.
    switch (r.weighted({26, 22, 12, 8, 5, 10, 5, 10, 4})) {
        case 0: return lateAnswer(r, f, lateMs, emptyReadMs, note);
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
        case 5: return garbledAnswer(r, f, note);
        case 7: return answerInPieces(r, f, lateMs, note);
        case 8:
            f["action"] = text("writeErrorReceived");
            f["result"] = num(r.pick(std::vector<std::int64_t>{-1, -5}));
            note = "write reports failure after the unit took it";
            // Kept apart from WriteFailed: the sender sees a failure in both, but here the unit
            // already has the message.
            return AnswerFault::WrittenFailed;
        default: return harmlessChange(r, f, note);
    }
}

// Both bounds can be drawn, and lastNth must not be below firstNth: with 3 and 2, between() would
// get a span of 0 to divide by.
CallFault Draw::callFault(int firstNth, int lastNth, int endlessChance) {
    CallFault c;
    c.nth = static_cast<int>(r.between(firstNth, lastNth));
    // 0 stands for a fault without end, drawn with endlessChance percent; otherwise one or two
    // calls are hit.
    c.times = r.percent(endlessChance) ? 0 : static_cast<int>(r.between(1, 2));
    return c;
}

// Passes nth and times on unchanged, so that the rule in the scenario and the caller's CallFault
// describe the same calls.
object Draw::callRule(const std::string& target, const CallFault& c, std::int64_t result) {
    object f = fault(target, "fail");
    f["nth"] = num(c.nth);
    f["times"] = num(c.times);
    f["result"] = num(result);
    return f;
}

}  // namespace qzn::soak
