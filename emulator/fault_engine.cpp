/*
 * Decides which fault rules hit an event and turns a reply message into the bytes and timing the
 * reader will see. A caller first passes the event to fire, then hands the fired rules to the
 * result functions and to shapeAnswer. There the rules change the message, the message is encoded,
 * the bytes are spoilt, and the outcome is cut into pieces, in that order. The match counters are
 * the only state kept between events; everything after fire works on its arguments alone.
 */
#include "emulator/fault_engine.h"

#include <algorithm>
#include <cstdio>

namespace qzn::emu {

// m_matches takes its size from m_rules, not from the moved-from argument, which relies on m_rules
// being declared first.
FaultEngine::FaultEngine(std::vector<FaultRule> rules) : m_rules(std::move(rules)), m_matches(m_rules.size(), 0) {}

// The pointers returned lead into m_rules, so they must not outlive the engine. They come in rule
// order, which the functions below depend on when several rules fire.
std::vector<const FaultRule*> FaultEngine::fire(const FaultEvent& event) {
    std::vector<const FaultRule*> fired;
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const FaultRule& rule = m_rules[i];
        // The target must be equal; the other selectors narrow the rule only when they are set.
        if (rule.target != event.target) continue;
        if (rule.unit && *rule.unit != event.unit) continue;
        if (rule.port && *rule.port != event.port) continue;
        // A rule that names an image cannot match an event that carries none.
        if (rule.image && (!event.image || *rule.image != *event.image)) continue;
        if (rule.block && *rule.block != event.block) continue;
        if (rule.attempt && *rule.attempt != event.attempt) continue;
        // Counted only once the selectors have matched, and also for matches that do not fire,
        // since nth and times are measured on this counter.
        long long match = ++m_matches[i];
        if (match < rule.nth) continue;
        // With nth 3 and times 2, matches 3 and 4 fire and match 5 is past the end (5 >= 3 + 2). A
        // times of 0 sets no end. The sum is made in long long so that large values do not
        // overflow an int.
        if (rule.times != 0 && match >= static_cast<long long>(rule.nth) + rule.times) continue;
        fired.push_back(&rule);
    }
    return fired;
}

std::optional<std::int32_t> imposedResult(const std::vector<const FaultRule*>& fired, bool request) {
    // The first suitable rule decides. WriteError counts only when the caller says the call is a
    // request.
    for (const FaultRule* rule : fired) {
        if (rule->action == FaultAction::Fail || (request && rule->action == FaultAction::WriteError)) {
            return rule->result;
        }
    }
    return std::nullopt;
}

bool forcesFailingStatus(const std::vector<const FaultRule*>& fired) {
    for (const FaultRule* rule : fired) {
        if (rule->action != FaultAction::Status) continue;
        int first = 0;
        int second = 0;
        // Read the way the product reads a serial STATUS: two numbers around a hyphen.
        if (std::sscanf(rule->text.c_str(), "%d-%d", &first, &second) < 2 || second != 0) return true;
    }
    return false;
}

std::optional<std::int32_t> resultAfterReceipt(const std::vector<const FaultRule*>& fired) {
    for (const FaultRule* rule : fired) {
        if (rule->action == FaultAction::WriteErrorReceived) return rule->result;
    }
    return std::nullopt;
}

