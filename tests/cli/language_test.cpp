// The language of qzn900-update: --lang and the POSIX locale variables.
#include "cli/commands/language.h"

#include <gtest/gtest.h>

namespace qzn::cli {
namespace {

struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    TextLanguage expected;
};

TEST(LanguageFromLocale, FirstSetAndNonEmptyVariableDecides) {
    constexpr auto ja = TextLanguage::Japanese;
    constexpr auto en = TextLanguage::English;
    const LocaleCase cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", ja},
        {nullptr, nullptr, "en_US.UTF-8", en},
        {nullptr, nullptr, nullptr, en},               // nothing set
        {"", "", "", en},                              // set but empty counts as unset
        {"C", nullptr, "ja_JP.UTF-8", en},             // LC_ALL wins
        {"", "ja_JP.eucJP", "en_US.UTF-8", ja},        // then LC_MESSAGES
        {"", "", "ja", ja},
        {nullptr, "en_GB", "ja_JP.UTF-8", en},
        {"ja_JP.UTF-8", "en_US", "en_US", ja},
        {nullptr, nullptr, "POSIX", en},
        {nullptr, nullptr, "j", en},                   // too short to be Japanese
        {nullptr, nullptr, "JA_JP", en},               // locale names are case-sensitive
    };
    for (const LocaleCase& c : cases) {
        EXPECT_EQ(languageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lcMessages ? c.lcMessages : "(unset)") << " / "
            << (c.lang ? c.lang : "(unset)");
    }
}

TEST(ParseLanguage, OnlyJaAndEn) {
    EXPECT_EQ(parseLanguage("ja"), TextLanguage::Japanese);
    EXPECT_EQ(parseLanguage("en"), TextLanguage::English);
    for (const char* bad : {"", "JA", "jp", "ja_JP", "english", "fr"}) EXPECT_EQ(parseLanguage(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qzn::cli
