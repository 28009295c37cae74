#include "history/journal_chain.h"

#include <vector>

#include "digest/sha256.h"

namespace qzn::history {

std::optional<std::string> lastLineSha256(const ReadAt& readAt, std::uint64_t fileSize) {
    if (fileSize == 0) return std::string(kFirstLineChain);
    // The file's last line ends at its end, or one byte before it at its line end.
    constexpr std::size_t kStep = 64 * 1024;
    std::vector<char> buffer(kStep);
    std::uint64_t lineEnd = fileSize;
    if (readAt(buffer.data(), 1, fileSize - 1) != 1) return std::nullopt;
    if (buffer[0] == '\n') --lineEnd;
    // Back to the line end before it, a step at a time: a line may be longer than any one read.
    std::uint64_t lineStart = 0;
    for (std::uint64_t at = lineEnd; at > 0;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, at));
        at -= take;
        if (readAt(buffer.data(), take, at) != static_cast<long long>(take)) return std::nullopt;
        std::size_t i = take;
        while (i > 0 && buffer[i - 1] != '\n') --i;
        if (i > 0) {
            lineStart = at + i;
            break;
        }
    }
    Sha256Stream digest;
    for (std::uint64_t at = lineStart; at < lineEnd;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, lineEnd - at));
        if (readAt(buffer.data(), take, at) != static_cast<long long>(take)) return std::nullopt;
        digest.add(std::string_view(buffer.data(), take));
        at += take;
    }
    return digest.hex();
}

}  // namespace qzn::history
