// How fast the emulated unit takes an image: the native tests run whole updates through it on the
// virtual clock, so its cost per block decides how long they take. Reported, never asserted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/frame_codec.h"

namespace {

using qzn::emu::Bytes;

// EFIRM frames of a firmware image of `blocks` blocks with the default unit's header values.
std::vector<Bytes> imageFrames(int blocks) {
    std::vector<Bytes> frames;
    const std::uint32_t size = static_cast<std::uint32_t>(blocks) * 4096;
    for (int i = 0; i < blocks; ++i) {
        Bytes data(32 + 4096, static_cast<std::uint8_t>(i));
        auto put = [&](std::size_t at, std::uint32_t v, int width) {
            for (int k = 0; k < width; ++k)
                data[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
        };
        std::uint32_t words[] = {1,
                                 1,
                                 static_cast<std::uint32_t>(i + 16),
                                 4096,
                                 qzn::emu::crc16Xmodem(data.data() + 32, 4096),
                                 static_cast<std::uint32_t>(i == 0            ? 1
                                                            : i == blocks - 1 ? 2
                                                                              : 0)};
        for (int w = 0; w < 6; ++w) put(static_cast<std::size_t>(2 * w), words[w], 2);
        std::uint32_t longs[] = {900, 0x3C4D, 0x1A2B, size, 0};
        for (int l = 0; l < 5; ++l) put(12 + static_cast<std::size_t>(4 * l), longs[l], 4);
        qzn::emu::Message request{"EFIRM", {{"DATA", data}}};
        frames.push_back(*qzn::emu::encodeFrame(request));
    }
    return frames;
}

void BM_FirmwareImageThroughTheUnit(benchmark::State& state) {
    const std::vector<Bytes> frames = imageFrames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qzn::VirtualClock clock;
        qzn::emu::Emulator emulator(qzn::emu::parseScenario("{}"), clock);
        qzn::UsbSerialLink& link = emulator.usbSerialLink();
        qzn::LinkHandle h = nullptr;
        link.openComm(3, 5120, 5120, 19200, &h);
        std::uint8_t answer[64];
        for (const Bytes& f : frames) {
            link.writeComm(h, f.data(), static_cast<std::int32_t>(f.size()));
            benchmark::DoNotOptimize(link.readComm(h, answer, 64));
        }
        link.closeComm(h);
        benchmark::DoNotOptimize(emulator.report());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 4096);
}
BENCHMARK(BM_FirmwareImageThroughTheUnit)->Arg(26)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
