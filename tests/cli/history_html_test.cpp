// The HTML history report: a page whose markup no record can break, that says so when there is nothing
// to show, whose charts carry the counts of the records, in either language.
#include "cli/view/history_html.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "cli/report_records.h"
#include "cli/texts/cli_texts.h"
#include "cli/view/html_text.h"
#include "platform/text_convert.h"

namespace qzn::cli {
namespace {

using test::null;
using test::number;
using test::text;
using test::updateRecord;

// Renders the whole page into a string. The time the report is made is passed in and fixed here,
// so that the line showing it can be compared exactly.
std::string page(const std::vector<history::UpdateRecord>& records, TextLanguage language = TextLanguage::English) {
    std::ostringstream out;
    writeHistoryHtml(out, records, language, "2026-12-16T08:00:00Z");
    return out.str();
}

// The texts are wide strings and the page is UTF-8, so a text has to be converted before it can be
// searched for.
std::string utf8(CliText id, TextLanguage language) { return wideToUtf8(cliText(id, language)); }

// Every element the page opens is closed in order (<meta> excepted, as HTML has it): a value that
// slipped through unescaped opens or closes a tag of its own and shows here.
::testing::AssertionResult tagsBalance(const std::string& html) {
    // The names of the elements still open, innermost last; a closing tag must match the last one.
    std::vector<std::string> open;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        // The first '>' ends the tag, even inside a quoted attribute. That holds as long as values
        // in attributes are escaped, because an escaped value has no '>' of its own.
        const std::size_t end = html.find('>', at);
        if (end == std::string::npos) return ::testing::AssertionFailure() << "a tag without its end at " << at;
        const std::string tag = html.substr(at + 1, end - at - 1);
        if (tag.rfind("!DOCTYPE", 0) == 0) continue;
        const bool closing = !tag.empty() && tag[0] == '/';
        // The name ends at the first blank, line break or slash: "td class=..." gives "td", and
        // "/td", read from its second character, gives "td" too. When none of these follows, the
        // length is huge and substr cuts it at the end of the tag.
        const std::string name = tag.substr(closing ? 1 : 0, tag.find_first_of(" \n/", closing ? 1 : 0) - (closing ? 1 : 0));
        if (closing) {
            if (open.empty() || open.back() != name) {
                return ::testing::AssertionFailure() << "</" << name << "> closes <" << (open.empty() ? "" : open.back()) << ">";
            }
            open.pop_back();
        } else if (name != "meta" && tag.back() != '/') {
            // Self-closing tags, as on SVG shapes, never get here, since nothing will close them.
            open.push_back(name);
        }
    }
    if (!open.empty()) return ::testing::AssertionFailure() << "<" << open.back() << "> is never closed";
    return ::testing::AssertionSuccess();
}

// Every match of pattern's groups, joined by "|", with how often each came.
std::map<std::string, int> matches(const std::string& html, const std::string& pattern) {
    std::map<std::string, int> found;
    // Kept in a variable because the iterators refer to the expression for as long as the loop
    // runs.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
        std::string key;
        // Group 0 is the whole match and is left out. A bar segment with the groups 2026-12-14,
        // success and 2 gets the key "2026-12-14|success|2". Callers compare the whole map, so a
        // match too many fails as surely as one that is missing.
        for (std::size_t g = 1; g < it->size(); ++g) key += (g > 1 ? "|" : "") + (*it)[g].str();
        ++found[key];
    }
    return found;
}

// Reads one of the numbers at the head of the page by its data-figure name. "missing" instead of
// an empty text lets a failed comparison tell an absent figure from a wrong one. The name goes
// into the expression as it is, so it must hold no characters special to a regex.
std::string figure(const std::string& html, const std::string& name) {
    std::smatch match;
    const std::regex re("data-figure=\"" + name + "\"><span class=\"figure\">([0-9]+)<");
    return std::regex_search(html, match, re) ? match[1].str() : "missing";
}

