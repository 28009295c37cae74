/*
 * Refuses on the first rule broken: a single name, then ownership by the user or the folder's
 * group, then no write access for others. It works on the given facts alone and touches no file.
 */
#include "history/journal_append.h"

namespace qzn::history {

std::optional<std::string> journalOwnershipRefusal(const JournalOwnership& facts) {
    if (facts.links != 1) return std::string("it has other names (hard links); a journal is written only as a file of its own");
    const bool usersOwn = facts.fileUser == facts.user;
    const bool groupsOwn = facts.folderGivesGroup && facts.fileGroup == facts.folderGroup;
    if (!usersOwn && !groupsOwn) {
        return "it belongs to user " + std::to_string(facts.fileUser) + " and group " + std::to_string(facts.fileGroup) +
               ", neither this user nor the records folder's group";
    }
    // Mode 0664 passes; 0666 is refused, even for the user's own file.
    if ((facts.fileMode & 0002) != 0) return std::string("every user may write it");
    return std::nullopt;
}

}  // namespace qzn::history
