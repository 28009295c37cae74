#include "history/journal_file.h"

#include <fstream>

namespace qzn::history {

struct JournalFile::Hold {
    std::string bytes;
};

JournalFile::JournalFile(std::unique_ptr<Hold> hold, std::string_view text) : m_hold(std::move(hold)), m_text(text) {}
JournalFile::JournalFile(JournalFile&&) noexcept = default;
JournalFile& JournalFile::operator=(JournalFile&&) noexcept = default;
JournalFile::~JournalFile() = default;

std::optional<JournalFile> JournalFile::open(const std::filesystem::path& file, std::string& why) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in.is_open()) {
        why = "cannot be opened";
        return std::nullopt;
    }
    // Read at its size: one allocation, no copying as a stream grows.
    const std::streamoff size = in.tellg();
    auto hold = std::make_unique<Hold>();
    hold->bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.seekg(0);
    if (size > 0 && !in.read(hold->bytes.data(), size)) {
        why = "cannot be read";
        return std::nullopt;
    }
    const std::string_view text = hold->bytes;
    return JournalFile(std::move(hold), text);
}

}  // namespace qzn::history