// Each value tries to leave its place in a different way: by opening a tag, closing a cell or
// ending a quoted attribute. The checks for absence work because the page itself uses no script,
// img or b element; if it ever did, they would fail without any value having slipped through.
TEST(HistoryHtml, EscapesEveryValueFromARecord) {
    const std::string html = page({updateRecord({
        {"unitSerial", text("<script>alert(\"x\")</script>")},
        {"station", text("A&B \"quoted\" 'single'")},
        {"package", text("/srv/<pkg>&\"q\"/ファーム")},
        {"outcome", text("\"><script>")},  // no outcome the report knows: shown as it stands
        {"message", text("<img src=x onerror=alert(1)>")},
        {"firmwareBefore", text("1.0<b>")},
        {"firmwareAfter", text("</td>")},
        {"messageNumber", number(1003)},
    })});
    // This catches what the searches below do not name, such as the "</td>" given as a firmware
    // version, which would close its cell early.
    EXPECT_TRUE(tagsBalance(html));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("A&amp;B &quot;quoted&quot; &#39;single&#39;"), std::string::npos);
    EXPECT_NE(html.find("/srv/&lt;pkg&gt;&amp;&quot;q&quot;/ファーム"), std::string::npos);
    // In an attribute (the message is the outcome cell's title) as well as in text.
    EXPECT_NE(html.find("title=\"&lt;img src=x onerror=alert(1)&gt;\""), std::string::npos);
    EXPECT_NE(html.find("1.0&lt;b&gt; \xE2\x86\x92 &lt;/td&gt;"), std::string::npos);
}

