/*
 * Picks the folder to read the update package from and words the note about a folder it skipped.
 * Off Windows, the one-argument overload gathers the program's and current folders and hands them
 * to the three-argument one, which looks on disk for the control file. A skipped folder travels in
 * passedOver to passedOverNote.
 */
#include "cli/commands/package_location.h"

#include <filesystem>
#include <system_error>

#include "cli/texts/cli_texts.h"
#include "package/package_check.h"
#include "package/update_control.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn::cli {

PackageLocation locatePackage(const std::optional<std::wstring>& given, const std::wstring& programDir,
                              const std::wstring& currentDir) {
    if (given) return {*given, {}};
    if (fileExists(joinPath(programDir, kControlFileName))) return {programDir, {}};
    // The current folder is not checked here, so it may lack a control file too; passedOver lets
    // the caller name both places.
    return {currentDir, programDir};
}

PackageLocation locatePackage(const std::optional<std::wstring>& given) {
#if defined(_WIN32)
    return {given.value_or(getModuleDir()), {}};
#else
    if (given) return {*given, {}};
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    // Without a current folder only the program's own is left, and since nothing was skipped,
    // passedOver stays empty.
    if (error) return {getModuleDir(), {}};
    return locatePackage(given, getModuleDir(), utf8ToWide(current.string()));
#endif
}

std::string passedOverNote(const PackageLocation& location, TextLanguage language) {
    if (location.passedOver.empty()) return {};
    return wideToUtf8(cliText(CliText::PackagePassedOver, language, {utf8ToWide(displayPath(location.passedOver))}));
}

}  // namespace qzn::cli
