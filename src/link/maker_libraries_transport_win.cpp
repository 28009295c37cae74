// The units through the maker's two libraries, loaded from beside the executable. The libraries take
// calls from one thread at a time, so sessions side by side share them and take turns.
#include <memory>
#include <string>

#include "link/library_loader.h"
#include "link/serialized_libraries.h"
#include "link/unit_transport.h"
#include "platform/text_convert.h"

namespace qzn {
namespace {

class MakerLibrariesTransport final : public UnitTransport {
public:
    MakerLibrariesTransport(std::unique_ptr<UsbSerialLink> link, std::unique_ptr<CommandChannel> channel)
        : m_link(std::move(link)), m_channel(std::move(channel)) {}

    UsbSerialLink& link() override { return m_link; }
    CommandChannel* channel() override { return &m_channel; }

private:
    SerializedUsbSerialLink m_link;
    SerializedCommandChannel m_channel;
};

}  // namespace

std::unique_ptr<UnitTransport> makeSystemTransport(const UnitTransportOptions& options, UnitTransportFailure& failure) {
    // The libraries find the units themselves; there are no devices to name.
    if (!options.serialPorts.empty()) {
        failure.serialPortsRefused = true;
        return nullptr;
    }
    std::wstring error;
    auto link = loadUsbSerialLink(error);
    std::unique_ptr<CommandChannel> channel;
    if (link) channel = loadCommandChannel(error);
    if (!link || !channel) {
        failure.reason = wideToUtf8(error);
        return nullptr;
    }
    return std::make_unique<MakerLibrariesTransport>(std::move(link), std::move(channel));
}

}  // namespace qzn
