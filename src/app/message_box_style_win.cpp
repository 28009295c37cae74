/*
 * Chooses the icon from the button bits alone, so MB_YESNO (0x04) comes back as 0x24, with
 * MB_ICONQUESTION (0x20) added.
 */
#include "message_box_style_win.h"

namespace qzn {

UINT withDefaultIcon(UINT type) {
    if ((type & MB_ICONMASK) != 0) return type;
    switch (type & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            return type | MB_ICONWARNING;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return type | MB_ICONQUESTION;
        default:
            return type;
    }
}

}  // namespace qzn
