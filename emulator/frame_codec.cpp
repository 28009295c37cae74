/*
 * Reads request frames strictly and writes answer frames that can be made wrong on purpose. A
 * frame is the letter T, a type character, a little-endian length, the payload and, except for
 * type E, a byte-sum checksum as wide as the length. Decoding accepts type 2 alone and stops at
 * the first violation with a text in detail; encoding handles four types and returns nothing when
 * a length does not fit. The CRC and hex helpers stand apart from the framing.
 */
#include "emulator/frame_codec.h"

#include <algorithm>
#include <cstdio>

namespace qzn::emu {
namespace {

std::uint32_t byteSum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    return sum;
}

void putLe(Bytes& out, std::uint32_t value, int width) {
    // Lowest byte first: 0x1234 in width 2 becomes 34 12. Higher bytes are cut off, which reduces
    // a checksum to its width, and width 0 writes nothing, as type E needs.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The frame layouts written out again on purpose, not taken from the product's table
// (src/protocol/frame_layout.h): the unit checks the product's frames on its own reading of the format.
int lengthWidth(char type) {
    switch (type) {
        case '1':
            return 1;
        case '2':
            return 2;
        case '4':
        case 'E':
            return 4;
        default:
            // Width 0 marks an unknown type; encodeFrame and checksumOffset refuse on it.
            return 0;
    }
}

int checksumWidth(char type) {
    return type == 'E' ? 0 : lengthWidth(type);
}

bool isUpper(std::uint8_t c) {
    return c >= 'A' && c <= 'Z';
}

}  // namespace

// The pointer leads into fields and is good only until fields are added or removed.
const Field* Message::find(const std::string& key) const {
    for (const Field& f : fields) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

void Message::set(const std::string& key, const std::string& value) {
    Bytes bytes(value.begin(), value.end());
    for (Field& f : fields) {
        if (f.key == key) {
            // An existing field keeps its place, and a new one goes to the end. The place matters
            // because encodeFrame applies the overrun to the last field.
            f.value = std::move(bytes);
            return;
        }
    }
    fields.push_back({key, std::move(bytes)});
}

void Message::drop(const std::string& key) {
    fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; }),
                 fields.end());
}

DecodeResult decodeRequest(const std::uint8_t* data, std::size_t size, bool allowPadByte) {
    DecodeResult r;
    // Six bytes are the frame of an empty payload: two of header, two of length, two of checksum.
    if (data == nullptr || size < 6) {
        r.detail = "frame shorter than 6 bytes";
        return r;
    }
    if (data[0] != 'T') {
        r.detail = "first byte is not T";
        return r;
    }
    if (data[1] != '2') {
        r.detail = "frame type is not 2";
        return r;
    }
    std::size_t length = data[2] | (std::size_t{data[3]} << 8);
    std::size_t frameSize = length + 6;
    if (size != frameSize) {
        // One extra zero byte is tolerated only after a frame that fills whole 64-byte packets: a
        // payload of 58 makes a frame of 64, so 65 bytes pass if the last is 0.
        bool padded = allowPadByte && size == frameSize + 1 && frameSize % 64 == 0 && data[frameSize] == 0;
        if (!padded) {
            r.detail = "frame of " + std::to_string(size) + " bytes declares a payload of " + std::to_string(length);
            return r;
        }
    }
    const std::uint8_t* payload = data + 4;
    // Found through the declared length, not the end of the data, so a pad byte is not mistaken
    // for part of it.
    std::uint16_t sent = static_cast<std::uint16_t>(data[4 + length] | (data[5 + length] << 8));
    if (static_cast<std::uint16_t>(byteSum(payload, length)) != sent) {
        r.detail = "checksum mismatch";
        return r;
    }
    std::size_t pos = 0;
    while (pos < length && payload[pos] != ':') ++pos;
    if (pos == length) {
        r.detail = "no colon in the payload";
        return r;
    }
    // The position is tested first, which guarantees that five bytes are there for all_of to read.
    if (pos != 5 || !std::all_of(payload, payload + 5, isUpper)) {
        r.detail = "command name is not five upper-case letters";
        return r;
    }
    r.message.command.assign(payload, payload + 5);
    ++pos;
    // A payload that ends at the colon is a valid request without fields.
    while (pos < length) {
        std::size_t eq = pos;
        while (eq < length && payload[eq] != '=') ++eq;
        if (eq == length) {
            r.detail = "field without =";
            return r;
        }
        if (eq == pos) {
            r.detail = "empty field key";
            return r;
        }
        std::string key(payload + pos, payload + eq);
        for (char c : key) {
            // Where char is signed, bytes from 0x80 up are negative and fail the first test; where
            // it is not, they fail the second.
            if (c < 0x21 || c > 0x7e || c == ':') {
                r.detail = "field key with a character outside printable ASCII";
                return r;
            }
        }
        if (length - eq - 1 < 2) {
            r.detail = "field " + key + " without a value length";
            return r;
        }
        std::size_t valueLength = payload[eq + 1] | (std::size_t{payload[eq + 2]} << 8);
        std::size_t valueStart = eq + 3;
        // Compared by subtraction, which cannot wrap because the check above ensures valueStart <=
        // length.
        if (length - valueStart < valueLength) {
            r.detail = "field " + key + " runs past the payload";
            return r;
        }
        if (r.message.find(key) != nullptr) {
            r.detail = "field " + key + " given twice";
            return r;
        }
        r.message.fields.push_back({key, Bytes(payload + valueStart, payload + valueStart + valueLength)});
        // Values are skipped by their length, so they may contain '=' or ':'. For a three-byte
        // value with its '=' at 10, the value starts at 13 and the next key at 16.
        pos = valueStart + valueLength;
    }
    r.ok = true;
    return r;
}

