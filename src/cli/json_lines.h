#pragma once
// qzn900-update run --json: one compact JSON object per line on standard output, flushed at once, so
// that a script sees each event as it happens. Any thread may write.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include <picojson.h>

namespace qzn::cli {

// One object as one line: compact, without a line break inside.
std::string jsonLine(const picojson::object& object);

class JsonLines {
public:
    explicit JsonLines(std::FILE* out) : m_out(out) {}

    void status(const std::wstring& text);
    void progress(const char* sequence, std::int32_t block, std::int32_t blocks, int percent);
    void message(const std::wstring& text);
    void question(const std::wstring& text, bool answer);
    void log(const std::wstring& text);
    // The last line: the final object with "event": "result".
    void result(picojson::object object);

private:
    void write(const picojson::object& object);

    std::FILE* m_out;
    std::mutex m_mutex;
};

}  // namespace qzn::cli
