#pragma once
// Reading one file of an update package whole: the control file and the images. Anything but a
// regular file counts as a file that cannot be opened, so that a folder, a FIFO without a writer or a
// device such as /dev/zero can neither block the reader nor feed it forever.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzn {

inline constexpr std::uint64_t kAnyFileSize = UINT64_MAX;

// The file's bytes, or nothing when it is not a regular file, cannot be opened, fails while read or holds
// more than limit bytes (then it is not read further, so that a huge file cannot exhaust the memory).
// whyNot, when given, then gets the reason in words ("No such file or directory", "a folder, not a file"),
// so that a person can be told what is wrong with the path.
std::optional<std::vector<std::uint8_t>> readPackageFile(const std::wstring& path, std::string* whyNot = nullptr,
                                                         std::uint64_t limit = kAnyFileSize);

}  // namespace qzn
