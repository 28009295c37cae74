#pragma once
// A file written whole or not at all: into a new temporary file beside it, of a name no one can foresee,
// flushed to the disk, then renamed over the old one, so that a reader sees either the old content or the
// new, and nothing that another user placed in the folder is written through.
#include <string>
#include <string_view>

namespace qzn {

// True when path now holds content; otherwise whyNot gets the reason and the old file is untouched.
bool replaceFileContent(const std::wstring& path, std::string_view content, std::string* whyNot);

}  // namespace qzn