std::optional<Bytes> encodeFrame(const Message& message, const EncodeOptions& options) {
    Bytes payload(message.command.begin(), message.command.end());
    if (!options.omitColon) payload.push_back(':');
    for (std::size_t i = 0; i < message.fields.size(); ++i) {
        const Field& f = message.fields[i];
        payload.insert(payload.end(), f.key.begin(), f.key.end());
        payload.push_back('=');
        std::size_t declared = f.value.size();
        // Only the declared length grows, not the data: a last value of 10 bytes with an overrun
        // of 100 claims 110.
        if (i + 1 == message.fields.size()) declared += options.lastFieldOverrun;
        if (declared > 0xFFFF) return std::nullopt;
        putLe(payload, static_cast<std::uint32_t>(declared), 2);
        payload.insert(payload.end(), f.value.begin(), f.value.end());
    }
    int width = lengthWidth(options.frameType);
    if (width == 0) return std::nullopt;
    // Summed in 64 bits so that a large overrun reaches the limit check instead of wrapping; the
    // underrun is capped so that the length stops at 0.
    std::uint64_t declaredLength = payload.size() + std::uint64_t{options.payloadOverrun};
    declaredLength -= std::min<std::uint64_t>(declaredLength, options.payloadUnderrun);
    std::uint64_t limit = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
    if (declaredLength > limit) return std::nullopt;
    Bytes frame{'T', static_cast<std::uint8_t>(options.frameType)};
    putLe(frame, static_cast<std::uint32_t>(declaredLength), width);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Summed over the bytes really written, so a frame with a false length still carries the right
    // sum for its payload.
    putLe(frame, byteSum(payload.data(), payload.size()), checksumWidth(options.frameType));
    return frame;
}

std::optional<std::size_t> checksumOffset(const Bytes& frame) {
    if (frame.size() < 2) return std::nullopt;
    char type = static_cast<char>(frame[1]);
    int width = checksumWidth(type);
    if (width == 0 || frame.size() < static_cast<std::size_t>(width)) return std::nullopt;
    // Counted back from the end, which stays right when the declared length is false.
    return frame.size() - static_cast<std::size_t>(width);
}

namespace {

// The CRC that each byte value leaves after it and then 0 to 7 more bytes (after[0] is the classic
// table): eight bytes cost eight independent look-ups rather than a chain of eight, and a soak checks
// the CRC of every block it sends.
struct Crc16Tables {
    std::uint16_t after[8][256];
    constexpr Crc16Tables() : after{} {
        for (int value = 0; value < 256; ++value) {
            std::uint16_t crc = static_cast<std::uint16_t>(value << 8);
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
            }
            after[0][value] = crc;
        }
        for (int zeros = 1; zeros < 8; ++zeros) {
            for (int value = 0; value < 256; ++value) {
                const std::uint16_t crc = after[zeros - 1][value];
                // Feeds one more zero byte into the entry of the table before: after[0][1] is
                // 0x1021, so after[1][1] is 0x2100 ^ after[0][0x10] = 0x3331.
                after[zeros][value] = static_cast<std::uint16_t>((crc << 8) ^ after[0][crc >> 8]);
            }
        }
    }
};
constexpr Crc16Tables kCrc16;

}  // namespace

std::uint16_t crc16Xmodem(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint8_t* d = data + i;
        // The running CRC is two bytes wide and so touches only the first two data bytes. d[0] has
        // seven bytes after it and uses after[7]; d[7] has none and uses after[0].
        crc = static_cast<std::uint16_t>(
            kCrc16.after[7][d[0] ^ (crc >> 8)] ^ kCrc16.after[6][d[1] ^ (crc & 0xFF)] ^ kCrc16.after[5][d[2]] ^
            kCrc16.after[4][d[3]] ^ kCrc16.after[3][d[4]] ^ kCrc16.after[2][d[5]] ^ kCrc16.after[1][d[6]] ^
            kCrc16.after[0][d[7]]);
    }
    // Takes the remaining 0 to 7 bytes singly: 20 bytes are two rounds of eight and four steps
    // here. Empty input returns 0.
    for (; i < size; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16.after[0][((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so 0x3f becomes "3f".
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

}  // namespace qzn::emu