TEST(HistoryHtml, EscapesTextForTextAndQuotedAttributes) {
    struct Case {
        // A std::string and not a char pointer, so that the text with a NUL inside keeps what
        // follows it.
        std::string in, out;
    };
    // Tab and line break pass, while other control characters and bytes that are not valid UTF-8
    // become the replacement character, one for each byte: the three bytes of the surrogate give
    // three. The length 9 is needed because a literal would otherwise end at its NUL, and the
    // expected text is split before "bell" because 'b' and 'e' are hex digits and would be read
    // into the escape.
    const Case cases[] = {
        {"plain 0012ABCD", "plain 0012ABCD"},
        {"<&>\"'", "&lt;&amp;&gt;&quot;&#39;"},
        {"ファームウェア", "ファームウェア"},
        {"tab\tand\nline", "tab\tand\nline"},
        {std::string("nul\0bell\a", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
        {"\xFF lone", "\xEF\xBF\xBD lone"},                    // a byte that is never UTF-8
        {"\xE3\x83 cut", "\xEF\xBF\xBD\xEF\xBF\xBD cut"},      // a character cut short
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // '<' in too many bytes
    };
    for (const Case& c : cases) EXPECT_EQ(htmlEscaped(c.in), c.out) << c.in;
}

TEST(HistoryHtml, AnEmptyListIsAPageThatSaysThereIsNothingToShow) {
    for (TextLanguage language : {TextLanguage::English, TextLanguage::Japanese}) {
        const std::string html = page({}, language);
        EXPECT_TRUE(tagsBalance(html));
        // Searching backwards from position 0 can only match at the very start, so nothing, not
        // even a blank, may come before the doctype.
        EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
        // The page escapes its own texts as well, so the text searched for must be escaped in the
        // same way.
        EXPECT_NE(html.find(htmlEscaped(utf8(CliText::ReportNothingToShow, language))), std::string::npos);
        EXPECT_EQ(html.find("<svg"), std::string::npos);
        EXPECT_EQ(html.find("<table"), std::string::npos);
    }
}

// The report must open from a single file without a network. The record is a plain one on purpose:
// a value holding "src=" as text, as in the escaping test, would be found here too. "http" also
// rules out a namespace address on the inline SVG, which HTML does not need.
TEST(HistoryHtml, NeedsNothingBesideItself) {
    const std::string html = page({updateRecord({})});
    for (const char* reference : {"<script", "<link", "<img", "<iframe", "src=", "href=", "url(", "@import", "http"}) {
        EXPECT_EQ(html.find(reference), std::string::npos) << reference;
    }
}

// Three days, one without updates, and the outcomes of a line's week.
std::vector<history::UpdateRecord> week() {
    // Seven updates: three successes, two failed, one no-unit and one unfinished. Fields not named
    // take updateRecord's values, such as the 182.9 seconds and the firmware 1.22 to 1.23 expected
    // further down. The tests below count on these numbers, so a record added or changed here
    // changes most of them.
    return {
        updateRecord({{"time", text("2026-12-14T08:00:00.000Z")}, {"unitSerial", text("00000001")}}),
        updateRecord({{"time", text("2026-12-14T09:00:00.000Z")}, {"unitSerial", text("00000002")}, {"durationSeconds", number(95.5)}}),
        updateRecord({{"time", text("2026-12-14T10:00:00.000Z")}, {"unitSerial", text("00000003")}, {"outcome", text("failed")},
                      {"statusCode", number(-12)}, {"messageNumber", number(1003)}, {"firmwareAfter", text("")}}),
        updateRecord({{"time", text("2026-12-16T08:00:00.000Z")}, {"unitSerial", text("00000003")}}),
        updateRecord({{"time", text("2026-12-16T08:30:00.000Z")}, {"unitSerial", text("00000004")}, {"outcome", text("unfinished")},
                      {"endTime", null()}, {"durationSeconds", number(0)}, {"statusCode", null()}, {"messageNumber", null()},
                      {"firmwareAfter", text("")}}),
        updateRecord({{"time", text("2026-12-16T09:00:00.000Z")}, {"unitSerial", text("")}, {"outcome", text("no-unit")},
                      {"statusCode", null()}, {"messageNumber", number(1030)}, {"firmwareBefore", text("")},
                      {"firmwareAfter", text("")}, {"durationSeconds", number(2)}}),
        updateRecord({{"time", text("2026-12-16T09:10:00.000Z")}, {"unitSerial", text("00000001")}, {"outcome", text("failed")},
                      {"statusCode", number(-12)}, {"messageNumber", number(1003)}}),
    };
}

TEST(HistoryHtml, DrawsTheUpdatesOfEachDayByOutcome) {
    const std::string html = page(week());
    EXPECT_TRUE(tagsBalance(html));
    // An outcome with no updates on a day draws no segment, so the 15th has none and the counts
    // add up to the seven records.
    const std::map<std::string, int> segments{
        {"2026-12-14|success|2", 1}, {"2026-12-14|failed|1", 1},     {"2026-12-16|success|1", 1},
        {"2026-12-16|failed|1", 1},  {"2026-12-16|no-unit|1", 1},    {"2026-12-16|unfinished|1", 1},
    };
    // "[^>]*" keeps a match inside one tag, so attributes of two neighbouring segments cannot be
    // mixed.
    EXPECT_EQ(matches(html, "<rect [^>]*data-category=\"([^\"]*)\" data-series=\"([^\"]*)\" data-count=\"([0-9]+)\""), segments);
    // The day without updates keeps its place on the axis.
    EXPECT_EQ(matches(html, "<g class=\"bar\" data-category=\"([^\"]*)\""),
              (std::map<std::string, int>{{"2026-12-14", 1}, {"2026-12-15", 1}, {"2026-12-16", 1}}));
    // Each outcome in the legends of both the days and the durations, with the colour of its bars.
    EXPECT_EQ(matches(html, "<li data-series=\"(no-unit)\"><span class=\"swatch\" style=\"background:(#[0-9a-f]+)\""),
              (std::map<std::string, int>{{"no-unit|#7b8794", 2}}));
    EXPECT_EQ(matches(html, "data-series=\"no-unit\" data-count=\"1\"><title>([^<]*)</title>"),
              (std::map<std::string, int>{{"2026-12-16 \xC2\xB7 no unit: 1", 1}}));
}

TEST(HistoryHtml, HeadsThePageWithThePeriodAndTheFigures) {
    const std::string html = page(week());
    EXPECT_NE(html.find("From 2026-12-14 08:00 to 2026-12-16 09:10 (UTC)"), std::string::npos);
    EXPECT_NE(html.find("Made at 2026-12-16 08:00 UTC"), std::string::npos);
    EXPECT_EQ(figure(html, "updates"), "7");
    // Six updates name a serial, but 00000001 and 00000003 come twice each.
    EXPECT_EQ(figure(html, "units"), "4");  // the update without a unit names none
    EXPECT_EQ(figure(html, "successes"), "3");
    // The two failed and the no-unit; with three successes and one unfinished that makes the seven
    // updates.
    EXPECT_EQ(figure(html, "failures"), "3");
    EXPECT_EQ(figure(html, "unfinished"), "1");
    EXPECT_EQ(figure(html, "skipped"), "0");
}

TEST(HistoryHtml, BarsTheFailureClassesWithTheirCounts) {
    const std::string html = page(week());
    // data-key joins outcome, message number and status code with slashes and leaves a part empty
    // when the record has null there, hence "unfinished//". The two failures happened on different
    // days and still share one bar.
    EXPECT_EQ(matches(html, "<g class=\"bar\" data-key=\"([^\"]*)\" data-count=\"([0-9]+)\""),
              (std::map<std::string, int>{{"failed/1003/-12|2", 1}, {"no-unit/1030/|1", 1}, {"unfinished//|1", 1}}));
    // Searching from the '>' to the closing tag checks the whole label, not just a part of it.
    EXPECT_NE(html.find(">failed \xC2\xB7 message 1003 \xC2\xB7 status -12</text>"), std::string::npos);
}

TEST(HistoryHtml, ShortensAFailuresMessageToEndBeforeItsBar) {
    std::string japanese, english;
    for (int i = 0; i < 50; ++i) {
        japanese += "転送";
        english += "ab";
    }
    // Three different outcomes give three classes, and so three bars, each with its own message;
    // under one outcome the records would merge and show only one of them.
    const std::string html = page({updateRecord({{"outcome", text("failed")}, {"message", text(japanese.c_str())}}),
                                   updateRecord({{"outcome", text("power")}, {"message", text(english.c_str())}}),
                                   updateRecord({{"outcome", text("no-unit")}, {"message", text("short")}})});
    std::map<std::string, int> details = matches(html, "<text class=\"bar-detail\" [^>]*>([^<]*)</text>");
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string japaneseStart, englishStart;
    // Fifteen pairs and one more character are 31, or 62 columns. A 32nd would fill all 64 and
    // leave no room for the ellipsis, so the Japanese line stops one column short of the limit.
    for (int i = 0; i < 15; ++i) japaneseStart += "転送";
    for (int i = 0; i < 31; ++i) englishStart += "ab";
    // 64 columns: 31 double-wide characters and the ellipsis; 63 letters and the ellipsis.
    EXPECT_EQ(details, (std::map<std::string, int>{{japaneseStart + "転" + ellipsis, 1},
                                                   {englishStart + "a" + ellipsis, 1},
                                                   {"short", 1}}));
    // The whole message stays in the bar's title.
    EXPECT_NE(html.find("\n" + japanese + "\n1</title>"), std::string::npos);
}

TEST(HistoryHtml, PlotsTheDurationOfEachFinishedUpdate) {
    const std::string html = page(week());
    // Six finished updates; the unfinished one has no duration yet.
    EXPECT_EQ(matches(html, "<circle [^>]*data-series=\"([^\"]*)\" data-value=\"([^\"]*)\""),
              (std::map<std::string, int>{{"success|182.9", 2}, {"success|95.5", 1}, {"failed|182.9", 2}, {"no-unit|2", 1}}));
    // The label of the axis that the values are drawn against.
    EXPECT_NE(html.find(">seconds</text>"), std::string::npos);
    // Days are marked at their midnights, to the one after the last update; the days' bars name the
    // same days, but that one.
    EXPECT_EQ(matches(html, "<text class=\"tick\" [^>]*>(2026-12-1[0-9])</text>"),
              (std::map<std::string, int>{{"2026-12-14", 2}, {"2026-12-15", 2}, {"2026-12-16", 2}, {"2026-12-17", 1}}));
}

// Both updates fall on one day, so marks at midnights alone would say little. The marks come every
// three hours instead, from the midnight before the first update to the one after the last: nine
// of them.
TEST(HistoryHtml, MarksTheHoursWhenTheUpdatesTookADay) {
    const std::string html = page({updateRecord({{"time", text("2026-12-16T06:30:07.123Z")}}),
                                   updateRecord({{"time", text("2026-12-16T23:59:00.000Z")}})});
    std::map<std::string, int> hours;
    for (const char* hour : {"12-16 00:00", "12-16 03:00", "12-16 06:00", "12-16 09:00", "12-16 12:00", "12-16 15:00",
                             "12-16 18:00", "12-16 21:00", "12-17 00:00"}) {
        hours[hour] = 1;
    }
    // The blank in the expression passes over labels that are only a date, such as those under the
    // bars of the days.
    EXPECT_EQ(matches(html, "<text class=\"tick\" [^>]*>([0-9-]+ [0-9:]+)</text>"), hours);
}

TEST(HistoryHtml, ListsTheUpdatesUnitByUnitNewestFirst) {
    const std::string html = page(week());
    // Units by serial, the unknown unit last.
    EXPECT_EQ(matches(html, "<tbody class=\"unit\" data-serial=\"([^\"]*)\""),
              (std::map<std::string, int>{{"00000001", 1}, {"00000002", 1}, {"00000003", 1}, {"00000004", 1}, {"", 1}}));
    const std::size_t unit1 = html.find("data-serial=\"00000001\"");
    const std::size_t unit2 = html.find("data-serial=\"00000002\"");
    // The closing quote follows the opening one at once, so this finds only the group with an
    // empty serial.
    const std::size_t unknown = html.find("data-serial=\"\"");
    // The map above is sorted by its keys and says nothing of the order on the page, so positions
    // are compared. It ends the test on failure because the length taken from the two positions
    // below would wrap around if they were reversed.
    ASSERT_LT(unit1, unit2);
    ASSERT_LT(html.find("data-serial=\"00000004\""), unknown);
    const std::string group1 = html.substr(unit1, unit2 - unit1);
    // Unit 00000001 was last updated on the 16th at 09:10. That update failed, but its record
    // still carries a firmwareAfter of 1.23, and that is what is shown.
    EXPECT_NE(group1.find("last known firmware 1.23 (seen 2026-12-16 09:10)"), std::string::npos);
    // The digest keeps a unit's records oldest first; the table shows them the other way round.
    EXPECT_LT(group1.find("2026-12-16 09:10:00"), group1.find("2026-12-14 08:00:00"));
    EXPECT_NE(group1.find("<td class=\"number\">-12</td><td>1.22 \xE2\x86\x92 1.23</td><td>line-1</td>"), std::string::npos);
    EXPECT_NE(html.substr(unknown).find("unit not known"), std::string::npos);
}

TEST(HistoryHtml, SaysSoWhenNothingFailedOrNothingFinished) {
    const std::string succeeded = page({updateRecord({})});
    EXPECT_TRUE(tagsBalance(succeeded));
    EXPECT_NE(succeeded.find("No update has failed."), std::string::npos);
    // With no failure classes there is a sentence in place of the chart, not a chart without bars.
    EXPECT_EQ(succeeded.find("data-key="), std::string::npos);
    EXPECT_EQ(succeeded.find("No update has finished yet."), std::string::npos);

    // Only the start line of an update: it is unfinished, a class of its own, and has no duration yet.
    const std::string started = page({updateRecord({{"outcome", text("unfinished")}, {"endTime", null()},
                                                    {"statusCode", null()}, {"messageNumber", null()}})});
    EXPECT_TRUE(tagsBalance(started));
    EXPECT_NE(started.find("No update has finished yet."), std::string::npos);
    // The start of an update has no duration to plot, and a point at zero would look like an
    // update that took no time.
    EXPECT_EQ(started.find("<circle"), std::string::npos);
    EXPECT_EQ(matches(started, "data-key=\"([^\"]*)\" data-count=\"([0-9]+)\""),
              (std::map<std::string, int>{{"unfinished//|1", 1}}));
}

TEST(HistoryHtml, WarnsOfAUnitLeftWithAPartialImage) {
    // The warning belongs to an update that stopped while the image was being transferred, so the
    // record sets that flag besides its outcome.
    const std::string html = page({updateRecord({{"outcome", text("interrupted")}, {"firmwareAfter", text("")},
                                                 {"interruptedMidTransfer", picojson::value(true)}})});
    EXPECT_NE(html.find("<span class=\"warning\">stopped mid-transfer"), std::string::npos);
    // The search includes the class attribute, so a style rule for the same class would not count
    // as a warning.
    EXPECT_EQ(page(week()).find("class=\"warning\""), std::string::npos);
}

TEST(HistoryHtml, SpeaksJapaneseWhenAskedTo) {
    const std::string html = page(week(), TextLanguage::Japanese);
    EXPECT_TRUE(tagsBalance(html));
    EXPECT_NE(html.find("<html lang=\"ja\">"), std::string::npos);
    for (CliText heading : {CliText::ReportTitle, CliText::ReportPerDayHeading, CliText::ReportFailuresHeading,
                            CliText::ReportDurationHeading, CliText::ReportUnitsHeading, CliText::ReportColumnStation,
                            CliText::ReportUpdates, CliText::ReportOutcomeNoUnit}) {
        const std::string japanese = utf8(heading, TextLanguage::Japanese);
        EXPECT_NE(html.find(htmlEscaped(japanese)), std::string::npos) << japanese;
        // The English form must be absent from the whole page, markup and records included. That
        // works for "no unit" because the data attributes write it "no-unit"; a text added to this
        // list must not occur in the markup either.
        EXPECT_EQ(html.find(htmlEscaped(utf8(heading, TextLanguage::English))), std::string::npos) << japanese;
    }
    EXPECT_NE(html.find("<title>アップデート履歴</title>"), std::string::npos);
    EXPECT_NE(html.find("2026-12-14 08:00 ～ 2026-12-16 09:10 (UTC)"), std::string::npos);
    // Only the words change with the language; the numbers in the label are the same as in the
    // English one.
    EXPECT_NE(html.find(">失敗 \xC2\xB7 メッセージ 1003 \xC2\xB7 ステータス -12</text>"), std::string::npos);
}

}  // namespace
}  // namespace qzn::cli
