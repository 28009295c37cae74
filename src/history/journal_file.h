#pragma once
// A journal file's bytes, whole, for as long as the object lives. history reads journals of hundreds of
// megabytes: where the system can, the file is mapped rather than copied.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qzn::history {

class JournalFile {
public:
    // The file's bytes; nothing, with why, when it cannot be opened or read.
    static std::optional<JournalFile> open(const std::filesystem::path& file, std::string& why);

    std::string_view text() const { return m_text; }

    JournalFile(JournalFile&&) noexcept;
    JournalFile& operator=(JournalFile&&) noexcept;
    ~JournalFile();

private:
    struct Hold;
    JournalFile(std::unique_ptr<Hold> hold, std::string_view text);

    std::unique_ptr<Hold> m_hold;  // what keeps the bytes: a mapping or a copy
    std::string_view m_text;
};

}  // namespace qzn::history
