// Building every EFIRM frame of a 1 MiB image, as the firmware transfer does block by block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "protocol/t_frame.h"

namespace {

// Fills the image from a linear congruential generator with a fixed seed, so that each run
// measures the same bytes. The arithmetic wraps at 32 bits by design.
std::vector<std::uint8_t> makeImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    std::uint32_t state = 0x12345678u;
    for (auto& byte : image) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return image;
}

void BM_AllEfirmFramesOfImage(benchmark::State& state) {
    const auto image = makeImage(static_cast<std::size_t>(state.range(0)));
    const qzn::ImageHeaderValues values{qzn::ImageKind::Firmware, 900, 0x1A2B, 0x3C4D};
    const std::int32_t blocks = qzn::imageBlockCount(image.size());
    qzn::Bytes frame;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < blocks; ++i) {
            qzn::buildEfirmFrame(frame, image, i, values);
            benchmark::DoNotOptimize(frame.data());
        }
        benchmark::ClobberMemory();
    }
    // Counts the image's bytes, not those of the frames built from them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
    state.counters["frames"] = blocks;
}
// The second size is one byte short of a whole number of blocks, so its last block is a partial
// one.
BENCHMARK(BM_AllEfirmFramesOfImage)->Arg(1024 * 1024)->Arg(1024 * 1024 - 1)->Unit(benchmark::kMicrosecond);

void BM_BlockCrc16(benchmark::State& state) {
    const auto block = makeImage(qzn::kImageBlockSize);
    // The function gets only a pointer, so the buffer is made one whole block long.
    for (auto _ : state) benchmark::DoNotOptimize(qzn::blockCrc16(block.data()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_BlockCrc16);

}  // namespace

BENCHMARK_MAIN();
