/*
 * Builds request frames and EFIRM blocks byte by byte and takes answers apart again, without
 * keeping any state. A BlockPlan goes through imageOf and blockData to become a header and a
 * block, which efirm wraps as the DATA field of a request. In the other direction, header() finds
 * the payload of an answer for answerCommand and answerField. Numbers are stored low byte first
 * throughout. The readers check lengths but not checksums, so a test that cares about the sum must
 * check it itself.
 */
#include "test_frames.h"

namespace qzn::emu::test {

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Nothing is validated: unknown commands, repeated fields and odd values are framed as given, in
// the order given, which the refusal tests rely on. A value or payload must stay below 65536 bytes
// to fit its length.
Bytes request(const std::string& command, const std::vector<std::pair<std::string, Bytes>>& fields) {
    Bytes payload = textBytes(command + ":");
    for (const auto& [key, value] : fields) {
        payload.insert(payload.end(), key.begin(), key.end());
        payload.push_back('=');
        // Low byte first: a DATA value of 4128 bytes (0x1020) gets the length 20 10.
        payload.push_back(static_cast<std::uint8_t>(value.size()));
        payload.push_back(static_cast<std::uint8_t>(value.size() >> 8));
        payload.insert(payload.end(), value.begin(), value.end());
    }
    std::uint32_t sum = 0;
    for (auto b : payload) sum += b;
    Bytes frame{'T', '2', static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(static_cast<std::uint8_t>(sum));
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    return frame;
}

// Overwrites in place and does not grow the buffer, so at + 1 must already exist; putU32 likewise
// needs at + 3.
void putU16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Polynomial 0x1021, start value 0, highest bit first, no final inversion. The single byte 0x01 is
// shifted up to 0x8000 and then gives 0x1021.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

Bytes imageOf(const BlockPlan& plan) {
    Bytes image(plan.imageSize);
    // The i % 251 term makes neighbouring bytes differ, and the block index sets blocks apart.
    // With fill 0, byte 4096 is 1 + 80 = 81.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(plan.fill + i / 4096 + i % 251);
    return image;
}

Bytes blockData(const BlockPlan& plan) {
    Bytes image = imageOf(plan);
    // Rounded up, so 4097 bytes make two blocks.
    std::uint32_t blocks = (plan.imageSize + 4095) / 4096;
    // The 0xFF stays behind the end of the image in a short last block, and the CRC below covers
    // it too.
    Bytes data(32 + 4096, 0xFF);
    std::size_t start = static_cast<std::size_t>(plan.block) * 4096;
    for (std::size_t i = 0; i < 4096 && start + i < image.size(); ++i) data[32 + i] = image[start + i];
    putU16(data, 0, plan.bootLoader ? 9 : 1);
    putU16(data, 2, 1);
    putU16(data, 4, static_cast<std::uint16_t>(plan.bootLoader ? plan.block : plan.block + 16));
    putU16(data, 6, 4096);
    putU16(data, 8, crc16(data.data() + 32, 4096));
    // 1 marks the first block, 2 the last and 0 those between; an image of one block gets 1,
    // because the first test wins.
    putU16(data, 10, plan.block == 0 ? 1 : static_cast<std::uint32_t>(plan.block) == blocks - 1 ? 2 : 0);
    putU32(data, 12, plan.code);
    putU32(data, 16, plan.bootLoader ? 0x00100000 : plan.y);
    putU32(data, 20, plan.bootLoader ? 0 : plan.x);
    putU32(data, 24, plan.imageSize);
    putU32(data, 28, 0);
    return data;
}

Bytes efirm(const Bytes& data) {
    return request("EFIRM", {{"DATA", data}});
}
Bytes efirm(const BlockPlan& plan) {
    return efirm(blockData(plan));
}

namespace {

// Header length and payload length of an answer, when its first bytes are a frame header.
bool header(const Bytes& a, std::size_t& h, std::size_t& length) {
    if (a.size() < 3 || a[0] != 'T') return false;
    switch (a[1]) {
        case '1':
            h = 3;
            length = a[2];
            break;
        case '2':
            if (a.size() < 4) return false;
            h = 4;
            length = a[2] | (a[3] << 8);
            break;
        case '4':
        case 'E':
            if (a.size() < 6) return false;
            h = 6;
            // The top byte is widened before the shift, since shifting it as an int could
            // overflow.
            length = a[2] | (a[3] << 8) | (a[4] << 16) | (std::size_t{a[5]} << 24);
            break;
        default:
            return false;
    }
    // Bytes behind the payload are accepted, but a payload cut short is not.
    return h + length <= a.size();
}

}  // namespace

std::string answerCommand(const Bytes& a) {
    std::size_t h = 0, length = 0;
    if (!header(a, h, length)) return "";
    std::string word;
    for (std::size_t i = h; i < h + length && a[i] != ':'; ++i) word += static_cast<char>(a[i]);
    return word;
}

std::optional<std::string> answerField(const Bytes& a, const std::string& key) {
    std::size_t h = 0, length = 0;
    if (!header(a, h, length)) return std::nullopt;
    std::size_t end = h + length;
    std::size_t p = h;
    while (p < end && a[p] != ':') ++p;
    if (p == end) return std::nullopt;
    ++p;
    while (p < end) {
        std::size_t eq = p;
        while (eq < end && a[eq] != '=') ++eq;
        // Needs room for "=" and two length bytes; this also catches a payload with no further
        // "=".
        if (eq + 3 > end) return std::nullopt;
        std::size_t v = a[eq + 1] | (a[eq + 2] << 8);
        if (eq + 3 + v > end) return std::nullopt;
        if (std::string(a.begin() + static_cast<long>(p), a.begin() + static_cast<long>(eq)) == key) {
            return std::string(a.begin() + static_cast<long>(eq + 3), a.begin() + static_cast<long>(eq + 3 + v));
        }
        // Jumps by the declared length, so an "=" inside a value does no harm. The first field
        // with the key wins.
        p = eq + 3 + v;
    }
    return std::nullopt;
}

}  // namespace qzn::emu::test
