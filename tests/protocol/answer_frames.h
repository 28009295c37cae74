#pragma once
// The unit's answers as the tests write them: type "2" frames of named fields.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "protocol/t_frame.h"

namespace qzn::test {

// An answer frame with the given fields, in order.
inline Bytes answerFrame(const std::string& command, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::vector<FrameField> frameFields;
    for (const auto& [key, value] : fields) {
        frameFields.push_back({key, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size())});
    }
    return buildRequestFrame(command, frameFields);
}

inline Bytes okAnswer(const std::string& command) { return answerFrame(command, {{"STATUS", "0000-0000"}}); }

}  // namespace qzn::test
