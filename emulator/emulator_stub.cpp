// Placeholder so that the public header links while the emulator is being written.
#include "emulator/emulator.h"

namespace qzn::emu {

struct Emulator::State {
    Scenario scenario;
};

// A serial side on which no port can be opened: checkPort and openComm return -1 and leave their
// output arguments unwritten, while flushing and closing return 0. Reads give 0 bytes and do not
// touch the buffer.
class Emulator::SerialSide final : public UsbSerialLink {
public:
    std::int32_t checkPort(const std::u16string&, std::uint8_t[256]) override { return -1; }
    std::int32_t openComm(std::uint16_t, std::int32_t, std::int32_t, std::int32_t, LinkHandle*) override { return -1; }
    std::int32_t flushComm(LinkHandle, std::int32_t) override { return 0; }
    std::int32_t writeComm(LinkHandle, const std::uint8_t*, std::int32_t) override { return -1; }
    std::int32_t readComm(LinkHandle, std::uint8_t*, std::int32_t) override { return 0; }
    std::int32_t closeComm(LinkHandle) override { return 0; }
};

// A command side with nothing connected: the count and the serial list both return 0 and write
// nothing to the caller's memory. Opening, sending and receiving return three different negative
// results, so a caller can tell which step was turned down.
class Emulator::CommandSide final : public CommandChannel {
public:
    std::int32_t getConnectNum(std::uint8_t*, std::int32_t, std::uint16_t, std::int32_t) override { return 0; }
    std::int32_t getSerial(std::uint32_t*, std::int32_t, std::uint16_t, std::int32_t) override { return 0; }
    std::int32_t openUSBComm(std::uint32_t) override { return -20; }
    std::int32_t clearCommBuf(std::uint32_t, std::int32_t) override { return 0; }
    std::int32_t sendComm(std::uint32_t, const std::uint8_t*, std::int32_t) override { return -25; }
    std::int32_t recvComm(std::uint32_t, std::uint8_t*, std::int32_t, std::int32_t) override { return -28; }
    std::int32_t closeComm(std::uint32_t) override { return 0; }
};

// The scenario is moved into the state; the clock is neither kept nor read.
Emulator::Emulator(Scenario scenario, Clock&)
    : m_state(new State{std::move(scenario)}), m_serial(new SerialSide), m_command(new CommandSide) {}
// Defaulted below the nested classes, where they are complete types and can be destroyed.
Emulator::~Emulator() = default;
UsbSerialLink& Emulator::usbSerialLink() { return *m_serial; }
CommandChannel& Emulator::commandChannel() { return *m_command; }
void Emulator::setTranscript(std::ostream*) {}
void Emulator::setRestartObserver(std::function<void()>) {}
Report Emulator::report() const { return {}; }
std::string Emulator::reportJson() const { return "{}"; }
std::string Report::toJson() const { return "{}"; }

// The text is not looked at: whatever comes in, the result holds one default unit and two empty
// members.
Scenario parseScenario(const std::string&) { return Scenario{{UnitConfig{}}, {}, {}}; }
Scenario loadScenarioFile(const std::string&) { return Scenario{{UnitConfig{}}, {}, {}}; }
SettingsAnswer defaultSettingsAnswer(const std::string&) { return {}; }

}  // namespace qzn::emu
