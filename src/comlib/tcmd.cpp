#include "comlib/tcmd.h"

#include <algorithm>
#include <vector>

#include "protocol/answer_fields.h"
#include "protocol/frame_layout.h"
#include "protocol/t_frame.h"

namespace com::orvek {

namespace {

// Bytes [from, to) of frame up to the first zero byte among them.
std::string textUpToNul(std::span<const std::uint8_t> frame, std::size_t from, std::size_t to) {
    const auto first = frame.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = frame.begin() + static_cast<std::ptrdiff_t>(to);
    return std::string(first, std::find(first, last, std::uint8_t{0}));
}

// Offset of the first byte equal to wanted in [from, to), or to.
std::size_t findByte(std::span<const std::uint8_t> frame, std::size_t from, std::size_t to, std::uint8_t wanted) {
    if (from >= to) return to;
    const auto first = frame.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = frame.begin() + static_cast<std::ptrdiff_t>(to);
    return from + static_cast<std::size_t>(std::find(first, last, wanted) - first);
}

// A checksum that does not match tells its width by the subcode: 5 one byte, 6 two, 7 four.
std::int32_t checksumSubcode(const qzn::FrameLayout& layout) {
    return layout.checksumSize == 1 ? 5 : layout.checksumSize == 2 ? 6 : 7;
}

}  // namespace

Tcmd::Tcmd(std::string name) : m_name(std::move(name)) {}

void Tcmd::reset() {
    m_rprms.clear();
    m_statusFirst = 0;
    m_statusSecond = 0;
}

Bytes Tcmd::makeFrame(State) {
    std::vector<qzn::FrameField> fields;
    fields.reserve(m_sprms.size());
    for (const auto& [key, value] : m_sprms) fields.push_back({key, value});
    return qzn::buildRequestFrame(m_name, fields);
}

void Tcmd::parseFrame(State, std::span<const std::uint8_t> answer) {
    const PayloadRange range =
        extractTcmdPrmsFrame(answer, [](std::int32_t subcode) { return ComLibException(1, subcode); });
    std::string name;
    parseTcmdPrmsFrame(answer, range, name, m_rprms,
                       [](std::int32_t subcode) { return ComLibException(2, subcode); });
    if (name != getName()) throw ComLibException(3, 0);
    const auto [first, second] =
        m_rprms.getStatusValues([](std::int32_t subcode) { return ComLibException(4, subcode); });
    m_statusFirst = first;
    m_statusSecond = second;
}

std::string Tcmd::getName() const { return m_name; }

PayloadRange Tcmd::extractTcmdPrmsFrame(std::span<const std::uint8_t> frame, const ErrorFactory& makeError) {
    if (frame.size() < 5) throw makeError(1);
    if (frame[0] != qzn::kFrameMark) throw makeError(2);

    // The command channel reads every type of frame.
    const qzn::FrameLayout* layout = qzn::findFrameLayout(frame[qzn::kFrameTypeAt]);
    if (layout == nullptr) throw makeError(3);
    // A five-byte frame cannot hold the six-byte header of types "4" and "E": its length is unreadable,
    // so it cannot match what follows.
    if (frame.size() < layout->headerSize()) throw makeError(4);

    const std::uint64_t payloadLength = layout->payloadLength(frame.data());
    // 64-bit sizes: a declared length of 0xFFFFFFFF plus the header and the checksum cannot wrap.
    if (frame.size() != layout->frameSize(payloadLength)) throw makeError(4);

    const std::size_t begin = layout->headerSize();
    const auto length = static_cast<std::size_t>(payloadLength);
    if (!layout->checksumMatches(frame.data() + begin, length)) throw makeError(checksumSubcode(*layout));
    return {static_cast<int>(begin), static_cast<int>(begin + length)};
}

void Tcmd::parseTcmdPrmsFrame(std::span<const std::uint8_t> frame, PayloadRange range, std::string& name,
                              TcmdPrms& prms, const ErrorFactory& makeError) {
    prms.clear();
    const auto [begin, end] = range;
    if (end > 0 && static_cast<std::size_t>(end) > frame.size()) throw makeError(1);
    // From here on 0 <= stop <= frame.size(); the searches never start before the frame.
    const std::size_t stop = static_cast<std::size_t>(std::max(end, 0));
    const std::size_t start = static_cast<std::size_t>(std::max(begin, 0));

    const std::size_t colon = findByte(frame, start, stop, ':');
    if (colon == stop) throw makeError(2);
    if (begin < 0) throw makeError(3);
    name = textUpToNul(frame, start, colon);
    if (name.empty()) throw makeError(3);

    // The fields by the update link's rule; this channel rejects a malformed one instead of passing over it.
    using Shape = qzn::PayloadField::Shape;
    std::size_t pos = colon + 1;
    while (pos < stop) {
        const qzn::PayloadField field = qzn::readPayloadField(frame.data(), pos, stop);
        if (field.shape == Shape::NoEquals) throw makeError(4);
        std::string key = textUpToNul(frame, field.nameAt, field.nameAt + field.nameSize);
        if (key.empty()) throw makeError(5);
        if (field.shape == Shape::LengthCut) throw makeError(6);
        if (field.shape == Shape::ValueCut) throw makeError(7);
        const auto value = frame.begin() + static_cast<std::ptrdiff_t>(field.valueAt);
        prms.set(key, Bytes(value, value + static_cast<std::ptrdiff_t>(field.valueSize)));
        pos = field.next();
    }
}

}  // namespace com::orvek
