// The trace record layout, the switch, the sinks and the hex dump lines.
#include "log/log_channel.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "log/stderr_log_sink.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

// Reads one UTF-16 unit, low byte first. The offset counts bytes from the start of the record,
// while unit counts two-byte steps from there: the bytes E5 65 give 0x65E5.
std::uint16_t unitAt(const LogRecord& r, std::size_t offset, std::size_t unit) {
    return static_cast<std::uint16_t>(r[offset + 2 * unit] | (r[offset + 2 * unit + 1] << 8));
}

// Number of UTF-16 units before the first zero in a field.
std::size_t unitsIn(const LogRecord& r, std::size_t offset, std::size_t maxUnits) {
    std::size_t n = 0;
    while (n < maxUnits && unitAt(r, offset, n) != 0) ++n;
    // Equals maxUnits when the field holds no zero, so a field filled to its end is not read past.
    return n;
}

// The record is 296 bytes: 8 for the time, low byte first, then 64 units of source name from byte
// 8 (8 + 128 = 136), then 80 units of text from byte 136 (136 + 160 = 296). A change to one
// field's size moves the ones after it.
TEST(LogRecordLayout, FieldsAtTheirOffsets) {
    const LogRecord r = encodeLogRecord(0x0102030405060708LL, L"RUINF Start");
    ASSERT_EQ(r.size(), 296u);
    const std::uint8_t time[] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_TRUE(std::equal(std::begin(time), std::end(time), r.begin()));

    const std::u16string source = u"QZN900XAXC_Update";
    for (std::size_t i = 0; i < source.size(); ++i) EXPECT_EQ(unitAt(r, 8, i), source[i]);
    // The rest of the field must be zero, so that no leftover memory reaches the viewer and the
    // name has an end.
    for (std::size_t i = source.size(); i < 64; ++i) EXPECT_EQ(unitAt(r, 8, i), 0) << "source padding " << i;

    const std::u16string text = u"RUINF Start";
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(unitAt(r, 136, i), text[i]);
    for (std::size_t i = text.size(); i < 80; ++i) EXPECT_EQ(unitAt(r, 136, i), 0) << "text padding " << i;

    EXPECT_EQ(decodeLogRecordTime(r), 0x0102030405060708LL);
    EXPECT_EQ(decodeLogRecordSource(r), L"QZN900XAXC_Update");
    EXPECT_EQ(decodeLogRecordText(r), L"RUINF Start");
}

TEST(LogRecordLayout, NegativeTimeIsTwosComplement) {
    const LogRecord r = encodeLogRecord(-1, L"");
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(r[i], 0xFF);
    EXPECT_EQ(decodeLogRecordTime(r), -1);
}

// The text field has 80 units but takes 76 at most, so the last four stay zero and even a cut text
// is terminated. Lengths 76 and 77 stand on both sides of the limit.
TEST(LogRecordLayout, TextIsCutAfter76Characters) {
    const struct {
        std::size_t length;
        std::size_t sent;
    } cases[] = {{0, 0}, {75, 75}, {76, 76}, {77, 76}, {300, 76}};
    for (const auto& c : cases) {
        std::wstring text;
        // A running alphabet shows a shifted or repeated character, which a text of equal letters
        // would hide.
        for (std::size_t i = 0; i < c.length; ++i) text += static_cast<wchar_t>(L'A' + i % 26);
        const LogRecord r = encodeLogRecord(0, text);
        EXPECT_EQ(unitsIn(r, 136, 80), c.sent) << c.length;
        EXPECT_EQ(decodeLogRecordText(r), text.substr(0, c.sent));
        for (std::size_t i = 76; i < 80; ++i) EXPECT_EQ(unitAt(r, 136, i), 0);
    }
}

TEST(LogRecordLayout, JapaneseTextIsUtf16) {
    const LogRecord r = encodeLogRecord(0, L"\u65E5\u672C\u8A9E");
    EXPECT_EQ(unitAt(r, 136, 0), 0x65E5);
    EXPECT_EQ(unitAt(r, 136, 2), 0x8A9E);
    EXPECT_EQ(unitAt(r, 136, 3), 0);
}

// The character after the 75 letters needs two UTF-16 units, 77 in all. A plain cut at 76 would
// keep the first half of the pair alone, so the whole character is dropped and 75 units remain.
TEST(LogRecordLayout, CutNeverSplitsASurrogatePair) {
    const std::wstring text = std::wstring(75, L'a') + L"\U0001F600";
    const LogRecord r = encodeLogRecord(0, text);
    EXPECT_EQ(unitsIn(r, 136, 80), 75u);
}

