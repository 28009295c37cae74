#pragma once
// Where the journals lie: the folder given (--history DIR), else QZN900_HISTORY_DIR, else the station's
// records folder when the package made it (on POSIX, shared by the group that may update units), else
// the user's state folder. Each station appends to a file of its own there, so that a folder shared by several
// machines never has two of them appending to one file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qzn::history {

// An environment variable's value as UTF-8; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
std::optional<std::string> processEnvironment(const char* name);

// The station's records folder that the Debian package makes (root:plugdev, 2775): the technicians of
// a station append to the station's one file there.
inline constexpr const char* kStationJournalFolder = "/var/lib/qzn900-update/history";

// Whether a folder is there.
using FolderTest = std::function<bool(const std::filesystem::path&)>;
bool folderExists(const std::filesystem::path& folder);

// The journal folder; nothing when neither the option nor the environment names one (no home folder).
std::optional<std::filesystem::path> journalFolder(const std::optional<std::string>& option,
                                                    const EnvironmentLookup& environment = processEnvironment,
                                                    const FolderTest& exists = folderExists);

// "<station>.jsonl", the host name made safe for a file name on every system.
std::string stationFileName(const std::string& station);

}  // namespace qzn::history
