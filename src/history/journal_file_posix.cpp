#include "history/journal_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qzn::history {

struct JournalFile::Hold {
    void* address = nullptr;
    std::size_t size = 0;
    ~Hold() {
        if (address) ::munmap(address, size);
    }
};

JournalFile::JournalFile(std::unique_ptr<Hold> hold, std::string_view text) : m_hold(std::move(hold)), m_text(text) {}
JournalFile::JournalFile(JournalFile&&) noexcept = default;
JournalFile& JournalFile::operator=(JournalFile&&) noexcept = default;
JournalFile::~JournalFile() = default;

std::optional<JournalFile> JournalFile::open(const std::filesystem::path& file, std::string& why) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    auto hold = std::make_unique<Hold>();
    if (info.st_size > 0) {
        // Mapped in one go: the pages are the system's cache of the file, neither copied nor faulted in
        // one by one. A writer that appends meanwhile adds bytes beyond the size read here, which this
        // reading leaves for the next.
        hold->size = static_cast<std::size_t>(info.st_size);
        void* address = ::mmap(nullptr, hold->size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (address == MAP_FAILED) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        hold->address = address;
    }
    ::close(fd);
    const std::string_view text(static_cast<const char*>(hold->address), hold->address ? hold->size : 0);
    return JournalFile(std::move(hold), text);
}

}  // namespace qzn::history
