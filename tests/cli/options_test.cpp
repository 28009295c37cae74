// Reading the command line: values in both forms, the common options, and what is refused.
#include "cli/commands/cli_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qzn::cli {
namespace {

// Owns the words and offers them as main's argc and argv. The pointers lead into m_words, so the
// words must not change after construction, and the object must outlive any reader made from it.
struct Args {
    explicit Args(std::vector<std::string> words) : m_words(std::move(words)) {
        for (auto& w : m_words) m_pointers.push_back(w.data());
    }
    int argc() const { return static_cast<int>(m_pointers.size()); }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
};

// The first word stands where a program's name would and is not read as an option, which is why
// "run" is never refused here.
CommonOptions readCommon(std::vector<std::string> words) {
    Args args(std::move(words));
    ArgReader reader(args.argc(), args.argv());
    CommonOptions options;
    while (reader.next()) {
        // A word that is no common option becomes a UsageError as well, so "--jsonx" fails by this
        // line if takeCommonOption merely declines it.
        if (!takeCommonOption(reader, options)) throw UsageError("not common: " + reader.arg());
    }
    return options;
}

TEST(CommonOptions, EachFormIsTaken) {
    EXPECT_TRUE(readCommon({"run", "--json"}).json);
    EXPECT_EQ(readCommon({"run", "--lang", "en"}).language, TextLanguage::English);
    EXPECT_EQ(readCommon({"run", "--lang=ja"}).language, TextLanguage::Japanese);
    EXPECT_TRUE(readCommon({"run", "-V"}).version);
    EXPECT_TRUE(readCommon({"run", "--version"}).version);
    EXPECT_TRUE(readCommon({"run", "-h"}).help);
}

TEST(CommonOptions, BadValuesAreUsageErrors) {
    EXPECT_THROW(readCommon({"run", "--lang", "fr"}), UsageError);
    EXPECT_THROW(readCommon({"run", "--lang"}), UsageError);  // no value
    EXPECT_THROW(readCommon({"run", "--lang="}), UsageError);
    EXPECT_THROW(readCommon({"run", "--jsonx"}), UsageError);
}

// --package in both forms, and a second folder refused however it is given.
TEST(PackageOption, OneFolderOnly) {
    // A word that takePackageOption declines is taken as the folder itself. Both ways fill the
    // same dir, which is how a second folder is noticed across the two forms.
    const auto read = [](std::vector<std::string> words) {
        Args args(std::move(words));
        ArgReader reader(args.argc(), args.argv());
        std::optional<std::wstring> dir;
        while (reader.next()) {
            if (!takePackageOption(reader, dir)) setPackageFolder(dir, reader.arg());
        }
        return dir;
    };
    EXPECT_EQ(read({"run"}), std::nullopt);
    EXPECT_EQ(read({"run", "--package", "/p"}), L"/p");
    EXPECT_EQ(read({"run", "--package=/p"}), L"/p");
    EXPECT_EQ(read({"seal", "/p"}), L"/p");
    // The second entry names /p both times: giving the same folder again is refused too.
    const std::vector<std::string> twice[] = {
        {"run", "--package", "/p", "--package", "/q"},
        {"run", "--package=/p", "--package", "/p"},
        {"seal", "/p", "--package", "/q"},
        {"seal", "--package", "/p", "/q"},
    };
    for (const std::vector<std::string>& words : twice) {
        try {
            read(words);
            ADD_FAILURE() << words.size() << " words taken";
        } catch (const UsageError& e) {
            // The text is compared because a UsageError for some other reason, such as a missing
            // value, would otherwise pass.
            EXPECT_STREQ(e.what(), "the package folder is given twice");
        }
    }
    EXPECT_THROW(read({"run", "--package"}), UsageError);  // no value
}

// These scans take the whole command line, program name included, and must get past "--bogus"
// without throwing. A language they do not know gives no value, where takeCommonOption throws a
// UsageError.
TEST(ArgumentScan, JsonAndLanguageBeforeTheOptionsAreRead) {
    Args a({"qzn900-update", "run", "--bogus", "--lang", "en", "--json"});
    EXPECT_TRUE(asksForJson(a.argc(), a.argv()));
    EXPECT_EQ(languageArgument(a.argc(), a.argv()), TextLanguage::English);
    Args b({"qzn900-update", "inspect", "--lang=xx"});
    EXPECT_FALSE(asksForJson(b.argc(), b.argv()));
    EXPECT_EQ(languageArgument(b.argc(), b.argv()), std::nullopt);
}

}  // namespace
}  // namespace qzn::cli
