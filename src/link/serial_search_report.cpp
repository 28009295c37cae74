/*
 * Words the outcome of a device search as one line. The overload that takes findings spreads the
 * failures over an errno list parallel to the candidates and passes it to the list overload, which
 * builds the text from the system's message for each error.
 */
#include "link/serial_search_report.h"

#include <cerrno>
#include <system_error>

namespace qzn {

std::string serialSearchReason(const std::string& searched, const std::vector<std::string>& candidates,
                               const std::vector<int>& openErrors) {
    if (candidates.empty()) {
        // Start position 0 lets rfind match at the beginning only, so a pattern with "USB "
        // further in is still worded as a pattern.
        const bool byIdentity = searched.rfind("USB ", 0) == 0;
        return byIdentity ? "no serial device of " + searched + " is connected" : "no device matches " + searched;
    }
    std::string reason;
    std::vector<std::string> opened;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        // A candidate past the end of openErrors counts as opened, just as a 0 does.
        const int error = k < openErrors.size() ? openErrors[k] : 0;
        if (error == 0) {
            opened.push_back(candidates[k]);
            continue;
        }
        if (!reason.empty()) reason += "; ";
        reason += "cannot open " + candidates[k] + ": " + std::generic_category().message(error);
        if (error == EACCES) {
            reason += " (the user must be in the group plugdev: sudo adduser $USER plugdev, log in again and "
                      "connect the unit anew)";
        }
    }
    // A single device that opens needs no remark; from two on the choice is ambiguous, so they are
    // named.
    if (opened.size() >= 2) {
        std::string list;
        for (const std::string& path : opened) list += (list.empty() ? "" : ", ") + path;
        reason += (reason.empty() ? "" : "; ") + ("each opens: " + list);
    }
    return reason;
}

std::string serialSearchReason(const UnitSearchFindings& findings) {
    std::vector<int> errors(findings.candidates.size(), 0);
    for (const DeviceOpenFailure& failure : findings.failures) {
        for (std::size_t k = 0; k < findings.candidates.size(); ++k) {
            // The test for 0 lets a path listed twice take two failures, one for each entry.
            if (findings.candidates[k] == failure.path && errors[k] == 0) {
                errors[k] = failure.error;
                break;
            }
        }
    }
    return serialSearchReason(findings.searched, findings.candidates, errors);
}

std::string openErrorText(const DeviceOpenFailure& failure) { return std::generic_category().message(failure.error); }

}  // namespace qzn
