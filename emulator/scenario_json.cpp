/*
 * Feeds picojson's recursive parser with a context that builds the value tree and carries the path
 * of the value being filled. parseScenarioJson starts it with an empty path. For an array item or
 * object member the context makes a child with a longer path and one level less of nesting, and
 * hands that child back to picojson. Syntax errors come back as text, while a number out of range
 * leaves as a ScenarioError.
 */
#include "emulator/scenario_json.h"

#include <cmath>
#include <cstddef>

#include "emulator/scenario.h"

namespace qzn::emu {
namespace {

// picojson's default parse context, plus the place of the value it fills.
class PlacedContext {
public:
    PlacedContext(picojson::value* out, std::string place, std::size_t depth)
        : m_out(out), m_place(std::move(place)), m_depth(depth) {}

    bool set_null() {
        *m_out = picojson::value();
        return true;
    }
    bool set_bool(bool b) {
        *m_out = picojson::value(b);
        return true;
    }
    bool set_number(double number) {
        if (!std::isfinite(number)) {
            throw ScenarioError("scenario: " + (m_place.empty() ? std::string("top level") : m_place) +
                                ": number out of range");
        }
        *m_out = picojson::value(number);
        return true;
    }
    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in) {
        *m_out = picojson::value(picojson::string_type, false);
        return picojson::_parse_string(m_out->get<std::string>(), in);
    }
    bool parse_array_start() {
        // m_depth is unsigned, so the m_depth - 1 given to the items must not be reached at 0,
        // where it would wrap to a huge limit. False makes picojson report a syntax error.
        if (m_depth == 0) return false;
        *m_out = picojson::value(picojson::array_type, false);
        return true;
    }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t index) {
        picojson::array& array = m_out->get<picojson::array>();
        // The slot is added first so that the child fills it in place. The pointer to it stays
        // valid because the next push_back comes only after this item is parsed.
        array.push_back(picojson::value());
        PlacedContext item(&array.back(), m_place + "[" + std::to_string(index) + "]", m_depth - 1);
        return picojson::_parse(item, in);
    }
    bool parse_array_stop(std::size_t) { return true; }
    bool parse_object_start() {
        if (m_depth == 0) return false;
        *m_out = picojson::value(picojson::object_type, false);
        return true;
    }
    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        picojson::object& object = m_out->get<picojson::object>();
        // A repeated key gets the same slot again, so its last value wins. Top-level members get
        // no leading dot: units, then units[0], then units[0].absentMs.
        PlacedContext member(&object[key], m_place.empty() ? key : m_place + "." + key, m_depth - 1);
        return picojson::_parse(member, in);
    }
    bool parse_object_stop() { return true; }

private:
    picojson::value* m_out;
    std::string m_place;
    std::size_t m_depth;  // nesting still allowed, as picojson's own limit
};

}  // namespace

std::string parseScenarioJson(picojson::value& out, const std::string& text) {
    PlacedContext context(&out, "", picojson::DEFAULT_MAX_DEPTHS);
    std::string error;
    picojson::_parse(context, text.begin(), text.end(), &error);
    return error;
}

}  // namespace qzn::emu
