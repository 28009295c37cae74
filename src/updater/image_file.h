#pragma once
// Reading an update image whole, as the transfers need it.
#include <optional>
#include <string>

#include "updater/t_frame.h"

namespace qzn {

// The file's bytes, or nothing when it cannot be opened or read. A directory (the path of an empty file
// name) counts as a file that cannot be opened, as it does on Windows.
std::optional<Bytes> readImageFile(const std::wstring& path);

}  // namespace qzn
