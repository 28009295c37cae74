#include "updater/answer_reader.h"

#include <algorithm>
#include <vector>

namespace qzn {

std::int32_t AnswerReader::readOnce() {
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(m_capacity), 0);
    const std::int32_t n = m_link.read(chunk.data(), m_capacity);
    // A link that claims more bytes than it was given room for still gets only the room looked at.
    if (n > 0) m_stream.append(chunk.data(), static_cast<std::size_t>(std::min(n, m_capacity)));
    return n;
}

}  // namespace qzn
