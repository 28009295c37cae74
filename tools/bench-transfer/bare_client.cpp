/*
 * Sends an image to a serial device in lockstep: each block's frame is written whole, then one
 * answer is awaited before the next frame is built. The first failure or timeout ends the
 * transfer. The answer's content is not looked at, so success means that every block was answered.
 */
#include "tools/bench-transfer/bare_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/answer_stream.h"

namespace qzn::bench {

namespace {

constexpr int kAnswerTimeoutMs = 5000;

bool writeAll(int fd, const Bytes& frame) {
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // Reached after EAGAIN, EINTR or a write of nothing. The timeout covers this one wait, not
        // the whole frame.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kAnswerTimeoutMs) <= 0) return false;
    }
    return true;
}

bool readAnswer(int fd, AnswerStream& stream) {
    std::uint8_t buffer[256];
    while (!stream.hasAnswer()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kAnswerTimeoutMs) <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) stream.append(buffer, static_cast<std::size_t>(n));
    }
    stream.takeAnswer();
    return true;
}

}  // namespace

bool sendWithBareClient(const std::string& path, const std::vector<std::uint8_t>& image, const ImageHeaderValues& header) {
    // With O_NONBLOCK a read or write returns at once, which leaves the waiting to poll and its
    // timeout.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    // Drops bytes left from earlier traffic, which could otherwise pass for the first block's
    // answer.
    tcflush(fd, TCIOFLUSH);
    AnswerStream stream;
    Bytes frame;
    bool ok = true;
    for (std::int32_t i = 0; ok && i < imageBlockCount(image.size()); ++i) {
        buildEfirmFrame(frame, image, i, header);
        ok = writeAll(fd, frame) && readAnswer(fd, stream);
    }
    ::close(fd);
    return ok;
}

}  // namespace qzn::bench
