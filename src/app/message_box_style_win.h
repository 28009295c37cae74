#pragma once
// The icon a message box gets when its caller asked for none.
#include <windows.h>

namespace qzn {

// OK and OK/Cancel boxes get the warning icon, Yes/No and Yes/No/Cancel boxes the question icon; a type
// that names an icon, or any other button set, is returned unchanged.
UINT withDefaultIcon(UINT type);

}  // namespace qzn