TEST(WriteLog, SwitchedOffSendsNothingAndReturnsOne) {
    test::LogCapture capture;
    // Must come after the capture, which switches the log on when it is made.
    logEnabled.store(0);
    // 1 is also the result of a line that was sent, so a caller cannot tell from it whether the
    // log is on.
    EXPECT_EQ(writeLog(L"hidden"), 1);
    EXPECT_EQ(writeLogF("n=%d", 5), 1);
    EXPECT_EQ(writeHexLog("\x01\x02", 2), 1);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(WriteLog, SendsOneRecordPerLineWithTheCallTime) {
    test::LogCapture capture;
    // The record holds whole seconds taken during the call, so the times read before and after
    // must enclose it.
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_EQ(writeLog(L"EBSTS Complete"), 1);
    EXPECT_EQ(writeLog(L"Connect_Port = 3 and more", 16), 1);  // the length counts, not a terminator
    const auto after = static_cast<std::int64_t>(std::time(nullptr));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(capture.lines(), (std::vector<std::wstring>{L"EBSTS Complete", L"Connect_Port = 3"}));
    EXPECT_GE(decodeLogRecordTime(records[0]), before);
    EXPECT_LE(decodeLogRecordTime(records[0]), after);
}

TEST(WriteLog, UnreachableViewerReturnsZero) {
    test::LogCapture capture;
    capture.setUnreachable(true);
    EXPECT_EQ(writeLog(L"lost"), 0);
    EXPECT_EQ(writeHexLog("\x01", 1), 0);
}

// A sink reports the number of bytes it took. One byte short of 296 counts as a failed line, just
// as an unreachable viewer does.
TEST(WriteLog, ShortWriteReturnsZero) {
    struct ShortSink : LogSink {
        long write(const LogRecord&) override { return 295; }
    } sink;
    test::LogCapture capture;  // switches the log on
    setLogSink(&sink);
    EXPECT_EQ(writeLog(L"x"), 0);
    // The channel stops pointing at the local sink here; the capture's destructor then puts back
    // whatever sink was set before the test.
    setLogSink(&capture);
}

TEST(WriteLog, DefaultNativeDestinationIsNowhere) {
    test::LogCapture capture;
    // Null selects the default destination, which takes nothing, so the line counts as not sent.
    setLogSink(nullptr);
    EXPECT_EQ(writeLog(L"x"), 0);
    setLogSink(&capture);
}

TEST(WriteLogF, FormatsTheLine) {
    test::LogCapture capture;
    writeLogF("Connect_Port = %d", 12);
    writeLogF("%s rtn=%d", "EFIRM", -1005);
    // Formatted lines are cut by the same rule as plain ones: 100 letters become 76.
    writeLogF("%s", std::string(100, 'z').c_str());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"Connect_Port = 12");
    EXPECT_EQ(lines[1], L"EFIRM rtn=-1005");
    EXPECT_EQ(lines[2], std::wstring(76, L'z'));
}

// Hex dumps: 16 bytes to a line, the last line always sent.
struct HexCase {
    std::size_t size;
    // Characters in each expected line. A byte takes three, two digits and a blank, so a full line
    // of 16 bytes has 48.
    std::vector<std::size_t> lineLengths;
};

class HexLogTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexLogTest, LineSplits) {
    test::LogCapture capture;
    std::vector<std::uint8_t> data(GetParam().size);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 17);
    // With size 0, data() may be a null pointer, so the dump must not read through it.
    EXPECT_EQ(writeHexLog(data.data(), data.size()), 1);
    std::vector<std::size_t> lengths;
    for (const auto& line : capture.lines()) lengths.push_back(line.size());
    EXPECT_EQ(lengths, GetParam().lineLengths);
}

// A line goes out as soon as it holds 16 bytes, and the rest goes out at the end even when empty.
// So 16 bytes give 48 and 0, no bytes give one empty line, and 40 bytes give 48, 48 and 8 * 3 =
// 24.
INSTANTIATE_TEST_SUITE_P(Sizes, HexLogTest,
                         ::testing::Values(HexCase{0, {0}}, HexCase{1, {3}}, HexCase{15, {45}}, HexCase{16, {48, 0}},
                                           HexCase{17, {48, 3}}, HexCase{32, {48, 48, 0}},
                                           HexCase{40, {48, 48, 24}}),
                         [](const auto& info) { return std::to_string(info.param.size) + "Bytes"; });

TEST(WriteHexLog, LowerCaseDigitsAndBlanks) {
    test::LogCapture capture;
    const std::uint8_t data[] = {0x54, 0x32, 0x0A, 0xFF, 0x00};
    writeHexLog(data, sizeof data);
    // The blank after the last byte stays, and a zero byte is printed as two digits.
    EXPECT_EQ(capture.lines(), (std::vector<std::wstring>{L"54 32 0a ff 00 "}));
}

