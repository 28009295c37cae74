#pragma once
// Picks the fault rules that hit an event and shapes an answer by them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/frame_codec.h"
#include "emulator/scenario.h"

namespace qzn::emu {

// One call or one request, with what the selectors of a rule can look at.
struct FaultEvent {
    FaultEvent(std::string target_, int unit_ = -1, int port_ = 0)
        : target(std::move(target_)), unit(unit_), port(port_) {}
    std::string target;
    int unit = -1;                     // -1: no unit involved
    int port = 0;                      // 0: no port involved
    std::optional<std::string> image;  // EFIRM only
    int block = -1;                    // EFIRM only
    int attempt = 0;                   // EFIRM only
};

class FaultEngine {
public:
    explicit FaultEngine(std::vector<FaultRule> rules);
    // Counts the event against every matching rule and returns the rules that fire on it.
    std::vector<const FaultRule*> fire(const FaultEvent& event);

private:
    std::vector<FaultRule> m_rules;
    std::vector<long long> m_matches;
};

// A result that a fired "fail" (or "writeError" on a request) imposes on the call.
std::optional<std::int32_t> imposedResult(const std::vector<const FaultRule*>& fired, bool request);

// A STATUS text whose second number is not 0, as a fired "status" rule would send it: the unit then
// refuses the request (an image block is not stored).
bool forcesFailingStatus(const std::vector<const FaultRule*>& fired);

// The result a fired "writeErrorReceived" gives the write of a request the unit did take.
std::optional<std::int32_t> resultAfterReceipt(const std::vector<const FaultRule*>& fired);

// What a piece of the unit's output is.
enum class PieceKind : std::uint8_t {
    Answer,  // an answer, or a piece of one
    Noise,   // noise before an answer
    Copy,    // the second copy of an answer
    Line,    // a line the unit printed of its own accord
};

// Bytes on their way to the reader: an answer, or a piece of one, or noise before it.
struct PendingAnswer {
    Bytes bytes;
    std::uint64_t dueMs = 0;
    std::uint32_t emptyReads = 0;
    std::optional<std::int32_t> readError;
    PieceKind kind = PieceKind::Answer;
    bool continued = false;  // the next piece carries the rest of this frame
};

// What the unit sends after the fired rules have had their way, in the order it leaves: usually one
// answer; noise before it, an answer in two pieces or a second copy where a rule asks for them; nothing
// when it stays silent. `problem` receives a note when the answer could not be written in the frame type
// asked for.
std::vector<PendingAnswer> shapeAnswer(Message message, char frameType, const std::vector<const FaultRule*>& fired,
                                       std::uint64_t dueMs, std::string& problem);

// The pieces joined into one answer, due with the last piece (the command channel hands out whole answers).
std::optional<PendingAnswer> joinPieces(std::vector<PendingAnswer> pieces);

}  // namespace qzn::emu
