/*
 * Settles which folder holds the journals and what a station's file in it is called. journalFolder
 * tries its candidates in a fixed order and returns the first that fits, creating nothing. The
 * environment and the folder test are passed in, so the choice can be run without touching the
 * real system.
 */
#include "history/journal_place.h"

#include <cstdlib>

#include "platform/file_path.h"
#include "platform/text_convert.h"

namespace qzn::history {

namespace {

// A variable set to an empty text counts as unset, so journalFolder goes on to its next candidate.
std::optional<std::string> nonEmpty(const EnvironmentLookup& environment, const char* name) {
    std::optional<std::string> value = environment(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::filesystem::path pathOf(const std::string& utf8) { return toFsPath(utf8ToWide(utf8)); }

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
#if defined(_WIN32)
    // The wide call keeps characters that the process's code page could not hold.
    const wchar_t* value = _wgetenv(utf8ToWide(name).c_str());
    if (value == nullptr) return std::nullopt;
    return wideToUtf8(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

bool folderExists(const std::filesystem::path& folder) {
    std::error_code ec;
    // With ec given, a failed look yields false instead of throwing, so journalFolder passes on to
    // the user's own folder.
    return std::filesystem::is_directory(folder, ec);
}

std::optional<std::filesystem::path> journalFolder(const std::optional<std::string>& option,
                                                    const EnvironmentLookup& environment, const FolderTest& exists) {
    if (option && !option->empty()) return pathOf(*option);
    if (const auto dir = nonEmpty(environment, "QZN900_HISTORY_DIR")) return pathOf(*dir);
#if defined(_WIN32)
    (void)exists;
    if (const auto local = nonEmpty(environment, "LOCALAPPDATA")) return pathOf(*local) / "QZN900-update";
#else
    // Only this candidate must exist already; the others are returned untested.
    if (exists(kStationJournalFolder)) return std::filesystem::path(kStationJournalFolder);
    if (const auto state = nonEmpty(environment, "XDG_STATE_HOME")) return pathOf(*state) / "qzn900-update";
    if (const auto home = nonEmpty(environment, "HOME")) return pathOf(*home) / ".local" / "state" / "qzn900-update";
#endif
    return std::nullopt;
}

std::string stationFileName(const std::string& station) {
    std::string name;
    for (const char c : station) {
        // Judged byte by byte, with a leading dot replaced too: ".lab 1" becomes "_lab_1.jsonl".
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || (c == '.' && !name.empty());
        name += safe ? c : '_';
    }
    // A name of dots alone, or none, would not be a file of its own.
    if (name.empty()) name = "station";
    // journalFilesOf picks files by this ending, so both must change together.
    return name + ".jsonl";
}

}  // namespace qzn::history