namespace {

// `count` pseudo-random bytes from `seed`.
Bytes pseudoRandomBytes(std::uint32_t seed, std::size_t count) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. The top byte of the
    // state is used because the low bits of such a generator repeat after short periods.
    std::uint32_t state = seed * 2654435761u + 1;
    Bytes bytes(count, 0);
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::size_t countOr(int bytes, std::size_t otherwise) {
    // A negative count means none was given; 0 is a real count and is kept.
    return bytes >= 0 ? static_cast<std::size_t>(bytes) : otherwise;
}

// What the fired rules do to an answer beyond its fields and timing.
struct AnswerShape {
    bool silent = false;  // no answer at all
    EncodeOptions options;
    bool badChecksum = false;
    const FaultRule* truncate = nullptr;
    const FaultRule* random = nullptr;
    const FaultRule* stray = nullptr;
    const FaultRule* split = nullptr;
    const FaultRule* duplicate = nullptr;
};

// Applies the fired rules' changes to the message's fields and the answer's timing, and gathers the rest.
AnswerShape applyRules(const std::vector<const FaultRule*>& fired, char frameType, Message& message, PendingAnswer& answer) {
    AnswerShape shape;
    shape.options.frameType = frameType;
    // Rules act in the order they fired: delays and empty reads add up, whereas for the same
    // field, option or pointer the last rule wins. A DropField after a SetField therefore removes
    // what was just set.
    for (const FaultRule* rule : fired) {
        switch (rule->action) {
            case FaultAction::NoAnswer:
                shape.silent = true;
                // Silence ends the work at once; later rules no longer matter.
                return shape;
            case FaultAction::Delay:
                answer.dueMs += rule->delayMs;
                answer.emptyReads += rule->emptyReads;
                break;
            case FaultAction::ReadError: answer.readError = rule->result; break;
            case FaultAction::Status: message.set("STATUS", rule->text); break;
            case FaultAction::NoStatus: message.drop("STATUS"); break;
            case FaultAction::SetField: message.set(rule->key, rule->text); break;
            case FaultAction::DropField: message.drop(rule->key); break;
            case FaultAction::Command: message.command = rule->text; break;
            // An empty text gives the character 0 here, which encodeFrame refuses, so the answer
            // falls back to type 2.
            case FaultAction::FrameType: shape.options.frameType = rule->text[0]; break;
            case FaultAction::FieldOverrun:
                shape.options.lastFieldOverrun = static_cast<std::uint16_t>(rule->bytes > 0 ? rule->bytes : 100);
                break;
            case FaultAction::FrameOverrun:
                shape.options.payloadOverrun = static_cast<std::uint32_t>(rule->bytes > 0 ? rule->bytes : 100);
                break;
            case FaultAction::FrameUnderrun:
                shape.options.payloadUnderrun = static_cast<std::uint32_t>(rule->bytes > 0 ? rule->bytes : 4);
                break;
            case FaultAction::NoColon: shape.options.omitColon = true; break;
            case FaultAction::Truncate: shape.truncate = rule; break;
            case FaultAction::BadChecksum: shape.badChecksum = true; break;
            case FaultAction::Random: shape.random = rule; break;
            case FaultAction::Stray: shape.stray = rule; break;
            case FaultAction::Split: shape.split = rule; break;
            case FaultAction::Duplicate: shape.duplicate = rule; break;
            // These concern the result of the call, not the answer; imposedResult and
            // resultAfterReceipt deal with them.
            case FaultAction::Fail:
            case FaultAction::WriteError:
            case FaultAction::WriteErrorReceived:
                break;
        }
    }
    return shape;
}

// The frame of the message; one that does not fit the frame type asked for goes as type 2, noted in problem.
Bytes encodeAnswer(const Message& message, EncodeOptions options, std::string& problem) {
    // Refused when the type is unknown or a length does not fit: a payload of 300 bytes cannot go
    // as type 1, whose length is one byte. If type 2 is refused as well, the bytes stay empty and
    // inPieces drops the piece unless it carries a read error.
    std::optional<Bytes> frame = encodeFrame(message, options);
    if (!frame) {
        problem = std::string("answer ") + message.command + " does not fit a frame of type " + options.frameType +
                  "; sent as type 2";
        options.frameType = '2';
        frame = encodeFrame(message, options);
    }
    return frame.value_or(Bytes{});
}

// A spoilt checksum, bytes that are no answer at all, or the answer cut short.
void spoilBytes(Bytes& bytes, const AnswerShape& shape) {
    if (shape.badChecksum && !bytes.empty()) {
        if (auto at = checksumOffset(bytes)) {
            // Adding one changes the lowest checksum byte whatever it was; 255 wraps to 0.
            ++bytes[*at];
        } else {
            bytes.back() ^= 0xFF;  // type "E" has no checksum: spoil the payload instead
        }
    }
    if (shape.random) {
        // Replaces the whole frame, including a checksum spoilt above. A count of 0 means 16 here,
        // unlike in Truncate, where 0 leaves nothing.
        bytes = pseudoRandomBytes(shape.random->seed, countOr(shape.random->bytes > 0 ? shape.random->bytes : -1, 16));
    }
    // Last, so that it also cuts random bytes. Without a count half remains: 21 bytes become 10.
    // The outer limit keeps resize from padding a short answer with zeros.
    if (shape.truncate) bytes.resize(std::min(countOr(shape.truncate->bytes, bytes.size() / 2), bytes.size()));
}

// The answer as it leaves: noise before it, in two pieces, a second copy after it.
std::vector<PendingAnswer> inPieces(PendingAnswer answer, const AnswerShape& shape) {
    // Taken before the split below removes the front of answer.bytes, because the second copy must
    // be whole.
    const Bytes sent = answer.bytes;
    std::vector<PendingAnswer> pieces;
    if (shape.stray) {
        PendingAnswer noise = answer;
        // The read error belongs to the answer alone; the noise arrives as ordinary bytes.
        noise.readError.reset();
        noise.kind = PieceKind::Noise;
        noise.bytes = shape.stray->text.empty() ? pseudoRandomBytes(shape.stray->seed, countOr(shape.stray->bytes, 16))
                                                : Bytes(shape.stray->text.begin(), shape.stray->text.end());
        // The noise has inherited the empty reads, so the answer must not make the reader wait
        // through them again.
        answer.emptyReads = 0;
        answer.dueMs += shape.stray->delayMs;
        pieces.push_back(std::move(noise));
    }
    if (shape.split && !answer.readError) {
        // For 20 bytes and a count of 8 the pieces hold 8 and 12. A count of 0 or of 20 and more
        // leaves one piece empty, and the clean-up at the end removes it.
        const std::size_t at = std::min(countOr(shape.split->bytes, answer.bytes.size() / 2), answer.bytes.size());
        PendingAnswer first = answer;
        first.bytes.resize(at);
        first.continued = at < answer.bytes.size();
        answer.bytes.erase(answer.bytes.begin(), answer.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        answer.emptyReads = 0;
        answer.dueMs += shape.split->delayMs;
        pieces.push_back(std::move(first));
    }
    pieces.push_back(answer);
    if (shape.duplicate && !answer.readError) {
        PendingAnswer copy = answer;
        copy.bytes = sent;
        copy.emptyReads = 0;
        copy.kind = PieceKind::Copy;
        // Counted from the answer's own due time, which already includes the stray and split
        // delays, so the copy does not come before the last piece.
        copy.dueMs += shape.duplicate->delayMs;
        pieces.push_back(std::move(copy));
    }
    // Pieces without bytes would read as nothing at all; a read error is kept, it stands for the answer.
    std::erase_if(pieces, [](const PendingAnswer& p) { return p.bytes.empty() && !p.readError; });
    return pieces;
}

}  // namespace

// Message fields are changed before encoding so that the checksum covers them; bytes are spoilt
// after it so that the damage stays visible. A silent answer is an empty list.
std::vector<PendingAnswer> shapeAnswer(Message message, char frameType, const std::vector<const FaultRule*>& fired,
                                       std::uint64_t dueMs, std::string& problem) {
    PendingAnswer answer;
    answer.dueMs = dueMs;
    const AnswerShape shape = applyRules(fired, frameType, message, answer);
    if (shape.silent) return {};
    answer.bytes = encodeAnswer(message, shape.options, problem);
    spoilBytes(answer.bytes, shape);
    return inPieces(std::move(answer), shape);
}

std::optional<PendingAnswer> joinPieces(std::vector<PendingAnswer> pieces) {
    if (pieces.empty()) return std::nullopt;
    PendingAnswer joined = std::move(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        joined.bytes.insert(joined.bytes.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());
        // Pieces due at 100 and 150 give an answer due at 150. The empty reads stay those of the
        // first piece, as inPieces sets them to 0 in the later ones.
        joined.dueMs = std::max(joined.dueMs, pieces[i].dueMs);
        if (pieces[i].readError) joined.readError = pieces[i].readError;
    }
    return joined;
}

}  // namespace qzn::emu
