#pragma once
// history --verify: whether each journal's lines are the ones its writers appended, in their order. Each
// record line names the SHA-256 of the line before it (journal_chain.h), so a line edited, removed or
// moved shows at the first line after it that no longer follows its predecessor. (Lines cut from the end
// leave no such trace: the count of a file's lines is its own to keep.)
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qzn::history {

struct JournalChain {
    enum class State {
        Verified,    // every record line follows the line before it
        NotChained,  // no line names the one before it: written by a version that did not
        Broken,      // brokenAt does not follow the line before it
        Unreadable,  // why
    };
    std::filesystem::path file;
    State state = State::NotChained;
    std::size_t lines = 0;
    std::size_t brokenAt = 0;  // from 1
    std::string why;
};

using JournalSource = std::function<std::optional<std::size_t>(char* buffer, std::size_t size, std::string& why)>;

// The chain of one journal's bytes, read from source.
JournalChain checkJournalChain(const std::filesystem::path& file, const JournalSource& source);

// The chain of every *.jsonl file of folder, in the order of their names.
std::vector<JournalChain> checkJournalChains(const std::filesystem::path& folder);

}  // namespace qzn::history
