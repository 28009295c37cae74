/*
 * Turns a PackageCheck that found problems into what the commands show: a heading text for each
 * problem, followed by its own reason. Printing walks through all the problems, while the summary
 * takes its text and number from the first one and joins every reason into one line. Both read the
 * reasons as they stand at that moment, so a note on the control file has to be added before
 * either is called.
 */
#include "cli/view/package_report.h"

#include "cli/view/signature_report.h"
#include "cli/view/sums_report.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/update_status.h"

namespace qzn::cli {

unsigned problemTextId(PackageItem item) {
    switch (item) {
        case PackageItem::ControlFile: return kTextBadControlFile;
        case PackageItem::FirmwareImage: return kTextFirmwareUnreadable;
        case PackageItem::BootLoaderImage: return kTextBootLoaderUnreadable;
        case PackageItem::Signature: return kTextSignatureRefused;
        case PackageItem::Sums: return kTextPackageNotWhole;
    }
    return kTextBadControlFile;
}

void addControlFileNote(PackageCheck& check, const std::string& note) {
    // Only a controlResult of -1 takes the note. It is appended with no separator, so the caller's
    // note brings its own.
    if (note.empty() || check.controlResult != -1) return;
    for (PackageProblem& problem : check.problems) {
        if (problem.item == PackageItem::ControlFile) problem.reason += note;
    }
}

std::wstring problemText(const PackageCheck& check, const PackageProblem& problem) {
    // These two headings are built from the detailed results in check, which the item alone cannot
    // give.
    if (problem.item == PackageItem::Signature) return signatureProblemText(check.signature);
    return problem.item == PackageItem::Sums ? sumsProblemText(check.sums) : loadResString(problemTextId(problem.item));
}

void printPackageProblems(std::FILE* out, const PackageCheck& check) {
    for (const PackageProblem& problem : check.problems) {
        std::fprintf(out, "%s\n%s\n", wideToUtf8(problemText(check, problem)).c_str(), problem.reason.c_str());
    }
    std::fflush(out);
}

std::string joinedReasons(const PackageCheck& check) {
    std::string reasons;
    for (const PackageProblem& problem : check.problems) reasons += (reasons.empty() ? "" : "; ") + problem.reason;
    return reasons;
}

RunSummary badPackageSummary(const PackageCheck& check) {
    RunSummary summary;
    summary.outcome = Outcome::BadPackage;
    // Needs at least one problem: front() on an empty list is undefined, so callers come here only
    // after a check that found something.
    const PackageProblem& first = check.problems.front();
    summary.messageNumber = problemTextId(first.item);
    summary.text = problemText(check, first);
    // An image that cannot be read is what the update itself would have failed with (-2); a control
    // file, and a file that its SHA256SUMS does not vouch for, have no code of their own.
    if (first.item == PackageItem::FirmwareImage || first.item == PackageItem::BootLoaderImage) {
        summary.statusCode = ERR_IMAGE_OPEN;
    }
    // The sums result goes along even when another problem comes first and supplies the text.
    if (!check.sums.passes()) summary.sums = check.sums;
    summary.reason = joinedReasons(check);
    return summary;
}

}  // namespace qzn::cli
