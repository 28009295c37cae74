#pragma once
// The link as one step holds it: opened on portNumber with the library's fixed buffer sizes and rate,
// flushed both ways, and closed when the step is done with it (at the latest when the step returns).
// What goes over it goes through the exchange (unit_exchange.h).
#include <cstdint>

#include "updater/update_context.h"

namespace qzn {

inline constexpr std::int32_t kLinkRxBufferSize = 5120;
inline constexpr std::int32_t kLinkTxBufferSize = 5120;
inline constexpr std::int32_t kLinkBaudRate = 19200;

class StepPort {
public:
    explicit StepPort(UpdateContext& ctx) : m_ctx(ctx) {}
    ~StepPort() { close(); }
    StepPort(const StepPort&) = delete;
    StepPort& operator=(const StepPort&) = delete;

    // Opens portNumber into linkHandle; false when the library reports a negative result.
    bool open();
    // Flushes with 0, then with 1.
    void flush();
    void close();

private:
    UpdateContext& m_ctx;
    bool m_open = false;
};

}  // namespace qzn
