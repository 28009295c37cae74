#pragma once
// Where dialog templates and icons come from: the resource module when one was chosen at start-up,
// otherwise the executable. The same choice serves the texts (platform/texts.h).
#include <windows.h>

namespace qzn {

HINSTANCE currentResourceInstance();

}  // namespace qzn
