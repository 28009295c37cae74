#pragma once
// Reads of one opened link, fed into an answer stream: what the transfer waits on.
#include <cstdint>

#include "protocol/answer_stream.h"
#include "updater/step_port.h"

namespace qzn {

class AnswerReader {
public:
    // Each read asks for at most `capacity` bytes.
    AnswerReader(StepPort& link, std::int32_t capacity) : m_link(link), m_capacity(capacity) {}

    // One read. Returns the link's result: 0 nothing arrived, negative a failed read, otherwise the
    // number of bytes, which the stream has taken (they may hold no whole answer yet).
    std::int32_t readOnce();

    AnswerStream& stream() { return m_stream; }

private:
    StepPort& m_link;
    std::int32_t m_capacity;
    AnswerStream m_stream;
};

}  // namespace qzn
