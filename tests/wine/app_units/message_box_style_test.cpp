// The icon a message box gets when the caller names none.
#include "message_box_style_win.h"

#include <gtest/gtest.h>

namespace {

struct IconCase {
    const char* what;
    UINT type;
    UINT expected;
};

// Each expected value is the whole style word, so a lost or added flag fails as surely as a wrong
// icon. For the last row, 0x40000 (topmost) and 0x100 (second button) go in and 0x40130 must come
// out, the warning icon being 0x30. Retry/Cancel comes back unchanged because the default covers
// only the OK and Yes/No families.
const IconCase kIconCases[] = {
    {"OK without icon: warning", MB_OK, MB_OK | MB_ICONWARNING},
    {"OK/Cancel without icon: warning", MB_OKCANCEL, MB_OKCANCEL | MB_ICONWARNING},
    {"Yes/No without icon: question", MB_YESNO, MB_YESNO | MB_ICONQUESTION},
    {"Yes/No/Cancel without icon: question", MB_YESNOCANCEL, MB_YESNOCANCEL | MB_ICONQUESTION},
    {"information asked for stays", MB_OK | MB_ICONINFORMATION, MB_OK | MB_ICONINFORMATION},
    {"Yes/No with information stays", MB_YESNO | MB_ICONINFORMATION, MB_YESNO | MB_ICONINFORMATION},
    {"error icon stays", MB_OK | MB_ICONERROR, MB_OK | MB_ICONERROR},
    {"Retry/Cancel gets none", MB_RETRYCANCEL, MB_RETRYCANCEL},
    {"other flags survive", MB_OK | MB_TOPMOST | MB_DEFBUTTON2, MB_OK | MB_TOPMOST | MB_DEFBUTTON2 | MB_ICONWARNING},
};

TEST(MessageBoxStyle, DefaultIconByButtons) {
    for (const IconCase& c : kIconCases) {
        EXPECT_EQ(qzn::withDefaultIcon(c.type), c.expected) << c.what;
    }
}

}  // namespace
