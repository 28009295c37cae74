#include "package/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/file_path.h"

namespace qzn {

namespace {

std::string errnoText() { return std::error_code(errno, std::generic_category()).message(); }

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool replaceFileContent(const std::wstring& path, std::string_view content, std::string* whyNot) {
    const std::string target = toFsPath(path).string();
    // A new file of a name no one can foresee (mkostemp: O_CREAT | O_EXCL, which never follows a link), so
    // that nothing placed beside the target in a shared folder is written through.
    std::string temporary = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *whyNot = "cannot create " + temporary + ": " + errnoText();
        return false;
    }
    ::fchmod(fd, 0644);
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    const std::string writeError = written ? "" : errnoText();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *whyNot = "cannot write " + temporary + ": " + (written ? errnoText() : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        *whyNot = "cannot rename " + temporary + " to " + target + ": " + errnoText();
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    const std::string folder = toFsPath(path).parent_path().string();
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace qzn
