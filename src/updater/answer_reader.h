#pragma once
// The unit's answers as they come off one opened link. A serial port hands over whatever bytes have
// arrived, so one read may hold two queued answers, or only part of one. The reader keeps what arrived
// and cuts it into answers by the T-frame's declared length, so that every answer the unit sent is
// counted once: the transfer matches answers to its writes by counting them.
//
// Bytes that cannot be cut that way (they do not start a T-frame, or a declared length runs past
// what arrives) still make one answer: everything buffered once no byte has come for a short while.
// Two answers merged into one look like one lost answer, which the transfer survives safely; one
// answer split into two would make every later answer look younger than it is, so when in doubt the
// reader waits and merges, and the stalled rest of a frame that was already taken as an answer is
// dropped when it comes rather than counted again.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/clock.h"
#include "updater/step_link.h"
#include "updater/t_frame.h"

namespace qzn {

// The whole length of the T-frame at the start of `bytes` (header, payload and checksum, by its type
// and declared payload length); 0 while its header has not fully arrived; kNotATFrame when the bytes
// do not start a T-frame at all.
inline constexpr std::uint64_t kNotATFrame = UINT64_MAX;
std::uint64_t declaredFrameSize(const std::uint8_t* bytes, std::size_t n);

class AnswerReader {
public:
    // Each read asks for at most `capacity` bytes.
    AnswerReader(StepLink& link, Clock& clock, std::int32_t capacity);

    // One read. Returns the link's result: 0 nothing arrived, negative a failed read, otherwise the
    // number of bytes. When those bytes end in an unfinished answer it reads on, briefly, for the rest.
    std::int32_t readOnce();
    bool hasAnswer() const { return !m_answers.empty(); }
    Bytes takeAnswer();

private:
    void cutAnswers();
    void dropStalledTail();
    void finishPartialAnswer(std::size_t bytesSoFar);
    std::int32_t readInto();

    StepLink& m_link;
    Clock& m_clock;
    std::int32_t m_capacity;
    Bytes m_received;  // bytes of answers not yet complete
    // Bytes still missing from the last T-frame that was taken as an answer before it was complete.
    std::uint64_t m_missingTail = 0;
    std::deque<Bytes> m_answers;
};

}  // namespace qzn
