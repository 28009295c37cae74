#include "history/journal_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

#include "history/journal_chain.h"

namespace qzn::history {

namespace {

std::string failure(const char* what, const std::filesystem::path& file, int error) {
    return std::string(what) + " " + file.string() + ": " + std::strerror(error);
}

// Whether the file's last byte is not a line end (an empty file is not torn).
bool endsTorn(int fd, off_t size) {
    if (size == 0) return false;
    char last = '\n';
    return ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

class OpenFile {
public:
    explicit OpenFile(int fd = -1) : m_fd(fd) {}
    ~OpenFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The journal opened for appending, or why not: in its folder as found (never through a link in the
// journal's own name), a plain file of this user or of the folder's group. A pipe placed there opens at
// once (O_NONBLOCK) and is refused before anything is written to it.
std::optional<std::string> openJournal(const std::filesystem::path& file, OpenFile& journal) {
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const OpenFile folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return failure("cannot open the folder of", file, errno);
    struct stat folderInfo {};
    if (::fstat(folder.get(), &folderInfo) != 0) return failure("cannot examine the folder of", file, errno);
    const std::string name = file.filename().string();
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    bool created = true;
    int fd = ::openat(folder.get(), name.c_str(), flags | O_CREAT | O_EXCL, 0664);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::openat(folder.get(), name.c_str(), flags);
    }
    if (fd < 0) {
        if (errno == ELOOP) return "cannot open " + file.string() + ": it is a symbolic link; a journal is written only as a plain file";
        return failure("cannot open", file, errno);
    }
    OpenFile opened(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failure("cannot examine", file, errno);
    if (!S_ISREG(info.st_mode)) return "cannot write to " + file.string() + ": it is not a plain file";
    // In a folder that the station's technicians share (its group's, set-group-ID), the journal is the
    // group's to write, so that each of them leaves records in the station's one file.
    const bool shared = (folderInfo.st_mode & S_ISGID) != 0 && (folderInfo.st_mode & S_IWGRP) != 0;
    if (created && shared && ::fchmod(fd, 0664) == 0) info.st_mode = (info.st_mode & ~07777u) | 0664;
    const JournalOwnership facts{static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_gid),
                                 static_cast<unsigned>(info.st_mode & 07777), static_cast<unsigned long>(info.st_nlink),
                                 static_cast<unsigned>(::geteuid()), static_cast<unsigned>(folderInfo.st_gid),
                                 (folderInfo.st_mode & S_ISGID) != 0};
    if (auto refused = journalOwnershipRefusal(facts)) return "cannot write to " + file.string() + ": " + *refused;
    // Writes to a plain file never wait for a reader; the flag only kept the open from waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    journal.reset(opened.release());
    return std::nullopt;
}

// The line made under the writers' lock (it may read the file's last line) and appended in one write.
std::optional<std::string> append(const std::filesystem::path& file,
                                  const std::function<std::optional<std::string>(int fd, off_t size, std::string& line)>& make) noexcept {
    try {
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return "cannot create " + file.parent_path().string() + ": " + ec.message();
        OpenFile journal;
        if (auto refused = openJournal(file, journal)) return refused;
        const int fd = journal.get();
        // The writers of the station take turns: the look at the last line and the write are one step, or
        // a line half written by another process would look torn and earn a needless line end.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat info {};
        std::string whole;
        std::optional<std::string> result;
        if (::fstat(fd, &info) != 0) {
            result = failure("cannot examine", file, errno);
        } else {
            result = make(fd, info.st_size, whole);
        }
        if (!result) {
            // A line torn by a power cut would swallow the next one: that one starts on a line of its own.
            if (endsTorn(fd, info.st_size)) whole.insert(0, "\n");
            // O_APPEND puts the whole of one write at the end of the file, whoever else appends at once.
            const ssize_t written = ::write(fd, whole.data(), whole.size());
            if (written < 0) {
                result = failure("cannot write to", file, errno);
            } else if (static_cast<std::size_t>(written) != whole.size()) {
                result = "cannot write to " + file.string() + ": only part of the line was written";
            } else if (::fsync(fd) != 0) {
                result = failure("cannot flush", file, errno);
            }
        }
        ::flock(fd, LOCK_UN);
        return result;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace

std::optional<std::string> appendJournalLine(const std::filesystem::path& file, const std::string& line) noexcept {
    return append(file, [&line](int, off_t, std::string& whole) -> std::optional<std::string> {
        whole = line;
        return std::nullopt;
    });
}

std::optional<std::string> appendJournalRecord(const std::filesystem::path& file, UpdateRecord record) noexcept {
    return append(file, [&file, &record](int fd, off_t size, std::string& whole) -> std::optional<std::string> {
        const ReadAt readAt = [fd](char* buffer, std::size_t count, std::uint64_t offset) -> long long {
            return ::pread(fd, buffer, count, static_cast<off_t>(offset));
        };
        std::optional<std::string> chain = lastLineSha256(readAt, static_cast<std::uint64_t>(size));
        if (!chain) return failure("cannot read", file, errno);
        record.previousLineSha256 = std::move(*chain);
        whole = journalLine(record);
        return std::nullopt;
    });
}

}  // namespace qzn::history
