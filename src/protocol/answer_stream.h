#pragma once
// The bytes that come off one opened link, cut into the unit's answers.
//
// A serial port hands over whatever has arrived: one read may hold two queued answers, part of one,
// a unit's own chatter or line noise. The transfer matches answers to its writes by counting them, so
// an answer must never be counted twice and nothing that is not an answer may be counted at all: a
// phantom answer would make every later answer be taken for the write after its own. Merging or losing
// an answer only makes later answers look older, which costs attempts but never accepts a block the unit
// did not store. So the stream is strict about what it calls an answer and waits rather than guesses:
//
//   - An answer is a whole T-frame in the layout of this link's requests: "T", type "2", a declared
//     payload length that an answer of this link can have, a payload that begins with a command name and
//     ":", and a 16-bit checksum that matches. It may arrive split at any byte, its header included.
//     Frames of the other types ("1", "4", "E") are noise here: the unit's own text lines can form them.
//   - Bytes that cannot begin such a frame are noise: they are skipped up to the next "T" that can.
//   - A frame that never completes is never an answer by time. It is dropped as noise once its bytes
//     fail the checks, or once a whole frame has arrived behind its start (the unit answers in order,
//     so a later whole answer means the earlier one will not be finished).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "protocol/t_frame.h"

namespace qzn {

// The longest answer this link carries: the unit-information answer, read into 512 bytes.
inline constexpr std::size_t kMaxAnswerFrameSize = 512;
// A command name is short printable ASCII; the unit's own are five letters.
inline constexpr std::size_t kMaxAnswerNameSize = 16;

enum class FrameVerdict {
    Incomplete,  // could still become a whole answer; more bytes are needed to tell
    NotAFrame,   // the first byte does not begin an answer
    Frame,       // a whole answer begins here
};

struct FrameCheck {
    FrameVerdict verdict = FrameVerdict::Incomplete;
    std::size_t size = 0;  // Frame: its length in bytes
};

// Whether the n bytes at `bytes` begin an answer of this link.
FrameCheck checkAnswerFrame(const std::uint8_t* bytes, std::size_t n);

// The command name of a whole answer frame (the payload up to its ":").
std::string_view answerName(const Bytes& frame);

// The steps that read their answer once (wait request, power check, unit information) take the unit's
// answer among the bytes of that one read: the first whole frame that names their request, else the first
// whole frame, moved to the start of the buffer; the bytes stay as they came when they hold no whole
// frame. Noise, the rest of an earlier answer or a leftover in the same read is then not read as the answer.
// Returns the answer's length; the buffer's bytes behind it, up to n, are zeroed.
std::int32_t isolateAnswer(std::uint8_t* bytes, std::int32_t n, std::string_view request);

class AnswerStream {
public:
    // Takes the bytes of one read and cuts out every answer that is now whole.
    void append(const std::uint8_t* bytes, std::size_t n);

    bool hasAnswer() const { return !m_answers.empty(); }
    Bytes takeAnswer();

    // Noise skipped since the last call, in order, for the trace.
    Bytes takeSkipped();

    // Bytes held for an answer that has begun but is not whole yet.
    std::size_t heldBytes() const { return m_held.size(); }

private:
    void cut();
    void skip(std::size_t count);

    Bytes m_held;
    Bytes m_skipped;
    std::deque<Bytes> m_answers;
};

}  // namespace qzn
