// The command line's texts: every one has both forms, with the same values put in.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/texts/cli_texts.h"

namespace qzn::cli {
namespace {

std::multiset<std::string> placeholders(const std::string& text) {
    std::multiset<std::string> found;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '{' && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}') found.insert(text.substr(i, 3));
    }
    return found;
}

bool hasNonAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return true;
    }
    return false;
}

TEST(CliTexts, EveryTextHasAJapaneseFormWithTheSameValues) {
    for (const CliTextForms& text : allCliTexts()) {
        const std::string english = text.english;
        const std::string japanese = text.japanese;
        EXPECT_FALSE(english.empty()) << text.name;
        // A Japanese form is written in Japanese: an English line copied over is no translation.
        EXPECT_TRUE(hasNonAscii(japanese)) << text.name << " has no Japanese form: \"" << japanese << "\"";
        EXPECT_EQ(placeholders(english), placeholders(japanese)) << text.name;
    }
}

TEST(CliTexts, PutsTheValuesInTheirPlaces) {
    EXPECT_EQ(cliText(CliText::UnitsUpdating, TextLanguage::English, {L"3", L"a, b, c"}), L"Updating 3 units: a, b, c");
    EXPECT_EQ(cliText(CliText::UnitsUpdating, TextLanguage::Japanese, {L"3", L"a, b, c"}),
              L"3 台をアップデートします: a, b, c");
    // A value missing gives nothing, never a stray placeholder.
    EXPECT_EQ(cliText(CliText::UnitsUpdating, TextLanguage::English, {L"3"}), L"Updating 3 units: ");
}

}  // namespace
}  // namespace qzn::cli
