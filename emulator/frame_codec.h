#pragma once
// The unit's own reading and writing of T-frames. Deliberately separate from the product's frame
// code: requests are decoded strictly, so that a fault in the product's encoder shows up here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzn::emu {

using Bytes = std::vector<std::uint8_t>;

struct Field {
    std::string key;
    Bytes value;
};

struct Message {
    std::string command;
    std::vector<Field> fields;

    const Field* find(const std::string& key) const;
    void set(const std::string& key, const std::string& value);  // replaces, or appends when absent
    void drop(const std::string& key);
};

// Why a request was refused; `detail` says where.
struct DecodeResult {
    bool ok = false;
    Message message;
    std::string detail;
};

// A request as the unit takes it: type "2" only, exact length, correct checksum, a command of five
// upper-case letters, ":", then well-formed fields with unique keys. With allowPadByte, one trailing
// zero byte is taken after a frame whose length is a multiple of 64 (the command channel's padding).
DecodeResult decodeRequest(const std::uint8_t* data, std::size_t size, bool allowPadByte);

// How an answer is written; the options produce the malformed answers of fault injection.
struct EncodeOptions {
    char frameType = '2';                // '1', '2', '4' or 'E'
    bool omitColon = false;              // no ":" behind the command name
    std::uint16_t lastFieldOverrun = 0;  // added to the last field's declared value length
    std::uint32_t payloadOverrun = 0;    // added to the frame's declared payload length
    std::uint32_t payloadUnderrun = 0;   // taken from it (down to 0)
};

// Empty result when the payload does not fit the frame type's length field.
std::optional<Bytes> encodeFrame(const Message& message, const EncodeOptions& options = {});

// Offset of the checksum in an encoded frame of the given type, or nothing for type "E".
std::optional<std::size_t> checksumOffset(const Bytes& frame);

std::uint16_t crc16Xmodem(const std::uint8_t* data, std::size_t size);

std::string toHex(const std::uint8_t* data, std::size_t size);

}  // namespace qzn::emu
