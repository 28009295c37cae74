#pragma once
// How a soak run is held, of one unit or of several: its output kept in memory, and its run on a thread
// of its own under the run's limits.
#include <stdio.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/soak/soak_run.h"

namespace qzn::soak {

// What a run's view wrote, kept in memory.
class CapturedOutput {
public:
    CapturedOutput() : m_stream(open_memstream(&m_buffer, &m_size)) {}
    ~CapturedOutput() {
        if (m_stream) std::fclose(m_stream);
        std::free(m_buffer);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    FILE* stream() const { return m_stream; }
    std::string text() {
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    FILE* m_stream;
};

// Runs world->run() on a thread of its own, so that a run that never ends is reported, not waited for.
// The world has run(), output(), and mutex, finished and done for the end of the run; ownMs reads the
// run's own time. Returns false when the run passed a limit: r then says so, and the thread is left
// behind with its share of the world.
template <class World, class OwnMs>
bool runWithinLimits(const std::shared_ptr<World>& world, const RunLimits& limits, OwnMs ownMs, RunResult& r) {
    std::thread runner([world] {
        world->run();
        std::lock_guard lock(world->mutex);
        world->done = true;
        world->finished.notify_all();
    });
    const auto startedAt = std::chrono::steady_clock::now();
    std::unique_lock lock(world->mutex);
    while (!world->done) {
        world->finished.wait_for(lock, std::chrono::milliseconds(5));
        const auto realMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
        const std::uint64_t virtualMs = ownMs();
        if (world->done) break;
        if (virtualMs > limits.virtualMs || static_cast<std::uint64_t>(realMs.count()) > limits.realMs) {
            r.ended = false;
            r.virtualMs = virtualMs;
            r.broken.push_back("the update did not end: " + std::to_string(virtualMs) + " ms of its own time, " +
                               std::to_string(realMs.count()) + " ms of real time");
            lock.unlock();
            r.output = world->output();
            runner.detach();
            return false;
        }
    }
    lock.unlock();
    runner.join();
    return true;
}

}  // namespace qzn::soak
