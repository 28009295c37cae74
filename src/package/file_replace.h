#pragma once
// A small file written whole or not at all: into a temporary file beside it, flushed to the disk, then
// renamed over the old one, so that a reader sees either the old content or the new.
#include <string>
#include <string_view>

namespace qzn {

// True when path now holds content; otherwise whyNot gets the reason and the old file is untouched.
bool replaceFileContent(const std::wstring& path, std::string_view content, std::string* whyNot);

}  // namespace qzn
