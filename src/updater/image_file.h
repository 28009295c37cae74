#pragma once
// Reading an update image whole, as the transfers need it.
#include <optional>
#include <string>

#include "protocol/t_frame.h"

namespace qzn {

// The file's bytes, or nothing when it cannot be opened or read. Only a regular file is an image: a
// directory (the path of an empty file name) cannot be opened, as on Windows, and neither can a FIFO or
// a device such as /dev/zero, which would block the transfer or feed it forever.
std::optional<Bytes> readImageFile(const std::wstring& path);

}  // namespace qzn
