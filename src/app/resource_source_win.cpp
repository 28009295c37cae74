/*
 * Falls back to the executable's own handle when no resource module is set.
 */
#include "resource_source_win.h"

#include "platform/texts.h"

namespace qzn {

HINSTANCE currentResourceInstance() {
    if (void* module = resourceModule()) return static_cast<HINSTANCE>(module);
    return GetModuleHandleW(nullptr);
}

}  // namespace qzn
