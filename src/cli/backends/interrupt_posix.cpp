#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "cli/backends/interrupt_state.h"

namespace qzn::cli {

namespace {

// The handler only notes the signal and wakes the thread that takes the interrupts, through this pipe:
// what an interrupt means needs locks, texts and the terminal's width, none of them safe in a handler.
int g_wakePipe[2] = {-1, -1};

// Async-signal-safe work only: atomics and write(2).
extern "C" void onSignal(int) {
    InterruptState& state = g_interruptState;
    // The session sees the first at once, whatever the other thread is doing.
    if (state.signals.fetch_add(1) == 0) state.stop.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_wakePipe[1], &byte, 1);
}

void takeInterrupts() {
    for (;;) {
        char byte = 0;
        const ssize_t n = read(g_wakePipe[0], &byte, 1);
        if (n == 1) {
            handleInterrupt();
        } else if (n == 0) {
            return;
        }
    }
}

}  // namespace

void installInterruptHandlers() {
    if (g_wakePipe[0] >= 0 || pipe(g_wakePipe) != 0) return;
    fcntl(g_wakePipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(g_wakePipe[1], F_SETFD, FD_CLOEXEC);
    std::thread(takeInterrupts).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the serial devices and of the terminal go on after the handler.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace qzn::cli
