/*
 * Sends a request over an open link and takes its answer in one of two ways: a single read after a
 * fixed delay, or repeated reads until a whole frame arrives or the time runs out. The first way
 * judges the buffer of its one read, while the second gathers bytes in m_answers from read to
 * read. An answer taken either way goes through the status check, which decides between Answered
 * and Refused.
 */
#include "updater/unit_exchange.h"

#include <algorithm>
#include <string>
#include <vector>

#include "log/log_channel.h"
#include "protocol/answer_fields.h"
#include "updater/update_context.h"

namespace qzn {

UnitExchange::UnitExchange(UpdateContext& ctx)
    : UnitExchange(ctx.link, ctx.status.linkHandle, ctx.clock, ctx.trace) {}

std::int32_t UnitExchange::write(const Bytes& frame) {
    return m_link.writeComm(m_handle, frame.data(), static_cast<std::int32_t>(frame.size()));
}

std::int32_t UnitExchange::readOnce(std::int32_t capacity) {
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(capacity), 0);
    const std::int32_t n = m_link.readComm(m_handle, chunk.data(), capacity);
    // A link that claims more bytes than it was given room for still gets only the room looked at.
    if (n > 0) m_answers.append(chunk.data(), static_cast<std::size_t>(std::min(n, capacity)));
    // The link's own count goes back unclamped, so a caller can tell an error, an empty read and
    // data apart, but must not take it as the number of bytes kept.
    return n;
}

void UnitExchange::waitReadable(std::uint32_t maxMs) { m_link.waitReadable(m_handle, maxMs, m_clock); }

ExchangeResult UnitExchange::exchange(UpdateRequest request, const AnswerTaking& taking) {
    const UpdateRequestRow& row = updateRequest(request);
    const Bytes frame = row.build();
    const std::int32_t rc = write(frame);
    // Traced before the result is looked at, so the bytes of a failed write are in the trace too.
    writeHexLogTo(m_trace, frame.data(), frame.size());
    if (rc < 0) {
        writeLogFTo(m_trace, taking.sendErrorLine, rc);
        return {ExchangeResult::Outcome::NotWritten, rc, {}};
    }
    return taking.way == AnswerTaking::Way::OneRead ? takeOneRead(row, taking) : takeFirstWhole(row, taking);
}

ExchangeResult UnitExchange::takeOneRead(const UpdateRequestRow& row, const AnswerTaking& taking) {
    writeLogFTo(m_trace, "OvQZN900_SendComm Success");
    m_clock.sleepMs(taking.ms);
    const std::int32_t capacity = row.answerBufferSize;
    Bytes buffer(static_cast<std::size_t>(capacity), 0);
    // This read bypasses m_answers. Its raw count is traced and then clamped: with a capacity of
    // 64, -1 becomes 0 and 70 becomes 64.
    const std::int32_t read = m_link.readComm(m_handle, buffer.data(), capacity);
    writeLogFTo(m_trace, "Recv Success(nRead=%d)", read);
    // A failed read is an empty answer; nothing beyond the buffer is ever looked at. Of what the read
    // holds, the answer is the frame of this request in it.
    const std::int32_t received = std::clamp(read, 0, capacity);
    // The resize and the status check below rely on the frame being at the start of the buffer, n
    // bytes long.
    const std::int32_t n = isolateAnswer(buffer.data(), received, row.name);
    if (n != received) writeLogFTo(m_trace, "Recv Answer(n=%d of %d)", n, received);
    buffer.resize(static_cast<std::size_t>(n));
    const std::int32_t s = checkAnswerStatus(buffer.data(), n);
    if (s != 0) {
        writeLogFTo(m_trace, taking.checkErrorLine, s);
        return {ExchangeResult::Outcome::Refused, s, std::move(buffer)};
    }
    return {ExchangeResult::Outcome::Answered, 0, std::move(buffer)};
}

ExchangeResult UnitExchange::takeFirstWhole(const UpdateRequestRow& row, const AnswerTaking& taking) {
    constexpr auto kCapacity = static_cast<std::int32_t>(kMaxAnswerFrameSize);
    // What an earlier exchange left unread is not this request's answer.
    m_answers = AnswerStream();
    // One deadline covers the whole exchange, so leftover answers do not extend it. The loop reads
    // before it tests the time, so even a limit of 0 ms gets one read.
    const std::uint64_t end = m_clock.tickMs() + taking.ms;
    for (;;) {
        // The count is not needed: a failed read adds nothing to m_answers and is tried again
        // until the deadline, like an empty one.
        readOnce(kCapacity);
        while (m_answers.hasAnswer()) {
            Bytes answer = m_answers.takeAnswer();
            const std::string answered(answerName(answer));
            // A late answer to an earlier request is dropped, and the next whole frame already
            // gathered is looked at before the link is read again.
            if (namesAnotherRequest(answered, row.request)) {
                writeLogFTo(m_trace, "Leftover(%s)", answered.c_str());
                continue;
            }
            const std::int32_t s = checkAnswerStatus(answer.data(), static_cast<std::int32_t>(answer.size()));
            if (s != 0) {
                writeLogFTo(m_trace, taking.checkErrorLine, s);
                return {ExchangeResult::Outcome::Refused, s, std::move(answer)};
            }
            return {ExchangeResult::Outcome::Answered, 0, std::move(answer)};
        }
        const std::uint64_t now = m_clock.tickMs();
        if (now >= end) {
            writeLogFTo(m_trace, "%.*s No Answer", static_cast<int>(row.name.size()), row.name.data());
            return {ExchangeResult::Outcome::NoAnswer, 0, {}};
        }
        // Here now is below end, so the unsigned difference cannot wrap: end 1500 and now 1200
        // give a wait of at most 300 ms.
        waitReadable(static_cast<std::uint32_t>(end - now));
    }
}

}  // namespace qzn
