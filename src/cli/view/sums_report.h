#pragma once
// What the command line says about a package's SHA256SUMS, in the run's language: the one line under
// text 1016 naming the file (and, for a damaged file, both digests), and the fields the JSON result adds.
#include <string>

#include <picojson.h>

#include "package/package_check.h"
#include "platform/texts.h"

namespace qzn::cli {

// The line for a check that did not pass; empty for one that did.
std::wstring sumsLine(const SumsCheck& check, TextLanguage language);

// Puts sumsLine in place of the English reason of the package's SHA256SUMS problem, if it has one.
void useLanguageForSums(PackageCheck& check, TextLanguage language);

// Text 1016 with the file it names.
std::wstring sumsProblemText(const SumsCheck& check);

// "file", "expected" and "actual" of a check that did not pass (expected and actual null unless a file
// differs), added to a JSON result beside its other fields; nothing for one that passed.
void addSumsFields(picojson::object& object, const SumsCheck& check);

}  // namespace qzn::cli
