#pragma once
// Where qzn900-update looks for the update package when --package is not given: in the program's own
// folder, where the dialog looks too. An installed program lies in /usr/bin, where no package ever
// does, so on POSIX the current folder is taken when the program's folder holds no control file.
#include <optional>
#include <string>

#include "platform/texts.h"

namespace qzn::cli {

struct PackageLocation {
    std::wstring dir;
    // The program's folder when it was passed over for lack of a control file; empty otherwise.
    std::wstring passedOver;
};

// given: --package, if any.
PackageLocation locatePackage(const std::optional<std::wstring>& given);

// The rule itself, for any program and current folder (the POSIX rule; Windows keeps to programDir).
PackageLocation locatePackage(const std::optional<std::wstring>& given, const std::wstring& programDir,
                              const std::wstring& currentDir);

// What to add to the reason of a control file that could not be read: where else was looked.
std::string passedOverNote(const PackageLocation& location, TextLanguage language = TextLanguage::English);

}  // namespace qzn::cli
