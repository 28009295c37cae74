#pragma once
// Reading one file of an update package whole: the control file and the images. Anything but a
// regular file counts as a file that cannot be opened, so that a folder, a FIFO without a writer or a
// device such as /dev/zero can neither block the reader nor feed it forever.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzn {

// The file's bytes, or nothing when it is not a regular file, cannot be opened or fails while read.
// whyNot, when given, then gets the reason in words ("No such file or directory", "a folder, not a file"),
// so that a person can be told what is wrong with the path.
std::optional<std::vector<std::uint8_t>> readPackageFile(const std::wstring& path, std::string* whyNot = nullptr);

// The SHA-256 of the file named name in the package folder dir, as lower-case hex, read as above; empty
// when there is no name or the file cannot be read.
std::string packageFileSha256(const std::wstring& dir, const std::wstring& name);

}  // namespace qzn
