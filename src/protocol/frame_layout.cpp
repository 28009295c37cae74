/*
 * Completes a frame around a payload already lying in place; the buffer must hold
 * layout.frameSize(payloadLength) bytes, because no size is checked here.
 */
#include "protocol/frame_layout.h"

namespace qzn {

void sealFrame(const FrameLayout& layout, std::uint8_t* frame, std::size_t payloadLength) {
    frame[0] = kFrameMark;
    frame[kFrameTypeAt] = layout.type;
    writeLittleEndian(frame + kFrameLengthAt, payloadLength, layout.lengthSize);
    const std::uint8_t* payload = frame + layout.headerSize();
    writeLittleEndian(frame + layout.headerSize() + payloadLength, layout.checksumOf(payload, payloadLength),
                      layout.checksumSize);
}

}  // namespace qzn
