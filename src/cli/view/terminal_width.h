#pragma once
// The width of the terminal that a stream writes to, asked afresh at each redraw, since the user may
// resize the window during an update.
#include <cstdio>
#include <optional>

namespace qzn::cli {

// Columns of the terminal behind out; nothing when out is no terminal or the system does not say.
std::optional<int> terminalColumns(std::FILE* out);

// Lets the terminal behind out take cursor movements (escape sequences), which a Windows console takes
// only when asked to; false when it cannot.
bool enableCursorMovement(std::FILE* out);

// The width a line drawn in place may use when the terminal does not say.
inline constexpr int kDefaultColumns = 80;

}  // namespace qzn::cli
