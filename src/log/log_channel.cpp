/*
 * Builds fixed-layout binary log records and hands them to a sink. The plain, formatted and hex
 * writers all end in writeLogTo, which does nothing while logEnabled is 0, and otherwise encodes
 * the text with the current time and picks the sink: the caller's, else the global one, else the
 * default. The decoders read the same layout back.
 */
#include "log/log_channel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "log/default_log_sink.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {

std::atomic<int> logEnabled{0};

#if !defined(_WIN32)
// Natively there is no viewer: records go nowhere unless a sink is set.
LogSink& defaultLogSink() {
    class NoLogSink final : public LogSink {
    public:
        // -1 never equals the record size, so with logging on and no sink set, writeLogTo reports
        // 0.
        long write(const LogRecord&) override { return -1; }
    };
    static NoLogSink sink;
    return sink;
}
#endif

namespace {

// Offsets count bytes, lengths count UTF-16 units of two bytes: the source field runs from 8 to 8
// + 2 * 64 = 136, where the text field begins and takes 160 bytes.
constexpr std::size_t kTimeOffset = 0;
constexpr std::size_t kSourceOffset = 8;
constexpr std::size_t kSourceUnits = 64;
constexpr std::size_t kTextOffset = 136;
constexpr std::size_t kTextFieldUnits = 80;

// Not owned. Null means that no sink is set and the default one is used.
std::atomic<LogSink*> g_sink{nullptr};

// Writes low byte first, so 'A' becomes 41 00. No terminator is written: the caller must pass a
// zeroed record for shorter texts to end properly. maxUnits must not be 0, as the cut looks at the
// last unit kept.
void putUtf16(LogRecord& record, std::size_t offset, std::size_t maxUnits, std::wstring_view text) {
    std::u16string units = wideToUtf16(text);
    if (units.size() > maxUnits) {
        units.resize(maxUnits);
        // Never leave half a surrogate pair at the cut.
        if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        record[offset + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        record[offset + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
}

// Stops at the first zero unit or at the end of the field, so a text that fills its field needs no
// terminator.
std::wstring getUtf16(const LogRecord& record, std::size_t offset, std::size_t maxUnits) {
    std::u16string units;
    for (std::size_t i = 0; i < maxUnits; ++i) {
        const auto unit = static_cast<char16_t>(record[offset + 2 * i] | (record[offset + 2 * i + 1] << 8));
        if (unit == 0) break;
        units += unit;
    }
    return utf16ToWide(units);
}

}  // namespace

LogRecord encodeLogRecord(std::int64_t timeSeconds, std::wstring_view text) {
    // Zeroed at the start, which pads both text fields and ends them for getUtf16.
    LogRecord record{};
    const auto time = static_cast<std::uint64_t>(timeSeconds);
    for (std::size_t i = 0; i < 8; ++i) record[kTimeOffset + i] = static_cast<std::uint8_t>(time >> (8 * i));
    putUtf16(record, kSourceOffset, kSourceUnits, kLogSourceName);
    // This cut counts wchar_t. Where those are 32 bits wide, one may become two UTF-16 units, so
    // putUtf16 applies the limit again after converting.
    putUtf16(record, kTextOffset, kLogTextUnits, text.substr(0, kLogTextUnits));
    return record;
}

std::int64_t decodeLogRecordTime(const LogRecord& record) {
    std::uint64_t time = 0;
    for (std::size_t i = 0; i < 8; ++i) time |= static_cast<std::uint64_t>(record[kTimeOffset + i]) << (8 * i);
    return static_cast<std::int64_t>(time);
}

std::wstring decodeLogRecordSource(const LogRecord& record) { return getUtf16(record, kSourceOffset, kSourceUnits); }

std::wstring decodeLogRecordText(const LogRecord& record) { return getUtf16(record, kTextOffset, kTextFieldUnits); }

// The sink must outlive its use: a write on another thread may have loaded the old pointer just
// before the change.
void setLogSink(LogSink* sink) { g_sink.store(sink); }

LogSink* logSink() { return g_sink.load(); }

void enableLogIfViewerPresent(const std::wstring& dir) {
    // Only ever switches logging on; without the viewer's file an earlier setting stays, and it
    // decides whether "Start" is written.
    if (fileExists(joinPath(dir, L"TraceWatch.exe"))) logEnabled.store(1);
    writeLog(L"Start");
}

int writeLog(const wchar_t* text, std::size_t length) { return writeLogTo(nullptr, std::wstring_view(text, length)); }

int writeLog(std::wstring_view text) { return writeLogTo(nullptr, text); }

int writeLogF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vwriteLogFTo(nullptr, format, args);
    va_end(args);
    return result;
}

int writeHexLog(const void* data, std::size_t size) { return writeHexLogTo(nullptr, data, size); }

// 1 when the sink took the whole record and also when logging is off, so callers do not see
// disabled logging as a failure; 0 when the sink returned another count.
int writeLogTo(LogSink* sink, std::wstring_view text) {
    if (logEnabled.load() == 0) return 1;
    const LogRecord record = encodeLogRecord(static_cast<std::int64_t>(std::time(nullptr)),
                                             text.substr(0, std::min(text.size(), kLogTextUnits)));
    if (sink == nullptr) sink = g_sink.load();
    const long written = (sink != nullptr ? *sink : defaultLogSink()).write(record);
    return written == static_cast<long>(kLogRecordSize) ? 1 : 0;
}

int writeLogFTo(LogSink* sink, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vwriteLogFTo(sink, format, args);
    va_end(args);
    return result;
}

int vwriteLogFTo(LogSink* sink, const char* format, std::va_list args) {
    if (logEnabled.load() == 0) return 1;
    va_list sizing;
    // The sizing pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(sizing, args);
    const int needed = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // vsnprintf's count leaves out the terminator: "abc" needs 3, so the buffer has 4 and the text
    // passed on has 3. An empty result or a formatting error still writes a record, with empty
    // text.
    std::vector<char> buffer(needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1, '\0');
    if (needed > 0) std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return writeLogTo(sink, ansiToWide(std::string_view(buffer.data(), needed > 0 ? static_cast<std::size_t>(needed) : 0)));
}

// Sixteen bytes to a record, three characters each. 20 bytes give a record of 16 and one of 4; 16
// bytes give a full record and an empty one; 0 bytes give just the empty one. The result is that
// of the last record.
int writeHexLogTo(LogSink* sink, const void* data, std::size_t size) {
    if (logEnabled.load() == 0) return 1;
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::wstring line;
    std::size_t inLine = 0;
    for (std::size_t i = 0; i < size; ++i) {
        line += static_cast<wchar_t>(kDigits[bytes[i] >> 4]);
        line += static_cast<wchar_t>(kDigits[bytes[i] & 0x0F]);
        line += L' ';
        if (++inLine == 16) {
            writeLogTo(sink, line);
            line.clear();
            inLine = 0;
        }
    }
    // The line that is left goes out even when empty.
    return writeLogTo(sink, line);
}

}  // namespace qzn
