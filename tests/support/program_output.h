#pragma once
// Test helpers for what a program wrote: its lines, and a line read as a JSON object.
#include <gtest/gtest.h>
#include <picojson.h>

#include <string>
#include <vector>

namespace qzn::test {

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// The first line of text that starts with prefix, or "" when none does.
inline std::string lineStarting(const std::string& text, const std::string& prefix) {
    for (const std::string& line : lines(text)) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
}

// The object a line holds; an empty one (and a failed expectation) when it holds none.
inline picojson::object parseObject(const std::string& text) {
    picojson::value value;
    const std::string error = picojson::parse(value, text);
    EXPECT_EQ(error, "") << text;
    return value.is<picojson::object>() ? value.get<picojson::object>() : picojson::object{};
}

}  // namespace qzn::test
