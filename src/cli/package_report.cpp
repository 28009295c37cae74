/*
 * Turns the problems of a package check into output, either as localized headings with reasons on
 * a stream or as one joined string. The note, if there is one, must be added before either is
 * produced.
 */
#include "cli/package_report.h"

#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn::cli {

unsigned problemTextId(PackagePart part) {
    switch (part) {
        case PackagePart::ControlFile: return kTextBadControlFile;
        case PackagePart::FirmwareImage: return kTextFirmwareUnreadable;
        case PackagePart::BootLoaderImage: return kTextBootLoaderUnreadable;
    }
    return kTextBadControlFile;
}

void addControlFileNote(PackageCheck& check, const std::string& note) {
    // The note applies only when the control file gave no usable record (-1); with other results
    // the reasons stay unchanged.
    if (note.empty() || check.controlResult != -1) return;
    for (PackageProblem& problem : check.problems) {
        if (problem.part == PackagePart::ControlFile) problem.reason += note;
    }
}

void printPackageProblems(std::FILE* out, const PackageCheck& check) {
    for (const PackageProblem& problem : check.problems) {
        std::fprintf(out, "%s\n%s\n", wideToUtf8(loadResString(problemTextId(problem.part))).c_str(),
                     problem.reason.c_str());
    }
    std::fflush(out);
}

std::string joinedReasons(const PackageCheck& check) {
    std::string reasons;
    // Two reasons "a" and "b" give "a; b"; no problems give an empty string.
    for (const PackageProblem& problem : check.problems) reasons += (reasons.empty() ? "" : "; ") + problem.reason;
    return reasons;
}

}  // namespace qzn::cli
