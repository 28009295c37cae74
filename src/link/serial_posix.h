#pragma once
// The USB-serial link over POSIX serial devices (termios, raw 8N1). The candidate ports are the tty
// devices whose USB vendor and product id match the device id given to checkPort, or, when a pattern is
// given, the paths that match it. The candidates are looked up afresh at every checkPort, so a unit that
// comes back under another name is found. A path keeps its port number from its first look-up on (the
// first look-up numbers them in sorted order), and links may share the numbers, so that several update
// sessions side by side, each with a link of its own, mean one device by one number. A device is opened
// exclusively (flock), so that no two sessions or programs talk to one unit at once.
#if !defined(_WIN32)
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/usb_serial_link.h"

namespace qzn {

class LogSink;

// Port numbers of serial devices by path: a path keeps the number it got when first seen, as long as
// the numbers live. At most 256, the link library's port numbers.
class SerialPortNumbers {
public:
    // 0 when all 256 numbers are taken by other paths.
    std::int32_t numberOf(const std::string& path);
    // Empty for a number no path has.
    std::string pathOf(std::int32_t number) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

class PosixSerialLink final : public UsbSerialLink {
public:
    // pattern: a glob(7) pattern of device paths; empty: find the devices by their USB identity in sysfs
    // (sysfsRoot) and open them under devRoot.
    explicit PosixSerialLink(std::string pattern = {}, std::string sysfsRoot = "/sys/class/tty",
                             std::string devRoot = "/dev");
    // numbers: port numbers shared with other links; trace: where the search lines go (null: the
    // process's log channel).
    PosixSerialLink(std::string pattern, std::shared_ptr<SerialPortNumbers> numbers, LogSink* trace,
                    std::string sysfsRoot = "/sys/class/tty", std::string devRoot = "/dev");

    std::int32_t checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) override;
    std::int32_t openComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                          std::int32_t baudRate, LinkHandle* handle) override;
    std::int32_t flushComm(LinkHandle handle, std::int32_t which) override;
    std::int32_t writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) override;
    // Moves the bytes that have arrived: returns at once with 0 when nothing has, and otherwise waits
    // briefly for more until the answer stream finds a whole answer among them, so that one read of a
    // step that reads once returns the unit's whole answer.
    std::int32_t readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) override;
    std::int32_t closeComm(LinkHandle handle) override;
    // Waits in poll(2) until the device is readable, at most maxMs of real time.
    void waitReadable(LinkHandle handle, std::uint32_t maxMs, Clock& clock) override;
    // The USB path of the port's tty in sysfs ("1-1.3": bus 1, hub port 1, its port 3), found the same
    // way for the devices of a pattern; empty for a device that has no USB device above it.
    std::string portPlace(std::uint16_t port) override;

    // The candidates of the last checkPort, in sorted order.
    std::vector<std::string> candidates() const;
    // Why the last open of each candidate failed, as an errno value (element i for candidates()[i]; 0 when
    // it opened or was not tried), so that a device that exists but cannot be used is told apart from none.
    std::vector<int> openErrors() const;
    // The path of a port number (empty when unknown).
    std::string pathOf(std::uint16_t port) const;
    // What the last checkPort looked for: "USB 3c79:0900", or the pattern.
    std::string searched() const;

private:
    std::vector<std::string> findByUsbIdentity(unsigned vendorId, unsigned productId) const;

    void noteOpenError(const std::string& path, int error);

    std::string m_pattern;
    std::string m_sysfsRoot;
    std::string m_devRoot;
    std::shared_ptr<SerialPortNumbers> m_numbers;
    LogSink* m_trace = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_candidates;
    std::vector<int> m_openErrors;
    std::string m_searched;
};

}  // namespace qzn
#endif
