#pragma once
// The layouts of the T-frame, the one table of them: "T", a type byte, a little-endian payload length,
// the payload and an additive checksum of the payload's bytes. The type fixes the width of the length
// and of the checksum. Both channels speak T-frames: the update link writes and reads type "2" only,
// the command channel reads every type.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qzn {

// The first byte of every frame.
inline constexpr std::uint8_t kFrameMark = 'T';
inline constexpr std::size_t kFrameTypeAt = 1;
inline constexpr std::size_t kFrameLengthAt = 2;

// Little-endian number of width bytes (at most 8).
constexpr std::uint64_t readLittleEndian(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

constexpr void writeLittleEndian(std::uint8_t* at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct FrameLayout {
    std::uint8_t type;
    std::size_t lengthSize;    // bytes of the payload length
    std::size_t checksumSize;  // bytes of the checksum behind the payload; 0: the type carries none

    // "T", the type and the length.
    constexpr std::size_t headerSize() const { return kFrameLengthAt + lengthSize; }
    // The payload length that the header at frame declares; needs headerSize() bytes.
    constexpr std::uint64_t payloadLength(const std::uint8_t* frame) const {
        return readLittleEndian(frame + kFrameLengthAt, lengthSize);
    }
    // Header, payload and checksum. 64 bits: a declared length of 0xFFFFFFFF cannot wrap.
    constexpr std::uint64_t frameSize(std::uint64_t payloadLength) const {
        return headerSize() + payloadLength + checksumSize;
    }
    // The sum of the payload's bytes, cut to the checksum's width.
    constexpr std::uint64_t checksumOf(const std::uint8_t* payload, std::size_t length) const {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < length; ++i) sum += payload[i];
        return checksumSize >= 8 ? sum : sum & ((std::uint64_t{1} << (8 * checksumSize)) - 1);
    }
    // Whether the checksum behind a payload of length bytes at payload matches it; always for a type
    // without a checksum.
    constexpr bool checksumMatches(const std::uint8_t* payload, std::size_t length) const {
        return checksumSize == 0 || readLittleEndian(payload + length, checksumSize) == checksumOf(payload, length);
    }
};

inline constexpr std::array<FrameLayout, 4> kFrameLayouts{{
    {'1', 1, 1},
    {'2', 2, 2},
    {'4', 4, 4},
    {'E', 4, 0},
}};

// The layout of a type byte; null for a byte that names no type.
constexpr const FrameLayout* findFrameLayout(std::uint8_t type) {
    for (const FrameLayout& layout : kFrameLayouts) {
        if (layout.type == type) return &layout;
    }
    return nullptr;
}

// The one layout of the update link's requests and answers.
inline constexpr const FrameLayout& kUpdateFrameLayout = *findFrameLayout('2');

// Writes the header of a frame of layout around the payloadLength bytes already in place behind it at
// frame, and the checksum behind them.
void sealFrame(const FrameLayout& layout, std::uint8_t* frame, std::size_t payloadLength);

}  // namespace qzn
