#pragma once
// A command as the executor drives it: it builds the request of each step of an exchange and reads the
// answer of that step back into itself.
#include <cstdint>
#include <span>

#include "comlib/tcmd_prms.h"

namespace com::orvek {

class Icmd {
public:
    enum State : int {
        Start = 0,     // the first request of an exchange and its answer
        Continue = 1,  // each further request while hasNext answers true
        Cancel = 2,    // the request sent when a cancel was asked for
    };

    Icmd() = default;
    Icmd(const Icmd&) = default;
    Icmd(Icmd&&) = default;
    Icmd& operator=(const Icmd&) = default;
    Icmd& operator=(Icmd&&) = default;
    virtual ~Icmd() = default;

    virtual void prepare() {}
    virtual void reset() {}
    virtual void finish() {}
    virtual Bytes makeFrame(State state) { return {}; }
    virtual void parseFrame(State state, std::span<const std::uint8_t> answer) {}
    virtual bool isCancelable() const { return false; }
    virtual bool hasNext(State state) const { return false; }
    virtual int intervalMs(State state) const { return 0; }
    // Receive wait of the step; the executor waits whole seconds of it.
    virtual int timeoutMs(State state) const { return 5000; }
    virtual bool isSuccess() const { return false; }

    // The executor calls prepare() only when this is set.
    bool m_prepareEnabled = true;
    // Carried along with the command; receive waits come from timeoutMs.
    std::uint16_t m_defaultTimeoutMs = 5000;
};

}  // namespace com::orvek
