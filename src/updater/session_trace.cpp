/*
 * Packs the variadic arguments into a va_list for the log writer and returns its result.
 */
#include "updater/session_trace.h"

#include <cstdarg>

namespace qzn {

int traceF(const UpdateContext& ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vwriteLogFTo(ctx.trace, format, args);
    va_end(args);
    return result;
}

}  // namespace qzn
