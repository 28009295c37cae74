#include "comlib/tcmd.h"

#include <algorithm>

#include "protocol/t_frame.h"

namespace com::orvek {

namespace {

std::uint64_t readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return value;
}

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

struct FrameLayout {
    std::size_t headerLength;
    std::size_t lengthWidth;
    std::size_t checksumWidth;
};

}  // namespace

Tcmd::Tcmd(std::string name) : m_name(std::move(name)) {}

void Tcmd::reset() {
    m_rprms.clear();
    m_statusFirst = 0;
    m_statusSecond = 0;
}

Bytes Tcmd::makeFrame(State) {
    Bytes payload(m_name.begin(), m_name.end());
    payload.push_back(':');
    for (const auto& [key, value] : m_sprms) {
        payload.insert(payload.end(), key.begin(), key.end());
        payload.push_back('=');
        payload.push_back(static_cast<std::uint8_t>(value.size() & 0xFF));
        payload.push_back(static_cast<std::uint8_t>((value.size() >> 8) & 0xFF));
        payload.insert(payload.end(), value.begin(), value.end());
    }
    Bytes frame;
    qzn::appendType2Frame(frame, payload);
    return frame;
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
    if (frame[0] != 'T') throw makeError(2);

    FrameLayout layout{};
    switch (frame[1]) {
        case '1': layout = {3, 1, 1}; break;
        case '2': layout = {4, 2, 2}; break;
        case '4': layout = {6, 4, 4}; break;
        case 'E': layout = {6, 4, 0}; break;
        default: throw makeError(3);
    }
    // A five-byte frame cannot hold the six-byte header of types "4" and "E": its length is unreadable,
    // so it cannot match what follows.
    if (frame.size() < layout.headerLength) throw makeError(4);

    const std::uint64_t payloadLength = readLittleEndian(frame, 2, layout.lengthWidth);
    const std::uint64_t behindHeader = frame.size() - layout.headerLength;
    // 64-bit sums: a declared length of 0xFFFFFFFF plus the checksum width cannot wrap.
    if (behindHeader != payloadLength + layout.checksumWidth) throw makeError(4);

    const std::size_t begin = layout.headerLength;
    const std::size_t end = begin + static_cast<std::size_t>(payloadLength);
    std::uint32_t sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += frame[i];

    const std::uint64_t stored = readLittleEndian(frame, end, layout.checksumWidth);
    switch (frame[1]) {
        case '1': if (stored != (sum & 0xFFu)) throw makeError(5); break;
        case '2': if (stored != (sum & 0xFFFFu)) throw makeError(6); break;
        case '4': if (stored != sum) throw makeError(7); break;
        default: break;  // type "E" carries no checksum
    }
    return {static_cast<int>(begin), static_cast<int>(end)};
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

    std::size_t pos = colon + 1;
    while (pos < stop) {
        const std::size_t equals = findByte(frame, pos, stop, '=');
        if (equals == stop) throw makeError(4);
        std::string key = textUpToNul(frame, pos, equals);
        if (key.empty()) throw makeError(5);
        pos = equals + 1;
        if (stop - pos < 2) throw makeError(6);
        const std::size_t length = frame[pos] | (std::size_t{frame[pos + 1]} << 8);
        pos += 2;
        if (stop - pos < length) throw makeError(7);
        const auto value = frame.begin() + static_cast<std::ptrdiff_t>(pos);
        prms.set(key, Bytes(value, value + static_cast<std::ptrdiff_t>(length)));
        pos += length;
    }
}

}  // namespace com::orvek
