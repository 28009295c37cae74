#pragma once
// A journal file read piece by piece. The folder may be shared with other users: the file is opened as
// itself (never through a symbolic link in its name), only when it is a plain file (a pipe placed there
// would keep the reading waiting for ever), and read rather than mapped, so that a file cut shorter
// while it is read ends the reading early instead of faulting it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qzn::history {

class JournalFile {
public:
    // The file opened; nothing, with why, when it cannot be opened or is no plain file.
    static std::optional<JournalFile> open(const std::filesystem::path& file, std::string& why);

    // Up to size bytes of what follows; 0 at the end (the end of the bytes the file had when it was
    // opened: what is appended meanwhile is left for the next reading); nothing, with why, on a failure.
    std::optional<std::size_t> read(char* buffer, std::size_t size, std::string& why);
    // The bytes left to read.
    std::uint64_t size() const { return m_left; }

    JournalFile(JournalFile&& other) noexcept;
    JournalFile& operator=(JournalFile&& other) noexcept;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    ~JournalFile();

private:
    JournalFile(std::intptr_t handle, std::uint64_t size) : m_handle(handle), m_left(size) {}
    std::intptr_t m_handle;  // the system's handle of the open file
    std::uint64_t m_left;
};

}  // namespace qzn::history
