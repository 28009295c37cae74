// Cutting a link's bytes into answers, on any bytes fed in any chunks. The first byte seeds the chunk
// sizes; the rest is the stream. Checked on the raw stream: every answer is one whole frame standing in
// the stream in order and without overlap, and every byte ends up in an answer, in the skipped noise or
// held for an unfinished frame. Checked on a stream built from the input: whole frames of every type with
// noise between them (noise and payloads without a "T", so that no frame hides inside another): the
// type-"2" frames come out exactly as they went in, however the bytes are split, and the whole frames of
// the other types, which are no answers of this link, never do.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "protocol/answer_stream.h"

namespace {

using qzn::Bytes;

struct Cut {
    std::vector<Bytes> answers;
    std::size_t skipped = 0;
    std::size_t held = 0;
};

// The stream fed in chunks of 0 to 15 bytes drawn from seed.
Cut cutInChunks(const Bytes& stream, std::uint32_t seed) {
    qzn::AnswerStream cutter;
    Cut cut;
    std::size_t at = 0;
    while (at < stream.size()) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t size = std::min<std::size_t>((seed >> 24) % 16, stream.size() - at);
        cutter.append(stream.data() + at, size);
        at += size;
        while (cutter.hasAnswer()) cut.answers.push_back(cutter.takeAnswer());
        cut.skipped += cutter.takeSkipped().size();
    }
    cut.held = cutter.heldBytes();
    return cut;
}

void checkRawStream(const Bytes& stream, std::uint32_t seed) {
    const Cut cut = cutInChunks(stream, seed);
    std::size_t total = cut.skipped + cut.held;
    auto from = stream.begin();
    for (const Bytes& answer : cut.answers) {
        const qzn::FrameCheck check = qzn::checkAnswerFrame(answer.data(), answer.size());
        FUZZ_REQUIRE(check.verdict == qzn::FrameVerdict::Frame && check.size == answer.size(),
                     "an answer is one whole frame");
        const auto found = std::search(from, stream.end(), answer.begin(), answer.end());
        FUZZ_REQUIRE(found != stream.end(), "answers stand in the stream in order, without overlap");
        from = found + static_cast<std::ptrdiff_t>(answer.size());
        total += answer.size();
    }
    FUZZ_REQUIRE(total == stream.size(), "every byte is an answer's, noise or held");
}

// Frames and noise built from the input: each item takes a control byte and some bytes.
void checkBuiltStream(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
    Bytes stream;
    std::vector<Bytes> frames;
    std::size_t at = 0;
    auto noT = [](std::uint8_t b) { return b == 'T' ? static_cast<std::uint8_t>('t') : b; };
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::size_t length = std::min<std::size_t>(control % 40, size - at);
        if (control & 0x80) {
            for (std::size_t i = 0; i < length; ++i) stream.push_back(noT(data[at + i]));
        } else {
            static const char kTypes[] = {'1', '2', '4', 'E'};
            const char type = kTypes[(control >> 5) & 3];
            Bytes payload = {'E', 'F', 'I', 'R', 'M', ':'};
            for (std::size_t i = 0; i < length; ++i) payload.push_back(noT(data[at + i]));
            Bytes frame = {'T', static_cast<std::uint8_t>(type)};
            const std::size_t lengthBytes = type == '1' ? 1 : type == '2' ? 2 : 4;
            for (std::size_t i = 0; i < lengthBytes; ++i) frame.push_back(static_cast<std::uint8_t>(payload.size() >> (8 * i)));
            frame.insert(frame.end(), payload.begin(), payload.end());
            std::uint32_t sum = 0;
            for (std::uint8_t b : payload) sum += b;
            const std::size_t checksumBytes = type == 'E' ? 0 : lengthBytes;
            for (std::size_t i = 0; i < checksumBytes; ++i) frame.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
            if (type == '2') {
                frames.push_back(frame);
            } else if (std::find(frame.begin() + 1, frame.end(), 'T') != frame.end()) {
                // A "T" in its length or sum could start a frame inside it: left out.
                frame.clear();
            }
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        at += length;
    }
    const Cut cut = cutInChunks(stream, seed);
    FUZZ_REQUIRE(cut.answers == frames, "whole frames between noise come out as they went in");
    FUZZ_REQUIRE(cut.held == 0, "nothing is held once every frame is whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t seed = data[0];
    checkRawStream(Bytes(data + 1, data + size), seed);
    checkBuiltStream(data + 1, size - 1, seed);
    return 0;
}
