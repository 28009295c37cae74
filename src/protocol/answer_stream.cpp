#include "protocol/answer_stream.h"

#include <algorithm>
#include <optional>

#include "protocol/frame_layout.h"

namespace qzn {

namespace {

// The unit answers on this link in the layout of the requests: "T", type "2", a 16-bit payload length,
// the payload and the low 16 bits of its sum. A frame of another type is never its answer here. Lines
// of the unit's own text can begin "T1" or "TE", and those types are cheap to pass by chance: a one-byte
// sum matches one text in 256, and type "E" has no sum at all.
constexpr const FrameLayout& kAnswerLayout = kUpdateFrameLayout;
constexpr std::size_t kHeaderSize = kAnswerLayout.headerSize();

bool isNameByte(std::uint8_t c) { return c > 0x20 && c < 0x7F && c != '=' && c != ':'; }

// Shortest payload: a one-letter name and its ":".
constexpr std::uint64_t kMinPayload = 2;

}  // namespace

FrameCheck checkAnswerFrame(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return {FrameVerdict::Incomplete, 0};
    if (bytes[0] != kFrameMark) return {FrameVerdict::NotAFrame, 0};
    if (n <= kFrameTypeAt) return {FrameVerdict::Incomplete, 0};
    if (bytes[kFrameTypeAt] != kAnswerLayout.type) return {FrameVerdict::NotAFrame, 0};
    if (n < kHeaderSize) return {FrameVerdict::Incomplete, 0};
    const std::uint64_t payload = kAnswerLayout.payloadLength(bytes);
    if (payload < kMinPayload || payload > kMaxAnswerFrameSize - kHeaderSize - kAnswerLayout.checksumSize) {
        return {FrameVerdict::NotAFrame, 0};
    }
    // The command name, as far as it has arrived: printable, short, and ended by ":".
    const std::size_t arrived = std::min<std::size_t>(n - kHeaderSize, static_cast<std::size_t>(payload));
    const std::uint8_t* name = bytes + kHeaderSize;
    bool named = false;
    for (std::size_t i = 0; i < arrived; ++i) {
        if (name[i] == ':' && i > 0) {
            named = true;
            break;
        }
        if (i == kMaxAnswerNameSize || !isNameByte(name[i])) return {FrameVerdict::NotAFrame, 0};
    }
    if (!named) {
        return arrived == payload ? FrameCheck{FrameVerdict::NotAFrame, 0} : FrameCheck{FrameVerdict::Incomplete, 0};
    }
    const auto size = static_cast<std::size_t>(kAnswerLayout.frameSize(payload));
    if (n < size) return {FrameVerdict::Incomplete, 0};
    if (!kAnswerLayout.checksumMatches(name, static_cast<std::size_t>(payload))) return {FrameVerdict::NotAFrame, 0};
    return {FrameVerdict::Frame, size};
}

std::string_view answerName(const Bytes& frame) {
    if (frame.size() < kHeaderSize) return {};
    const char* begin = reinterpret_cast<const char*>(frame.data()) + kHeaderSize;
    const char* end = reinterpret_cast<const char*>(frame.data()) + frame.size();
    return {begin, static_cast<std::size_t>(std::find(begin, end, ':') - begin)};
}

std::int32_t isolateAnswer(std::uint8_t* bytes, std::int32_t n, std::string_view request) {
    if (n <= 0) return n;
    AnswerStream stream;
    stream.append(bytes, static_cast<std::size_t>(n));
    std::optional<Bytes> chosen;
    while (stream.hasAnswer()) {
        Bytes answer = stream.takeAnswer();
        const bool named = answerName(answer) == request;
        if (!chosen || named) chosen = std::move(answer);
        if (named) break;
    }
    if (!chosen) return n;
    std::fill(bytes, bytes + n, std::uint8_t{0});
    std::copy(chosen->begin(), chosen->end(), bytes);
    return static_cast<std::int32_t>(chosen->size());
}

void AnswerStream::append(const std::uint8_t* bytes, std::size_t n) {
    m_held.insert(m_held.end(), bytes, bytes + n);
    cut();
}

Bytes AnswerStream::takeAnswer() {
    Bytes answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

Bytes AnswerStream::takeSkipped() {
    Bytes skipped;
    skipped.swap(m_skipped);
    return skipped;
}

void AnswerStream::skip(std::size_t count) {
    const auto end = m_held.begin() + static_cast<std::ptrdiff_t>(count);
    m_skipped.insert(m_skipped.end(), m_held.begin(), end);
    m_held.erase(m_held.begin(), end);
}

void AnswerStream::cut() {
    while (!m_held.empty()) {
        if (m_held[0] != kFrameMark) {
            const auto next = std::find(m_held.begin() + 1, m_held.end(), kFrameMark);
            skip(static_cast<std::size_t>(next - m_held.begin()));
            continue;
        }
        const FrameCheck check = checkAnswerFrame(m_held.data(), m_held.size());
        if (check.verdict == FrameVerdict::Frame) {
            const auto end = m_held.begin() + static_cast<std::ptrdiff_t>(check.size);
            m_answers.emplace_back(m_held.begin(), end);
            m_held.erase(m_held.begin(), end);
            continue;
        }
        if (check.verdict == FrameVerdict::NotAFrame) {
            skip(1);
            continue;
        }
        // Unfinished. A whole answer that has arrived behind it shows that it never will be finished:
        // the unit sends its answers one after another.
        std::size_t behind = 0;
        for (std::size_t p = 1; p < m_held.size() && behind == 0; ++p) {
            if (m_held[p] == kFrameMark &&
                checkAnswerFrame(m_held.data() + p, m_held.size() - p).verdict == FrameVerdict::Frame) {
                behind = p;
            }
        }
        if (behind == 0) return;
        skip(behind);
    }
}

}  // namespace qzn
