#pragma once
// Test helper: collects the trace lines written while it lives. It switches the log on and becomes the
// log sink; the destructor puts back the previous switch and sink. Safe when a worker thread writes.
//
//   qzn::test::LogCapture log;
//   ... run the step ...
//   EXPECT_TRUE(log.contains(L"RUINF Start"));
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_channel.h"

namespace qzn::test {

class LogCapture final : public LogSink {
public:
    LogCapture() : m_previousSink(logSink()), m_previousEnabled(logEnabled.exchange(1)) { setLogSink(this); }
    ~LogCapture() override {
        setLogSink(m_previousSink);
        logEnabled.store(m_previousEnabled);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    long write(const LogRecord& record) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(record);
        m_lines.push_back(decodeLogRecordText(record));
        return m_unreachable ? -1 : static_cast<long>(record.size());
    }

    // The decoded text of every record, in order.
    std::vector<std::wstring> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<LogRecord> records() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // True when some line equals text exactly.
    bool contains(std::wstring_view text) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_lines.begin(), m_lines.end(), text) != m_lines.end();
    }
    // True when some line holds text.
    bool containsPart(std::wstring_view text) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
    }
    // Index of the first line equal to text at or after from, or -1.
    long indexOf(std::wstring_view text, std::size_t from = 0) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t i = from; i < m_lines.size(); ++i) {
            if (m_lines[i] == text) return static_cast<long>(i);
        }
        return -1;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
        m_records.clear();
    }
    // Behave like a viewer that is not running: records are still collected, but writes report failure.
    void setUnreachable(bool unreachable) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unreachable = unreachable;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
    std::vector<LogRecord> m_records;
    bool m_unreachable = false;
    LogSink* m_previousSink;
    int m_previousEnabled;
};

}  // namespace qzn::test
