/*
 * Implements the serial link on POSIX terminals. checkPort finds devices, either by a glob pattern
 * or by USB identity through sysfs, and gives each path a port number; openComm turns such a
 * number back into a path and returns a handle for the flush, write, read and close calls. The
 * numbering may be shared between links and has its own lock. Each link also keeps the candidates
 * of its last search with an open error beside each, under a second lock. Descriptors are
 * non-blocking, so all waiting is done with poll against a deadline.
 */
#if !defined(_WIN32)
#include "link/serial_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <glob.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "log/log_channel.h"
#include "link/tty_usb_device.h"
#include "protocol/answer_stream.h"

namespace qzn {

namespace {

namespace fs = std::filesystem;

// How long one read waits for the rest of an answer that has begun to arrive.
constexpr int kAnswerCompletionMs = 200;
// How long one write may wait for room in the device's output queue.
constexpr int kWriteTimeoutMs = 2000;
// Links followed from a device path to its node.
constexpr int kMostLinksFollowed = 8;
// A wait for bytes on a device that has gone away.
constexpr std::uint32_t kGoneDeviceWaitMs = 10;

// What a LinkHandle points to. openComm allocates it and closeComm deletes it, so the handle must
// not be used after closing.
struct PosixPort {
    int fd = -1;
};

// A null handle becomes -1, which the callers test for before any system call.
int fdOf(LinkHandle handle) { return handle ? static_cast<PosixPort*>(handle)->fd : -1; }

// The masks hold each id to four hex digits, so the text is 13 characters, as in "USB 1a2b:3c4d",
// and fits the buffer.
std::string usbIdentity(unsigned vendorId, unsigned productId) {
    char text[24];
    std::snprintf(text, sizeof text, "USB %04x:%04x", vendorId & 0xFFFFu, productId & 0xFFFFu);
    return text;
}

// The device id text is "%04x-%04x": vendor id, product id.
bool parseDeviceId(const std::u16string& deviceId, unsigned& vendorId, unsigned& productId) {
    std::string text;
    for (char16_t c : deviceId) {
        // Anything beyond ASCII is refused, since narrowing it to char could turn it into a
        // different character.
        if (c > 0x7f) return false;
        text.push_back(static_cast<char>(c));
    }
    const auto dash = text.find('-');
    if (dash == std::string::npos) return false;
    // stoul throws when there are no digits or the value is too large; both count as a bad id.
    // "1a2b-3c4d" gives 0x1a2b and 0x3c4d.
    try {
        vendorId = static_cast<unsigned>(std::stoul(text.substr(0, dash), nullptr, 16));
        productId = static_cast<unsigned>(std::stoul(text.substr(dash + 1), nullptr, 16));
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

// Numbers start at 1 and paths are not removed, so a device that leaves and returns under the same
// path keeps its number.
std::int32_t SerialPortNumbers::numberOf(const std::string& path) {
    std::lock_guard lock(m_mutex);
    const auto known = std::find(m_paths.begin(), m_paths.end(), path);
    if (known != m_paths.end()) return static_cast<std::int32_t>(known - m_paths.begin()) + 1;
    // checkPort reports through 256 flags, so there is no slot for a further number. Zero tells
    // the caller that none is left.
    if (m_paths.size() >= 256) return 0;
    m_paths.push_back(path);
    return static_cast<std::int32_t>(m_paths.size());
}

std::string SerialPortNumbers::pathOf(std::int32_t number) const {
    std::lock_guard lock(m_mutex);
    if (number < 1 || static_cast<std::size_t>(number) > m_paths.size()) return {};
    return m_paths[static_cast<std::size_t>(number) - 1];
}

PosixSerialLink::PosixSerialLink(std::string pattern, std::string sysfsRoot, std::string devRoot)
    : PosixSerialLink(std::move(pattern), nullptr, nullptr, std::move(sysfsRoot), std::move(devRoot)) {}

// Links given the same numbers object agree on what a port number means. Without one the link
// creates its own, so m_numbers is not null afterwards.
PosixSerialLink::PosixSerialLink(std::string pattern, std::shared_ptr<SerialPortNumbers> numbers, LogSink* trace,
                                 std::string sysfsRoot, std::string devRoot)
    : m_pattern(std::move(pattern)),
      m_sysfsRoot(std::move(sysfsRoot)),
      m_devRoot(std::move(devRoot)),
      m_numbers(numbers ? std::move(numbers) : std::make_shared<SerialPortNumbers>()),
      m_trace(trace) {}

std::vector<std::string> PosixSerialLink::findByUsbIdentity(unsigned vendorId, unsigned productId) const {
    std::vector<std::string> found;
    int notUsb = 0;
    std::error_code error;
    // With the error argument, a root that cannot be opened gives an empty loop, and so no
    // devices, instead of an exception.
    for (const auto& entry : fs::directory_iterator(m_sysfsRoot, error)) {
        const std::string name = entry.path().filename().string();
        const UsbDeviceOfTty usb = usbDeviceOfTty(m_sysfsRoot, name);
        if (!usb.hasDevice) continue;  // a virtual console or another tty without a device behind it
        if (usb.usbDevice.empty()) {
            ++notUsb;
        } else if (usb.vendorId == vendorId && usb.productId == productId) {
            found.push_back(m_devRoot + "/" + name);
        } else {
            writeLogFTo(m_trace, "%s dropped: %s", name.c_str(), usbIdentity(usb.vendorId, usb.productId).c_str());
        }
    }
    if (notUsb > 0) writeLogFTo(m_trace, "%d other ttys dropped: no USB device", notUsb);
    // Directory order is unspecified; sorting makes the order in which new paths get their numbers
    // repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

std::string PosixSerialLink::portPlace(std::uint16_t port) {
    const std::string path = m_numbers->pathOf(port);
    if (path.empty()) return {};
    // The tty's name in sysfs: the device node's own name, else that of a node a link leads to
    // (/dev/serial/by-id/... is a link to ../../ttyACM0).
    std::vector<std::string> names;
    fs::path node = path;
    // The limit ends the walk when links point at each other in a circle.
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        names.push_back(node.filename().string());
        std::error_code error;
        if (!fs::is_symlink(node, error)) break;
        const fs::path target = fs::read_symlink(node, error);
        if (error) break;
        // A relative target counts from the link's own directory, not from the process's working
        // directory.
        node = target.is_absolute() ? target : node.parent_path() / target;
    }
    // The first name along the chain that sysfs ties to a USB device decides the place.
    for (const std::string& name : names) {
        const UsbDeviceOfTty usb = usbDeviceOfTty(m_sysfsRoot, name);
        if (!usb.usbDevice.empty()) return usb.place();
    }
    return {};
}

// Flags are set but not cleared, so the caller must pass them zeroed. Finding nothing is a success
// with no flag set; -1 means the search itself failed, and then the flags and the results of the
// previous search are unchanged.
std::int32_t PosixSerialLink::checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) {
    std::vector<std::string> ports;
    std::string searched = m_pattern;
    if (!m_pattern.empty()) {
        writeLogFTo(m_trace, "Serial search: %s", searched.c_str());
        glob_t matches{};
        const int rc = glob(m_pattern.c_str(), 0, nullptr, &matches);
        if (rc == 0) {
            for (std::size_t i = 0; i < matches.gl_pathc; ++i) ports.emplace_back(matches.gl_pathv[i]);
        }
        globfree(&matches);
        // No match is an ordinary empty result; other glob errors fail the check.
        if (rc != 0 && rc != GLOB_NOMATCH) return -1;
        std::sort(ports.begin(), ports.end());
    } else {
        unsigned vendorId = 0;
        unsigned productId = 0;
        if (!parseDeviceId(deviceId, vendorId, productId)) return -1;
        searched = usbIdentity(vendorId, productId);
        writeLogFTo(m_trace, "Serial search: %s", searched.c_str());
        ports = findByUsbIdentity(vendorId, productId);
    }
    std::vector<std::string> numbered;
    for (const std::string& path : ports) {
        const std::int32_t port = m_numbers->numberOf(path);
        if (port == 0) {
            writeLogFTo(m_trace, "%s dropped: no port number left", path.c_str());
            continue;
        }
        // Port numbers 1 to 256 map to indexes 0 to 255.
        flags[port - 1] = 1;
        writeLogFTo(m_trace, "Serial candidate %d: %s", static_cast<int>(port), path.c_str());
        numbered.push_back(path);
    }
    if (numbered.empty()) writeLogFTo(m_trace, "No serial candidate for %s", searched.c_str());
    // Locked only after the slow search, so readers are not held up by it. The fields change
    // together because m_openErrors is parallel to m_candidates; a new search thereby forgets the
    // old open errors.
    std::lock_guard lock(m_mutex);
    m_candidates = std::move(numbered);
    m_openErrors.assign(m_candidates.size(), 0);
    m_searched = std::move(searched);
    return 0;
}

std::vector<int> PosixSerialLink::openErrors() const {
    std::lock_guard lock(m_mutex);
    return m_openErrors;
}

std::string PosixSerialLink::searched() const {
    std::lock_guard lock(m_mutex);
    return m_searched;
}

std::vector<std::string> PosixSerialLink::candidates() const {
    std::lock_guard lock(m_mutex);
    return m_candidates;
}

std::string PosixSerialLink::pathOf(std::uint16_t port) const { return m_numbers->pathOf(port); }

// Paths outside the last search are ignored, so a link that has not searched records nothing here.
void PosixSerialLink::noteOpenError(const std::string& path, int error) {
    std::lock_guard lock(m_mutex);
    const auto at = std::find(m_candidates.begin(), m_candidates.end(), path);
    if (at != m_candidates.end()) m_openErrors[static_cast<std::size_t>(at - m_candidates.begin())] = error;
}

// The two buffer sizes are ignored. After the open, a failure at any later step closes the
// descriptor again, and *handle is written only on success.
std::int32_t PosixSerialLink::openComm(std::uint16_t port, std::int32_t, std::int32_t, std::int32_t baudRate,
                                       LinkHandle* handle) {
    const std::string path = m_numbers->pathOf(port);
    if (path.empty()) return -1;
    // The reason of a failed open is kept for the user, who may lack access to an existing device.
    const auto failed = [this, &path](int fd) {
        // Read first, because close and the logging may overwrite errno.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        writeLogFTo(m_trace, "Open %s failed: %s", path.c_str(), std::generic_category().message(error).c_str());
        noteOpenError(path, error);
        return -1;
    };
    // O_NONBLOCK keeps the open from waiting for a carrier and lets the read and write loops below
    // do their own timing. O_NOCTTY prevents the device from becoming the controlling terminal,
    // and O_CLOEXEC keeps a program started by exec from inheriting the descriptor and its lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(fd);
    // One talker per unit: another session or program holding the device keeps this one out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Turns "try again" into "busy", which is the reason worth recording for a device held by
        // another.
        if (errno == EWOULDBLOCK) errno = EBUSY;
        return failed(fd);
    }
    // And no other open of the terminal while this one lasts, for programs that take no lock (root's
    // opens pass, but root's runs of this program meet the lock above).
    (void)::ioctl(fd, TIOCEXCL);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return failed(fd);
    cfmakeraw(&tio);
    // CSIZE has to be cleared before CS8 is set, as it is a multi-bit field. The result is 8 data
    // bits, no parity, one stop bit and no hardware flow control, with modem lines ignored.
    tio.c_cflag &= ~(CSTOPB | PARENB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With both at zero a read returns at once with whatever is there; readComm takes an empty
    // read as nothing yet.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // Only 19200 is distinguished: a request for 9600, for example, also runs at 115200.
    const speed_t speed = baudRate == 19200 ? B19200 : B115200;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return failed(fd);
    // Clears the error of an earlier attempt, so the device is no longer reported as failing.
    noteOpenError(path, 0);
    *handle = new PosixPort{fd};
    return 0;
}

// Zero for which discards input not yet read; any other value discards output not yet sent.
std::int32_t PosixSerialLink::flushComm(LinkHandle handle, std::int32_t which) {
    const int fd = fdOf(handle);
    if (fd < 0) return -1;
    return tcflush(fd, which == 0 ? TCIFLUSH : TCOFLUSH) == 0 ? 0 : -1;
}

// Returns the full size or -1, not a partial count. After -1 some bytes may already have gone out.
std::int32_t PosixSerialLink::writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) {
    const int fd = fdOf(handle);
    if (fd < 0 || size < 0) return -1;
    std::int32_t done = 0;
    // One deadline covers the whole write and is not renewed as pieces go out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (n > 0) {
            done += static_cast<std::int32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        // The result of poll is not needed: the loop tries the write again, and that attempt or
        // the deadline decides.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return done;
}

// Returns 0 when nothing is waiting. Otherwise it collects until a whole answer is in, the buffer
// is full or the time is up, so the caller may still get an incomplete answer. A 40-byte answer
// arriving as 16 and 24 bytes comes back from one call as 40.
std::int32_t PosixSerialLink::readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) {
    const int fd = fdOf(handle);
    if (fd < 0 || capacity < 0) return -1;
    std::size_t have = 0;
    const auto cap = static_cast<std::size_t>(capacity);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerCompletionMs);
    // The answer stream, not this link, tells when the bytes hold a whole answer.
    AnswerStream arrived;
    while (have < cap) {
        const ssize_t n = ::read(fd, buffer + have, cap - have);
        if (n > 0) {
            arrived.append(buffer + have, static_cast<std::size_t>(n));
            have += static_cast<std::size_t>(n);
            if (arrived.hasAnswer()) break;
            continue;
        }
        // Bytes that arrived before the error are delivered first; if the error persists, the next
        // call returns -1.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return have > 0 ? static_cast<std::int32_t>(have) : -1;
        if (have == 0) return 0;  // nothing has arrived: come back at once
        // Counted from the start of the call, so a slow trickle of bytes cannot extend the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return static_cast<std::int32_t>(have);
}

// May return before maxMs without any data, so callers have to read and check again.
void PosixSerialLink::waitReadable(LinkHandle handle, std::uint32_t maxMs, Clock& clock) {
    const int fd = fdOf(handle);
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    // The cap also keeps the cast in range: a maxMs of 0xFFFFFFFF would otherwise become -1, which
    // makes poll wait forever.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(maxMs, 60'000)));
    // A device that went away is "ready" at once and for good: wait a little instead of spinning.
    if (ready > 0 && (p.revents & POLLIN) == 0) clock.sleepMs(std::min<std::uint32_t>(maxMs, kGoneDeviceWaitMs));
}

std::int32_t PosixSerialLink::closeComm(LinkHandle handle) {
    auto* port = static_cast<PosixPort*>(handle);
    if (!port) return -1;
    // A pseudo-terminal's other side may outlive this open: it must not stay closed to other opens.
    (void)::ioctl(port->fd, TIOCNXCL);
    ::close(port->fd);
    // Closing the descriptor has released the lock as well; the handle is now dangling, and
    // closing it twice is not caught.
    delete port;
    return 0;
}

}  // namespace qzn
#endif
