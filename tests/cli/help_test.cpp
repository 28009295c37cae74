// The help as a user reads it: in either language, within the terminal's width, and with every result
// code the command can give, the same as the manual pages list.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/result_codes.h"
#include "cli/commands/usage_texts.h"
#include "cli/view/display_width.h"
#include "cli/view/text_wrap.h"
#include "platform/text_convert.h"

namespace qzn::cli {
namespace {

constexpr HelpTopic kTopics[] = {HelpTopic::Program, HelpTopic::Inspect, HelpTopic::List, HelpTopic::Run};
constexpr TextLanguage kLanguages[] = {TextLanguage::English, TextLanguage::Japanese};

std::vector<std::wstring> linesOf(const std::wstring& text) { return wrapText(text, 100000); }

TEST(Help, EveryHelpAndUsageFitsTheWidthInBothLanguages) {
    for (const TextLanguage language : kLanguages) {
        for (const HelpTopic topic : kTopics) {
            for (const int columns : {80, 50}) {
                for (const std::wstring& text : {helpText(topic, language, columns), usageText(topic, language, columns)}) {
                    ASSERT_FALSE(text.empty());
                    for (const std::wstring& line : linesOf(text)) {
                        EXPECT_LT(displayColumns(line), columns)
                            << columns << " columns, topic " << static_cast<int>(topic) << ": " << wideToUtf8(line);
                    }
                }
            }
        }
    }
}

TEST(Help, JapaneseHelpIsJapanese) {
    for (const HelpTopic topic : kTopics) {
        const std::wstring english = helpText(topic, TextLanguage::English, 80);
        const std::wstring japanese = helpText(topic, TextLanguage::Japanese, 80);
        EXPECT_NE(english, japanese);
        // Every line with words in it has Japanese in it, but for the options' names and the synopses.
        for (const std::wstring& line : linesOf(helpText(topic, TextLanguage::Japanese, 100000))) {
            const bool hasJapanese = displayColumns(line) != static_cast<int>(line.size());
            const bool onlyNames = line.find(L"qzn900-update") != std::wstring::npos || line.find(L"  -") == 0 ||
                                   line.find(L"  --") == 0 || line.find_first_not_of(L' ') == std::wstring::npos;
            EXPECT_TRUE(hasJapanese || onlyNames) << wideToUtf8(line);
        }
    }
}

// Each row of the table as the help shows it, unwrapped: its code, its step and its meaning.
TEST(Help, RunHelpShowsEveryResultCode) {
    for (const TextLanguage language : kLanguages) {
        const std::vector<std::wstring> lines = linesOf(helpText(HelpTopic::Run, language, 100000));
        for (const ResultCode& row : resultCodes()) {
            bool found = false;
            for (const std::wstring& line : lines) {
                std::wistringstream words(line);
                std::wstring code;
                std::wstring step;
                words >> code >> step;
                found = found || (code == resultCodeText(row.code) && step == cliText(row.step, language) &&
                                  line.ends_with(L"  " + cliText(row.meaning, language)));
            }
            EXPECT_TRUE(found) << row.code << " " << wideToUtf8(cliText(row.meaning, language));
        }
    }
    // -25, the battery too low for an update, among them.
    bool lowBattery = false;
    for (const ResultCode& row : resultCodes()) lowBattery = lowBattery || row.code == -25;
    EXPECT_TRUE(lowBattery);
}

// The table of a manual page: each entry ".TP", ".B CODE", then its text, "STEP: MEANING", in as many
// lines as it takes.
std::vector<std::pair<std::string, std::string>> manPageCodes(const std::string& path, const std::string& heading) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    bool inSection = false;
    bool expectCode = false;
    while (std::getline(file, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inSection = line == ".SH " + heading;
            continue;
        }
        if (!inSection) continue;
        if (line == ".TP") {
            expectCode = true;
        } else if (expectCode) {
            EXPECT_EQ(line.rfind(".B ", 0), 0u) << line;
            std::string code = line.substr(3);
            for (std::size_t at; (at = code.find("\\-")) != std::string::npos;) code.replace(at, 2, "-");
            rows.push_back({code, ""});
            expectCode = false;
        } else if (!rows.empty()) {
            rows.back().second += (rows.back().second.empty() ? "" : " ") + line;
        }
    }
    return rows;
}

TEST(Help, TheManualPagesListEveryResultCodeAsTheCodeDoes) {
    const struct {
        TextLanguage language;
        std::string path;
        std::string heading;
    } pages[] = {{TextLanguage::English, QZN_MAN_DIR "/qzn900-update.1.in", "RESULT CODES"},
                 {TextLanguage::Japanese, QZN_MAN_DIR "/ja/qzn900-update.1.in", "結果コード"}};
    for (const auto& page : pages) {
        std::vector<std::pair<std::string, std::string>> expected;
        for (const ResultCode& row : resultCodes()) {
            expected.push_back({wideToUtf8(resultCodeText(row.code)),
                                wideToUtf8(cliText(row.step, page.language) + L": " + cliText(row.meaning, page.language))});
        }
        std::vector<std::pair<std::string, std::string>> listed = manPageCodes(page.path, page.heading);
        if (page.language == TextLanguage::Japanese) {
            // Japanese lines of a manual page are short and joined with a blank, which Japanese has none
            // of: compare without blanks.
            for (auto* rows : {&listed, &expected}) {
                for (auto& row : *rows) std::erase(row.second, ' ');
            }
        }
        EXPECT_EQ(listed, expected) << page.path;
    }
}

}  // namespace
}  // namespace qzn::cli
