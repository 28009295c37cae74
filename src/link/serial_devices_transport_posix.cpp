// The units on POSIX serial devices: one link for the search, and one of its own for each session among
// several, all numbering the devices alike, so that a port number means one device in every session.
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "link/device_diagnosis.h"
#include "link/serial_posix.h"
#include "link/serial_search_report.h"
#include "link/unit_transport.h"

namespace qzn {
namespace {

// The search link and the session links share m_numbers but nothing else that changes. Candidates
// and open errors belong to the link that met them, so the findings and failures reported here are
// those of m_search, not of a session's own link.
class SerialDevicesLink final : public UnitTransport {
public:
    explicit SerialDevicesLink(std::string pattern)
        : m_pattern(std::move(pattern)),
          m_numbers(std::make_shared<SerialPortNumbers>()),
          m_search(m_pattern, m_numbers, nullptr) {}

    UsbSerialLink& link() override { return m_search; }
    std::unique_ptr<UsbSerialLink> makeSessionLink(LogSink* trace) override {
        return std::make_unique<PosixSerialLink>(m_pattern, m_numbers, trace);
    }
    CommandChannel* channel() override { return nullptr; }

    std::string devicePath(std::int32_t port) const override {
        return m_search.pathOf(static_cast<std::uint16_t>(port));
    }

    // A snapshot of the last search on m_search, with a diagnosis for each candidate whose latest
    // open failed.
    std::optional<UnitSearchFindings> searchFindings() const override {
        UnitSearchFindings findings;
        findings.searched = m_search.searched();
        findings.byUsbIdentity = m_pattern.empty();
        findings.candidates = m_search.candidates();
        const std::vector<int> errors = m_search.openErrors();
        // The two lists are copied under separate locks, so a search in between may change their
        // lengths; the double bound keeps the index valid in both.
        for (std::size_t i = 0; i < findings.candidates.size() && i < errors.size(); ++i) {
            if (errors[i] != 0) findings.failures.push_back(diagnoseOpenFailure(findings.candidates[i], errors[i]));
        }
        return findings;
    }

    // Gives nothing for an unknown port, for a device outside the last search, and for an error of
    // 0, which means opened or not yet tried.
    std::optional<DeviceOpenFailure> openFailure(std::int32_t port) const override {
        const std::string path = m_search.pathOf(static_cast<std::uint16_t>(port));
        const std::vector<std::string> candidates = m_search.candidates();
        const std::vector<int> errors = m_search.openErrors();
        for (std::size_t i = 0; i < candidates.size() && i < errors.size(); ++i) {
            if (candidates[i] == path && errors[i] != 0) return diagnoseOpenFailure(path, errors[i]);
        }
        return std::nullopt;
    }

    bool deviceGone(std::int32_t port) const override {
        const std::string path = m_search.pathOf(static_cast<std::uint16_t>(port));
        // A port number without a path counts as not gone.
        return !path.empty() && qzn::deviceGone(path);
    }

private:
    // Declared before m_search because its constructor reads both this and m_numbers, and members
    // are initialised in order of declaration.
    std::string m_pattern;
    std::shared_ptr<SerialPortNumbers> m_numbers;
    PosixSerialLink m_search;
};

}  // namespace

// Creating the transport touches no device; trouble shows up later, in a search or an open.
std::unique_ptr<UnitTransport> makeSystemTransport(const UnitTransportOptions& options, UnitTransportFailure&) {
    return std::make_unique<SerialDevicesLink>(options.serialPorts);
}

}  // namespace qzn
