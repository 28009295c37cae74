// The T-frame builder. The first byte picks the mode.
// EFIRM mode (even): bytes 1-2 the block index, 3-14 code, X and Y, 15-17 the image size (up to 5
// blocks), the rest the image bytes, repeated to fill it. The built frame must decode back: length,
// checksum, "EFIRM:DATA=", the header fields of its image kind, the block bytes with their 0xFF fill, and
// a block CRC that an independent bitwise CRC-16/XMODEM confirms.
// Request mode (odd): a command name and fields from the input; the request must pass the command
// library's own frame check and split back into the same name and fields.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "comlib/tcmd.h"
#include "fuzz/fuzz_check.h"
#include "protocol/t_frame.h"
#include "protocol/update_requests.h"

namespace {

std::uint32_t u32At(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint16_t u16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint16_t bitwiseCrc(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

void checkEfirm(const std::uint8_t* data, std::size_t size) {
    if (size < 18) return;
    const auto index = static_cast<std::int16_t>(u16At(data + 1));
    qzn::ImageHeaderValues values;
    values.kind = (data[0] & 2) ? qzn::ImageKind::BootLoader : qzn::ImageKind::Firmware;
    values.code = static_cast<std::int32_t>(u32At(data + 3));
    values.x = static_cast<std::int32_t>(u32At(data + 7));
    values.y = static_cast<std::int32_t>(u32At(data + 11));
    const std::size_t imageSize = (data[15] | (data[16] << 8) | (data[17] << 16)) % (5 * qzn::kImageBlockSize + 1);
    qzn::Bytes image(imageSize, 0);
    const std::uint8_t* fill = data + 18;
    const std::size_t fillSize = size - 18;
    for (std::size_t i = 0; i < imageSize && fillSize > 0; ++i) image[i] = fill[i % fillSize];

    const std::int32_t blocks = qzn::imageBlockCount(imageSize);
    FUZZ_REQUIRE(static_cast<std::size_t>(blocks) * 4096 >= imageSize && (blocks == 0 || static_cast<std::size_t>(blocks - 1) * 4096 < imageSize),
                 "the block count covers the image with no block to spare");
    if (index < 0 || index >= blocks) return;  // the transfers build only blocks of the image

    qzn::Bytes frame;
    const qzn::ImageBlockHeader header = qzn::buildEfirmFrame(frame, image, index, values);
    FUZZ_REQUIRE(frame.size() == 4147, "an EFIRM frame is 4147 bytes");
    FUZZ_REQUIRE(frame[0] == 'T' && frame[1] == '2' && u16At(&frame[2]) == 4141, "type 2 with L = 4141");
    FUZZ_REQUIRE(std::memcmp(&frame[4], "EFIRM:DATA=", 11) == 0 && u16At(&frame[15]) == 4128, "EFIRM:DATA= with V = 4128");
    std::uint32_t sum = 0;
    for (std::size_t i = 4; i < 4145; ++i) sum += frame[i];
    FUZZ_REQUIRE(u16At(&frame[4145]) == (sum & 0xFFFF), "the checksum is the low 16 bits of the payload's sum");

    const std::uint8_t* h = &frame[17];
    const std::uint8_t* block = &frame[49];
    const bool firmware = values.kind == qzn::ImageKind::Firmware;
    FUZZ_REQUIRE(u16At(h) == (firmware ? 1 : 9) && u16At(h + 2) == 1, "the kind words");
    FUZZ_REQUIRE(u16At(h + 4) == static_cast<std::uint16_t>(firmware ? index + 16 : index), "the block number");
    FUZZ_REQUIRE(u16At(h + 6) == 4096, "the block length");
    FUZZ_REQUIRE(u16At(h + 8) == bitwiseCrc(block, 4096), "the CRC-16/XMODEM of the 4096 block bytes");
    const std::uint16_t position = index == 0 ? 1 : (index == blocks - 1 ? 2 : 0);
    FUZZ_REQUIRE(u16At(h + 10) == position, "position 1 first, 2 last, else 0");
    FUZZ_REQUIRE(u32At(h + 12) == static_cast<std::uint32_t>(values.code), "the code");
    FUZZ_REQUIRE(u32At(h + 16) == (firmware ? static_cast<std::uint32_t>(values.y) : 0x00100000u), "Y");
    FUZZ_REQUIRE(u32At(h + 20) == (firmware ? static_cast<std::uint32_t>(values.x) : 0u), "X");
    FUZZ_REQUIRE(u32At(h + 24) == imageSize && u32At(h + 28) == 0, "the image size and the reserved word");
    const auto encoded = header.encode();
    FUZZ_REQUIRE(std::memcmp(encoded.data(), h, 32) == 0, "the returned header is the one in the frame");

    const std::size_t offset = static_cast<std::size_t>(index) * 4096;
    const std::size_t copied = std::min<std::size_t>(4096, imageSize - offset);
    FUZZ_REQUIRE(std::memcmp(block, image.data() + offset, copied) == 0, "the block holds the image bytes");
    for (std::size_t i = copied; i < 4096; ++i) FUZZ_REQUIRE(block[i] == 0xFF, "a short block is filled with 0xFF");

    // A retried frame is byte for byte the same.
    qzn::Bytes again;
    qzn::buildEfirmFrame(again, image, index, values);
    FUZZ_REQUIRE(again == frame, "building a block twice gives the same frame");
}

// Request mode: name up to the first ':' (non-empty, no NUL), then fields "key=" + value where each
// value is one length byte and that many bytes.
void checkRequest(const std::uint8_t* data, std::size_t size) {
    std::size_t p = 1;
    std::string name;
    while (p < size && data[p] != ':' && name.size() < 16) name.push_back(static_cast<char>(data[p++]));
    ++p;
    if (name.empty() || name.find('\0') != std::string::npos || name.find(':') != std::string::npos) return;
    std::vector<std::string> keys;
    std::vector<qzn::Bytes> values;
    while (p < size && keys.size() < 8) {
        std::string key;
        while (p < size && data[p] != '=' && key.size() < 16) key.push_back(static_cast<char>(data[p++]));
        ++p;
        if (p >= size) break;
        const std::size_t declared = data[p++];
        const std::size_t length = std::min(declared, size - p);
        if (key.empty() || key.find('\0') != std::string::npos || key.find('=') != std::string::npos) return;
        keys.push_back(key);
        values.emplace_back(data + p, data + p + length);
        p += length;
    }
    std::vector<qzn::FrameField> fields;
    for (std::size_t i = 0; i < keys.size(); ++i) fields.push_back({keys[i], values[i]});
    const qzn::Bytes frame = qzn::buildRequestFrame(name, fields);

    const auto noError = [](std::int32_t subcode) {
        std::fprintf(stderr, "a built request fails the frame check with subcode %d\n", subcode);
        std::abort();
        return com::orvek::ComLibException(0, subcode);
    };
    const com::orvek::PayloadRange range = com::orvek::Tcmd::extractTcmdPrmsFrame(frame, noError);
    FUZZ_REQUIRE(range.first == 4 && static_cast<std::size_t>(range.second) + 2 == frame.size(), "header 4, checksum 2");
    std::string parsedName;
    com::orvek::TcmdPrms parsed;
    com::orvek::Tcmd::parseTcmdPrmsFrame(frame, range, parsedName, parsed, noError);
    FUZZ_REQUIRE(parsedName == name, "the name splits back");
    std::map<std::string, qzn::Bytes> last;
    for (std::size_t i = 0; i < keys.size(); ++i) last[keys[i]] = values[i];
    FUZZ_REQUIRE(parsed.size() == last.size(), "every field splits back");
    for (const auto& [key, value] : last) {
        const qzn::Bytes* got = parsed.find(key);
        FUZZ_REQUIRE(got != nullptr && *got == value, "a field splits back with its value, the last one winning");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool fixedOnce = [] {
        // The four fixed requests, byte for byte.
        const qzn::Bytes ruinf{0x54, 0x32, 0x06, 0x00, 0x52, 0x55, 0x49, 0x4E, 0x46, 0x3A, 0xBE, 0x01};
        const qzn::Bytes ewait{0x54, 0x32, 0x0F, 0x00, 0x45, 0x57, 0x41, 0x49, 0x54, 0x3A, 0x53,
                               0x45, 0x43, 0x3D, 0x03, 0x00, 0x31, 0x32, 0x30, 0x62, 0x03};
        FUZZ_REQUIRE(qzn::ruinfRequest() == ruinf && qzn::ewaitRequest() == ewait, "the fixed requests");
        return true;
    }();
    (void)fixedOnce;
    if (size < 1) return 0;
    if (data[0] & 1) {
        checkRequest(data, size);
    } else {
        checkEfirm(data, size);
    }
    return 0;
}
