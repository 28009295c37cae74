#pragma once
// Runs commands against one unit over a command channel. The steps of an execution are virtual so that
// a channel of another kind only replaces them; they throw ExecResult, while the public operations of
// an implementation return it.
#include <cstdint>

#include "comlib/comlib_errors.h"
#include "comlib/icmd.h"

namespace com::orvek {

class Executor {
public:
    virtual ~Executor() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Sends one request frame.
    virtual void send(const Bytes& frame) = 0;
    virtual Bytes receiveRaw(std::int32_t capacity, std::int32_t waitSeconds) = 0;
    // Receives one answer and hands it to cmd.parseFrame.
    virtual void receive(Icmd::State state, Icmd& cmd) = 0;
    // Starts an execution with a deadline timeoutMs from now (none for 0); throws NotOpen.
    virtual void begin(Icmd& cmd, std::uint32_t timeoutMs) = 0;
    // Throws Timeout once the deadline has passed.
    virtual void checkTimeout() = 0;
    // Runs the cancel exchange when a cancel was asked for; then always throws Canceled.
    virtual void checkCancel(Icmd& cmd) = 0;
    // Appends one zero byte to a frame whose length is a multiple of 64, when the channel wants it.
    virtual Bytes& padFrame(Bytes& frame) = 0;
};

}  // namespace com::orvek
