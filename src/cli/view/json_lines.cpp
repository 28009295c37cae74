/*
 * Turns the events of a run into JSON lines on one output. Each public method builds an object
 * with its "event" name and hands it to write, which adds "unit" and "time", serializes the object
 * and puts the line out under a mutex. Objects made from another JsonLines share its output and
 * its mutex, so lines from several units do not mix.
 */
#include "cli/view/json_lines.h"

#include <cstdio>

#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

picojson::value text(const std::wstring& value) { return picojson::value(wideToUtf8(value)); }
picojson::value number(std::int64_t value) { return picojson::value(static_cast<double>(value)); }
picojson::value name(const char* value) { return picojson::value(std::string(value)); }

}  // namespace

std::string jsonLine(const picojson::object& object) {
    // The serializer escapes control characters, so a text's line breaks stay inside its string.
    return picojson::value(object).serialize(false);
}

std::string utcTimeText(std::chrono::system_clock::time_point when) {
    // Floor, unlike a cast, rounds towards the earlier moment before 1970 as well, so the
    // remainder after taking off the days is never negative.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(when);
    const auto days = std::chrono::floor<std::chrono::days>(millis);
    const std::chrono::year_month_day date(days);
    const std::chrono::hh_mm_ss<std::chrono::milliseconds> time(millis - days);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

// m_mutex is bound to the mutex that all uses, not to this object's own one. The JsonLines that
// owns that mutex must therefore outlive this object.
JsonLines::JsonLines(JsonLines& all, const std::wstring& unit)
    : m_out(all.m_out), m_mutex(all.m_mutex), m_unit(picojson::value(wideToUtf8(unit))) {}

// The optional holds a JSON null here, which writes "unit": null; an empty optional would leave
// the member out.
JsonLines::JsonLines(JsonLines& all, NoUnit) : m_out(all.m_out), m_mutex(all.m_mutex), m_unit(picojson::value()) {}

void JsonLines::write(picojson::object object) {
    if (m_unit) object["unit"] = *m_unit;
    object["time"] = picojson::value(utcTimeText(std::chrono::system_clock::now()));
    // The line break is part of the string, so the whole line goes out in one call, and the
    // serializing is done before the lock is taken.
    const std::string line = jsonLine(object) + "\n";
    std::lock_guard lock(m_mutex);
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
}

void JsonLines::status(const std::wstring& value) {
    write({{"event", name("status")}, {"text", text(value)}});
}

void JsonLines::progress(const char* sequence, std::int32_t block, std::int32_t blocks, int percent) {
    write({{"event", name("progress")},
           {"sequence", name(sequence)},
           {"block", number(block)},
           {"blocks", number(blocks)},
           {"percent", number(percent)}});
}

void JsonLines::message(const std::wstring& value) {
    write({{"event", name("message")}, {"text", text(value)}});
}

void JsonLines::question(const std::wstring& value, bool answer) {
    write({{"event", name("question")}, {"text", text(value)}, {"answer", picojson::value(answer)}});
}

void JsonLines::log(const std::wstring& value) { write({{"event", name("log")}, {"text", text(value)}}); }

void JsonLines::warning(const std::wstring& value) { write({{"event", name("warning")}, {"text", text(value)}}); }

void JsonLines::result(picojson::object object) {
    // Set here, so an "event" member that the caller put into the object is replaced.
    object["event"] = name("result");
    write(std::move(object));
}

void JsonLines::listedUnit(picojson::object object) {
    object["event"] = name("unit");
    write(std::move(object));
}

void JsonLines::summary(picojson::object object) {
    object["event"] = name("summary");
    write(std::move(object));
}

}  // namespace qzn::cli
