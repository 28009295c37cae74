#pragma once
// Diagnostic trace for an external viewer: one 296-byte record per line, written only while the log is
// switched on. Any thread may write.
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qzn {

inline constexpr std::size_t kLogRecordSize = 296;
inline constexpr std::size_t kLogTextUnits = 76;  // characters of a line that are sent
inline constexpr std::wstring_view kLogSourceName = L"QZN900XAXC_Update";

using LogRecord = std::array<std::uint8_t, kLogRecordSize>;

// Layout: [0,8) time in seconds since 1970 (i64 LE); [8,136) source name, UTF-16LE, zero padded;
// [136,296) text, UTF-16LE, zero padded, at most 76 units.
LogRecord encodeLogRecord(std::int64_t timeSeconds, std::wstring_view text);

// Where records go. The Windows build writes to the viewer's mailslot; tests capture them.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Returns the number of bytes written (kLogRecordSize when the record went out whole), or -1 when the
    // destination could not be opened.
    virtual long write(const LogRecord& record) = 0;
};

// The log switch: 0 at start, set to 1 once when the viewer is installed; never cleared.
extern std::atomic<int> logEnabled;

// Replaces the destination of records (null: the platform default, the mailslot on Windows and nowhere
// natively). Set before any worker starts.
void setLogSink(LogSink* sink);
// The sink set last (null: the platform default).
LogSink* logSink();

// The fields of a record, read back (for sinks that show records, and for tests).
std::int64_t decodeLogRecordTime(const LogRecord& record);
std::wstring decodeLogRecordSource(const LogRecord& record);
std::wstring decodeLogRecordText(const LogRecord& record);

// Switches the log on when "TraceWatch.exe" lies in dir, then writes "Start".
void enableLogIfViewerPresent(const std::wstring& dir);

// 1 when the log is off or the record went out whole; 0 when it could not be sent.
int writeLog(const wchar_t* text, std::size_t length);
int writeLog(std::wstring_view text);
// printf-style line (narrow format, ASCII); "%s" arguments are narrow too.
int writeLogF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// size bytes as "%02x " lines of 16 bytes; the last (possibly empty) line is always sent.
int writeHexLog(const void* data, std::size_t size);

// The same into a destination of the caller's (one update session's trace among several); null: the
// destination of setLogSink. The switch decides as for every line, and the records are the same.
int writeLogTo(LogSink* sink, std::wstring_view text);
int writeLogFTo(LogSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vwriteLogFTo(LogSink* sink, const char* format, std::va_list args);
int writeHexLogTo(LogSink* sink, const void* data, std::size_t size);

}  // namespace qzn
