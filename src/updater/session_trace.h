#pragma once
// The trace lines of the update steps, into the trace of their session: its own destination when the
// context names one (one session among several side by side), the process's log channel otherwise.
//
// The texts of the trace lines are kept exactly as the unit's own tools log them, their spelling
// included ("Firmware Send Therad Start", "OvQZN900_RecvComm Wait(z=%d)"): trace readers and whoever
// compares a trace of this tool with one of those tools look for them letter by letter. Lines this tool
// adds of its own (late, leftover, noise, surplus answers) follow their form.
#include <cstddef>
#include <string_view>

#include "log/log_channel.h"
#include "updater/update_context.h"

namespace qzn {

inline int traceLine(const UpdateContext& ctx, std::wstring_view text) { return writeLogTo(ctx.trace, text); }

int traceF(const UpdateContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline int traceHex(const UpdateContext& ctx, const void* data, std::size_t size) {
    return writeHexLogTo(ctx.trace, data, size);
}

}  // namespace qzn
