#include "updater/answer_reader.h"

#include <algorithm>
#include <vector>

namespace qzn {

namespace {

// An answer that has begun is given this long without a new byte before what came is taken as all of it.
constexpr std::uint64_t kRestOfAnswerMs = 200;
constexpr std::uint32_t kRestPollMs = 20;
// A link that never stops delivering still ends one read's worth of work.
constexpr std::size_t kMaxBytesPerRead = 65536;

std::uint64_t littleEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::uint64_t declaredFrameSize(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return 0;
    if (bytes[0] != 'T') return kNotATFrame;
    if (n < 2) return 0;
    int lengthBytes = 0;
    int checksumBytes = 0;
    switch (bytes[1]) {
        case '1': lengthBytes = 1; checksumBytes = 1; break;
        case '2': lengthBytes = 2; checksumBytes = 2; break;
        case '4': lengthBytes = 4; checksumBytes = 4; break;
        case 'E': lengthBytes = 4; checksumBytes = 0; break;
        default: return kNotATFrame;
    }
    const std::size_t header = 2 + static_cast<std::size_t>(lengthBytes);
    if (n < header) return 0;
    return header + littleEndian(bytes + 2, lengthBytes) + static_cast<std::uint64_t>(checksumBytes);
}

AnswerReader::AnswerReader(StepLink& link, Clock& clock, std::int32_t capacity)
    : m_link(link), m_clock(clock), m_capacity(capacity) {}

std::int32_t AnswerReader::readInto() {
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(m_capacity), 0);
    const std::int32_t n = m_link.read(chunk.data(), m_capacity);
    // A link that claims more bytes than it was given room for still gets only the room looked at.
    if (n > 0) m_received.insert(m_received.end(), chunk.begin(), chunk.begin() + std::min(n, m_capacity));
    return n;
}

std::int32_t AnswerReader::readOnce() {
    const std::int32_t n = readInto();
    if (n <= 0) return n;
    cutAnswers();
    if (!m_received.empty()) finishPartialAnswer(static_cast<std::size_t>(n));
    return n;
}

Bytes AnswerReader::takeAnswer() {
    Bytes answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

// Bytes that arrive after a frame was given up as incomplete, and that do not begin a frame of their
// own, are the rest of that frame: its answer was already counted, so they make no second one.
void AnswerReader::dropStalledTail() {
    if (m_missingTail == 0 || m_received.empty()) return;
    if (declaredFrameSize(m_received.data(), m_received.size()) != kNotATFrame) {
        m_missingTail = 0;
        return;
    }
    const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(m_missingTail, m_received.size()));
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(drop));
    m_missingTail -= drop;
}

void AnswerReader::cutAnswers() {
    dropStalledTail();
    while (!m_received.empty()) {
        const std::uint64_t size = declaredFrameSize(m_received.data(), m_received.size());
        if (size == 0 || size == kNotATFrame || size > m_received.size()) return;
        const auto end = m_received.begin() + static_cast<std::ptrdiff_t>(size);
        m_answers.emplace_back(m_received.begin(), end);
        m_received.erase(m_received.begin(), end);
    }
}

// Reads at once for bytes that are already waiting, then at short intervals, until the unfinished
// answer is complete or no byte has come for kRestOfAnswerMs; then what came is one answer.
void AnswerReader::finishPartialAnswer(std::size_t bytesSoFar) {
    std::uint64_t lastByteAt = m_clock.tickMs();
    while (!m_received.empty()) {
        const std::int32_t n = bytesSoFar < kMaxBytesPerRead ? readInto() : -1;
        if (n > 0) {
            bytesSoFar += static_cast<std::size_t>(n);
            lastByteAt = m_clock.tickMs();
            cutAnswers();
            continue;
        }
        if (n < 0 || m_clock.tickMs() - lastByteAt >= kRestOfAnswerMs) {
            const std::uint64_t size = declaredFrameSize(m_received.data(), m_received.size());
            m_missingTail = size != kNotATFrame && size > m_received.size() ? size - m_received.size() : 0;
            m_answers.push_back(std::move(m_received));
            m_received.clear();
            return;
        }
        m_clock.sleepMs(kRestPollMs);
    }
}

}  // namespace qzn