TEST(WriteHexLog, ReturnsTheLastLinesResult) {
    // Only the last line's result counts: a sink that fails the first line and accepts the rest gives 1.
    struct FirstFails : LogSink {
        int calls = 0;
        long write(const LogRecord& r) override { return calls++ == 0 ? -1 : static_cast<long>(r.size()); }
    } sink;
    test::LogCapture capture;
    setLogSink(&sink);
    // 20 bytes make two lines, of 16 and 4 bytes. The failure of the first neither stops the dump
    // nor shows in the result.
    const std::vector<std::uint8_t> data(20, 0xAB);
    EXPECT_EQ(writeHexLog(data.data(), data.size()), 1);
    EXPECT_EQ(sink.calls, 2);
    setLogSink(&capture);
}

TEST(EnableLog, OnlyWhenTheViewerLiesInTheFolder) {
    test::LogCapture capture;
    test::TempDir dir;

    logEnabled.store(0);
    enableLogIfViewerPresent(dir.wide());
    EXPECT_EQ(logEnabled.load(), 0);
    EXPECT_TRUE(capture.lines().empty());  // "Start" is not sent while off

    // An empty file is enough, since the presence of the name decides and not the content.
    dir.write("TraceWatch.exe", "");
    enableLogIfViewerPresent(dir.wide());
    EXPECT_EQ(logEnabled.load(), 1);
    // The switch goes on before the line is sent; in the other order "Start" would be dropped.
    EXPECT_EQ(capture.lines(), (std::vector<std::wstring>{L"Start"}));
}

TEST(LogCaptureHelper, RestoresTheSwitchAndSink) {
    logEnabled.store(0);
    // Read before the capture exists, because its constructor already replaces the sink.
    LogSink* const before = logSink();
    {
        test::LogCapture capture;
        EXPECT_EQ(logEnabled.load(), 1);
        EXPECT_EQ(logSink(), &capture);
    }
    EXPECT_EQ(logEnabled.load(), 0);
    EXPECT_EQ(logSink(), before);
}

TEST(StderrSink, PrintsEachTextAsAUtf8Line) {
    StderrLogSink sink;
    testing::internal::CaptureStderr();
    const long written = sink.write(encodeLogRecord(0, L"\u65E5\u672C\u8A9E ok"));
    sink.write(encodeLogRecord(0, L"second"));
    const std::string out = testing::internal::GetCapturedStderr();
    // A sink must report the whole record, not the length of the printed text, or writeLog would
    // take the line for a failed one.
    EXPECT_EQ(written, 296);
    // Each of the three Japanese characters becomes three bytes, and the sink adds the line end
    // itself.
    EXPECT_EQ(out, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ok\nsecond\n");
}


// A destination of a caller's own, as one update session among several has.
class OwnSink final : public LogSink {
public:
    long write(const LogRecord& record) override {
        records.push_back(record);
        // Reporting the full size is what makes the write functions return 1.
        return static_cast<long>(record.size());
    }
    std::vector<LogRecord> records;
};

// Passing a sink replaces the channel for that call alone. The cut, the source name and the hex
// format stay the same, so a session's own log reads like the common one.
TEST(WriteLogTo, AnOwnDestinationGetsTheSameRecordsAndTheChannelNone) {
    test::LogCapture channel;
    OwnSink own;
    EXPECT_EQ(writeLogTo(&own, std::wstring(80, L'x')), 1);
    EXPECT_EQ(writeLogFTo(&own, "Connect_Port = %d", 4), 1);
    EXPECT_EQ(writeHexLogTo(&own, "\x01\x02", 2), 1);
    EXPECT_TRUE(channel.lines().empty());
    ASSERT_EQ(own.records.size(), 3u);
    EXPECT_EQ(decodeLogRecordText(own.records[0]), std::wstring(kLogTextUnits, L'x'));
    EXPECT_EQ(decodeLogRecordSource(own.records[1]), kLogSourceName);
    EXPECT_EQ(decodeLogRecordText(own.records[1]), L"Connect_Port = 4");
    EXPECT_EQ(decodeLogRecordText(own.records[2]), L"01 02 ");

    // No destination of its own: the channel's. The switch decides for both.
    EXPECT_EQ(writeLogFTo(nullptr, "EBSTS %s", "Start"), 1);
    EXPECT_EQ(channel.lines(), std::vector<std::wstring>{L"EBSTS Start"});
    // The switch is shared by all destinations: with it off, the sink passed in gets nothing
    // either, and its count stays at 3.
    logEnabled.store(0);
    writeLogTo(&own, L"hidden");
    EXPECT_EQ(own.records.size(), 3u);
}

}  // namespace
}  // namespace qzn
