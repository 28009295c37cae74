#pragma once
// One exchange with the unit over a link that is already open: write a request of the update link,
// read, and pick out its answer. Opening, flushing and closing stay with whoever holds the link
// (step_port.h, or a search that opens a port with a handle of its own).
//
// How the answer is taken depends on who asks:
//   - OneRead: the update's steps read once, a pause after the write, into the buffer the request's row
//     gives, and take the unit's answer among the bytes of that one read (isolateAnswer), as the unit's
//     own tools do; their trace lines are those tools' own.
//   - FirstWhole: a search asking who is on a port takes the first whole answer to its request as soon as
//     it has arrived, within a window, passing over leftovers of earlier exchanges.
// The transfer writes and reads through the same object, and keeps its ledger of owed answers on top of
// its answer stream (firmware_transfer.cpp).
#include <cstdint>

#include "platform/clock.h"
#include "link/usb_serial_link.h"
#include "protocol/answer_stream.h"
#include "protocol/update_requests.h"

namespace qzn {

class LogSink;
struct UpdateContext;

struct AnswerTaking {
    enum class Way { OneRead, FirstWhole };
    Way way = Way::OneRead;
    // OneRead: the pause between the write and the read. FirstWhole: how long an answer is waited for.
    std::uint32_t ms = 0;
    // The trace lines of a failed write and of an answer whose STATUS fails, with the link's result or
    // the STATUS verdict; they differ from step to step as in the unit's own tools.
    const char* sendErrorLine = "Send Error. (rtn=%d)";
    const char* checkErrorLine = "Receive Check Error(rtn=%d)";
};

struct ExchangeResult {
    enum class Outcome {
        NotWritten,  // the write reported failure; code: its result
        NoAnswer,    // FirstWhole: no whole answer within the window
        Refused,     // the answer's STATUS failed; code: checkAnswerStatus's verdict
        Answered,    // answer: the unit's answer, its STATUS accepted
    };
    Outcome outcome = Outcome::NoAnswer;
    std::int32_t code = 0;
    Bytes answer;
};

class UnitExchange {
public:
    // trace: where the lines go (null: the process's log channel).
    UnitExchange(UsbSerialLink& link, LinkHandle handle, Clock& clock, LogSink* trace)
        : m_link(link), m_handle(handle), m_clock(clock), m_trace(trace) {}
    // Over the link a step holds: the context's link, clock and trace, and the record's link handle.
    explicit UnitExchange(UpdateContext& ctx);

    // Writes the request, traces its frame in hexadecimal, and takes its answer as `taking` says.
    ExchangeResult exchange(UpdateRequest request, const AnswerTaking& taking);

    // The parts the transfer builds on. A write of a frame, untraced; the link's result.
    std::int32_t write(const Bytes& frame);
    // One read of at most capacity bytes into the answer stream. Returns the link's result: 0 nothing
    // arrived, negative a failed read, otherwise the number of bytes, which the stream has taken (they
    // may hold no whole answer yet).
    std::int32_t readOnce(std::int32_t capacity);
    // Until bytes may have arrived, at most maxMs.
    void waitReadable(std::uint32_t maxMs);
    AnswerStream& answers() { return m_answers; }

private:
    ExchangeResult takeOneRead(const UpdateRequestRow& row, const AnswerTaking& taking);
    ExchangeResult takeFirstWhole(const UpdateRequestRow& row, const AnswerTaking& taking);

    UsbSerialLink& m_link;
    LinkHandle m_handle;
    Clock& m_clock;
    LogSink* m_trace;
    AnswerStream m_answers;
};

}  // namespace qzn
