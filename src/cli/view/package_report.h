#pragma once
// How the commands show an update package that cannot be used: each problem under the text that the
// dialog shows for it, with its reason (the path and why) on the next line.
#include <cstdio>
#include <string>

#include "cli/view/run_summary.h"
#include "package/package_check.h"

namespace qzn::cli {

// 1002 for the control file, 1005 for the firmware image, 1014 for the boot-loader image, 1016 for a
// file that SHA256SUMS does not vouch for, 1017 for a signature refused.
unsigned problemTextId(PackageItem item);

// The text a problem is shown under: problemTextId's, 1016 with the file it names.
std::wstring problemText(const PackageCheck& check, const PackageProblem& problem);

// Adds note to the reason of a control file that could not be read.
void addControlFileNote(PackageCheck& check, const std::string& note);

// Each problem's text, then its reason.
void printPackageProblems(std::FILE* out, const PackageCheck& check);

// Every reason in one line, "; " between them.
std::string joinedReasons(const PackageCheck& check);

// The summary of run and list when the package cannot be used: "bad-package" under the first problem's
// text, every reason in one line.
RunSummary badPackageSummary(const PackageCheck& check);

}  // namespace qzn::cli
