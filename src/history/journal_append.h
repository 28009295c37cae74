#pragma once
// Appending one record line to a journal. The line goes to the file in a single append write and is
// flushed to the disk before the call returns: several sessions and processes on one station append to
// the same file, and an append of one write is never interleaved with another's, nor torn except by a
// power cut (which the reader then skips).
//
// A journal may lie in a folder that other users write (a line's shared records folder). It is written
// only when it is a plain file of its own (no link, no device or pipe, no second name) that belongs to the
// user or to the records folder's group; otherwise the reason is given and nothing is written.
#include <filesystem>
#include <optional>
#include <string>

#include "history/update_record.h"

namespace qzn::history {

// Appends line (a whole line, "\n" at its end) to file, creating the file's folder when it is missing.
// Nothing on success, otherwise why it failed. Never throws.
std::optional<std::string> appendJournalLine(const std::filesystem::path& file, const std::string& line) noexcept;

// Appends the record's line, chained to the line before it in file: its previousLineSha256 is set to the
// SHA-256 of that line (kFirstLineChain for the first), read while no other writer may append.
std::optional<std::string> appendJournalRecord(const std::filesystem::path& file, UpdateRecord record) noexcept;

// Why a journal with this owner, group and mode is not written by this user, when it is not: the user
// owns it, or it belongs to the group of a records folder that gives its files its group (set-group-ID),
// and no other user may write it.
struct JournalOwnership {
    unsigned fileUser = 0;
    unsigned fileGroup = 0;
    unsigned fileMode = 0;
    unsigned long links = 1;
    unsigned user = 0;
    unsigned folderGroup = 0;
    bool folderGivesGroup = false;
};
std::optional<std::string> journalOwnershipRefusal(const JournalOwnership& facts);

}  // namespace qzn::history
