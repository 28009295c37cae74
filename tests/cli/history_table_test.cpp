// qzn900-update history's table: every line fits the terminal, the least needed columns go first, the
// message is cut short before anything else goes, and Japanese texts count two columns a character.
#include <gtest/gtest.h>

#include "cli/view/display_width.h"
#include "cli/view/history_table.h"
#include "history/update_record.h"
#include "platform/text_convert.h"

namespace qzn::cli {
namespace {

// The table's lines as the history command draws them, header first; each at most width columns wide.
std::vector<std::wstring> historyTable(const std::vector<history::UpdateRecord>& records, std::optional<int> width,
                                       TextLanguage language) {
    HistoryTable table(language);
    for (const history::UpdateRecord& record : records) table.measure(record);
    table.fit(width);
    std::vector<std::wstring> lines{utf8ToWide(table.header())};
    for (const history::UpdateRecord& record : records) {
        std::string row;
        table.appendRow(row, record);
        lines.push_back(utf8ToWide(row));
    }
    return lines;
}

std::vector<history::UpdateRecord> records() {
    history::UpdateRecord a;
    a.id = "a";
    a.time = "2026-12-16T06:30:07.123Z";
    a.unitSerial = "0012ABCD";
    a.outcome = "failed";
    a.firmwareBefore = "1.00";
    a.statusCode = -11;
    a.messageNumber = 1010;
    a.durationSeconds = 65.4;
    a.station = "line-2-station-with-a-long-name";
    a.message = "アップデートに失敗しました (code=-11)\n再度アップデートしてください。";
    history::UpdateRecord b;
    b.id = "b";
    b.time = "2026-12-16T07:00:00.000Z";
    b.outcome = "unfinished";
    return {a, b};
}

TEST(HistoryTable, EveryLineFitsAndTheLeastNeededColumnsGoFirst) {
    struct WidthCase {
        int width;
        bool station, duration, firmware, message;
    };
    const WidthCase cases[] = {
        {200, true, true, true, true},
        {150, true, true, true, true},  // the message cut short, every column kept
        {100, false, true, true, true},
        {70, false, false, false, true},
        {50, false, false, false, false},
    };
    for (const WidthCase& c : cases) {
        const std::vector<std::wstring> lines = historyTable(records(), c.width, TextLanguage::Japanese);
        ASSERT_EQ(lines.size(), 3u);
        for (const std::wstring& line : lines) EXPECT_LE(displayColumns(line), c.width) << c.width;
        const std::wstring& header = lines[0];
        EXPECT_EQ(header.find(L"ステーション") != std::wstring::npos, c.station) << c.width;
        EXPECT_EQ(header.find(L"所要時間") != std::wstring::npos, c.duration) << c.width;
        EXPECT_EQ(header.find(L"ファームウェア") != std::wstring::npos, c.firmware) << c.width;
        EXPECT_EQ(header.find(L"メッセージ") != std::wstring::npos, c.message) << c.width;
        // The unit, its outcome and when stay whatever the width.
        EXPECT_NE(lines[1].find(L"2026-12-16 06:30:07  0012ABCD  failed"), std::wstring::npos) << c.width;
        EXPECT_EQ(lines[1].find(L'\n'), std::wstring::npos);
    }
}

TEST(HistoryTable, WithoutALimitNothingIsCut) {
    const std::vector<std::wstring> lines = historyTable(records(), std::nullopt, TextLanguage::English);
    EXPECT_NE(lines[1].find(L"1:05"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"-11/1010"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"1.00 \u2192 ?"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"(code=-11) 再度アップデートしてください。"), std::wstring::npos);
    EXPECT_NE(lines[2].find(L"unfinished"), std::wstring::npos);
}

// A record from a shared folder is outside input: no byte of it may steer the terminal, and text that
// is not UTF-8 shows as the replacement character, each row still of one line.
TEST(HistoryTable, ARecordCannotSteerTheTerminal) {
    history::UpdateRecord r;
    r.id = "x";
    r.time = "2026-12-16T06:30:07.123Z";
    r.unitSerial = "\x1b]0;owned\x07";
    r.station = "st\x1b[2J";
    r.message = std::string("bad \xff\xfe utf-8\r\n\x7f end");
    const std::vector<std::wstring> lines = historyTable({r}, std::nullopt, TextLanguage::English);
    ASSERT_EQ(lines.size(), 2u);
    for (const wchar_t c : lines[1]) EXPECT_FALSE(c < 0x20 || c == 0x7f) << static_cast<int>(c);
    EXPECT_NE(lines[1].find(L"st [2J"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"bad \ufffd\ufffd utf-8    end"), std::wstring::npos);
    // Nor the C1 controls (an 8-bit CSI) and the marks that turn the direction of the text.
    const char* const turning[] = {"\xC2\x9B" "31m", "\xC2\x85", "\xE2\x80\xAE", "\xE2\x80\xAA", "\xE2\x81\xA6",
                                   "\xE2\x81\xA9", "\xE2\x80\x8F", "\xD8\x9C", "\xE2\x80\xA8"};
    for (const char* mark : turning) {
        r.station = std::string("a") + mark + "b";
        const std::vector<std::wstring> row = historyTable({r}, std::nullopt, TextLanguage::English);
        for (const wchar_t c : row[1]) {
            EXPECT_FALSE((c >= 0x80 && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
                         c == 0x200f || c == 0x061c || c == 0x2028)
                << static_cast<int>(c);
        }
    }
}

}  // namespace
}  // namespace qzn::cli
