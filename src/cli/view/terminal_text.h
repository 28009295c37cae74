#pragma once
// Text from records and files as a terminal shows it without acting on it: valid UTF-8 whose control
// characters (C0, DEL, C1 such as the 8-bit CSI) and the marks that turn the direction of text (which
// would show a line other than it is) are blanks.
#include <string>
#include <string_view>

namespace qzn::cli {

std::string blankControls(std::string_view text);

}  // namespace qzn::cli
