// The shipped scenarios do what their descriptions say, walked through the way the product talks to a
// unit: discovery, power and wait requests, blocks with three attempts, restart, unit information.
#include <functional>

#include "emulator_fixture.h"

namespace qzn::emu::test {
namespace {

// Plays the product's side of an update against one scenario file. Each step opens the port for
// itself and closes it again, as separate steps of the product would, and all waiting is done on
// the virtual clock, so long timeouts cost no real time.
class Walk {
public:
    explicit Walk(const std::string& file)
        : m_emulator(loadScenarioFile(std::string(QZN_SCENARIO_DIR) + "/" + file), m_clock) {}

    // Ports that open, as discovery counts them.
    std::vector<int> discover() {
        std::uint8_t flags[256] = {};
        std::vector<int> ports;
        if (link().checkPort(u"3c79-0900", flags) != 0) return ports;
        for (int k = 0; k < 256; ++k) {
            LinkHandle h = nullptr;
            // A flagged port counts only if it also opens. It is closed at once, because the next
            // step opens it again and the test compares opens with closes at the end. Flag k
            // stands for port k + 1.
            if (flags[k] && link().openComm(static_cast<std::uint16_t>(k + 1), 5120, 5120, 19200, &h) == 0) {
                link().closeComm(h);
                ports.push_back(k + 1);
            }
        }
        return ports;
    }

    // One request on its own open and close, read after 500 ms; nothing when the port did not open.
    std::optional<Bytes> ask(const Bytes& frame, int port = 3) {
        LinkHandle h = nullptr;
        // Nothing is returned only when the open fails. A port that opens but stays silent gives
        // an empty answer, and callers can tell the two apart.
        if (link().openComm(static_cast<std::uint16_t>(port), 5120, 5120, 19200, &h) < 0) return std::nullopt;
        link().writeComm(h, frame.data(), static_cast<std::int32_t>(frame.size()));
        m_clock.sleepMs(500);
        Bytes answer(512);
        std::int32_t n = link().readComm(h, answer.data(), 512);
        answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        link().closeComm(h);
        return answer;
    }

    // An image in blocks, each with up to three attempts of a write and five reads: 0, -10, -11 or -12.
    int transfer(bool bootLoader, std::uint32_t size) {
        LinkHandle h = nullptr;
        if (link().openComm(3, 5120, 5120, 19200, &h) < 0) return -1;
        int result = 0;
        // Blocks are 4096 bytes and the last may be shorter: a size of 12298 runs blocks 0 to 3,
        // the last with 10 bytes, and 5000 runs two, the second with 904.
        for (int block = 0; block * 4096u < size; ++block) {
            BlockPlan plan{bootLoader, block, size, bootLoader ? 77u : 900u};
            Bytes frame = efirm(plan);
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (link().writeComm(h, frame.data(), static_cast<std::int32_t>(frame.size())) < 0) {
                    result = -10;
                    // A failed write uses up an attempt without reading, since there is no answer
                    // to wait for.
                    continue;
                }
                Bytes answer(64);
                std::int32_t n = 0;
                // Five empty reads with 100 ms after each make a silent attempt last 500 ms. A
                // negative read also ends the loop, and because n is then not 0 it is judged below
                // as a bad status and not as silence.
                for (int z = 0; z < 5 && n == 0; ++z) {
                    n = link().readComm(h, answer.data(), 64);
                    if (n == 0) m_clock.sleepMs(100);
                }
                answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                if (n == 0) {
                    result = -11;
                } else {
                    result = answerField(answer, "STATUS") == "0-0" ? 0 : -12;
                }
                if (result == 0) break;
            }
            // A block that failed three times ends the transfer; later blocks are not tried. The
            // close below is still reached.
            if (result != 0) break;
        }
        link().closeComm(h);
        return result;
    }

    // The restart request, three writes at most: true when one was written.
    bool restart() {
        LinkHandle h = nullptr;
        if (link().openComm(3, 5120, 5120, 19200, &h) < 0) return false;
        Bytes frame = request("EINIT", {{"MODE", textBytes("RESTART")}});
        bool written = false;
        // The loop stops at the first write that succeeds, so the unit is not asked to restart
        // twice. The answer is not read.
        for (int i = 0; i < 3 && !written; ++i) {
            written = link().writeComm(h, frame.data(), static_cast<std::int32_t>(frame.size())) >= 0;
        }
        link().closeComm(h);
        // The wait comes after the close and also runs when no write succeeded.
        m_clock.sleepMs(10'000);
        return written;
    }

    // The unit-information answer once the unit is back, within 50 s.
    std::optional<Bytes> unitInfo() {
        for (int i = 0; i < 50; ++i) {
            std::vector<int> ports = discover();
            // The unit counts as back only when exactly one port opens; with none or several the
            // search goes on, at most 50 times with 1 s between. The port is taken from the search
            // because it need not be port 3.
            if (ports.size() == 1) return ask(request("RUINF"), ports[0]);
            m_clock.sleepMs(1000);
        }
        return std::nullopt;
    }

    UsbSerialLink& link() { return m_emulator.usbSerialLink(); }
    Emulator& emulator() { return m_emulator; }

private:
    // Must stay above m_emulator: members are built in the order of their declaration, and the
    // emulator's constructor is handed this clock.
    VirtualClock m_clock;
    Emulator m_emulator;
};

std::string field(const std::optional<Bytes>& answer, const char* key) {
    // "(no answer)" means that no answer was obtained at all, "(none)" that the answer lacks the
    // field, so a failed comparison shows which of the two happened.
    return answer ? answerField(*answer, key).value_or("(none)") : "(no answer)";
}

// Discovery, power check and wait request, as the Update command runs them first.
void startUpdate(Walk& w) {
    // An ASSERT ends only the function it stands in, so after a failure here the caller still goes
    // on with its own steps.
    ASSERT_EQ(w.discover(), std::vector<int>{3});
    ASSERT_EQ(field(w.ask(request("EBSTS")), "STATUS"), "0-0");
    ASSERT_EQ(field(w.ask(request("EWAIT", {{"SEC", textBytes("120")}})), "STATUS"), "0-0");
}

// Pairs a scenario file with the steps and expectations that its description promises.
struct Example {
    const char* file;
    std::function<void(Walk&)> walk;
};

class ExampleScenario : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleScenario, BehavesAsDescribed) {
    Walk walk(GetParam().file);
    GetParam().walk(walk);
    Report r = walk.emulator().report();
    // Holds for every scenario, including those where a step fails, so a Walk method must close
    // what it opened on each way out. An open that was refused has nothing to close and must not
    // be counted.
    for (const UnitReport& u : r.units) EXPECT_EQ(u.serialLink.opens, u.serialLink.closes) << u.serial;
}

// 12298 bytes: three full blocks and a short one, so the end of the image does not fall on a block
// boundary.
const std::uint32_t kImage = 3 * 4096 + 10;

// Runs the whole firmware part: checks, transfer, restart, then the versions the unit reports. An
// expected "(none)" means that the unit answers without that field.
void firmwareUpdate(Walk& w, const char* fwv, const char* bootv) {
    startUpdate(w);
    ASSERT_EQ(w.transfer(false, kImage), 0);
    ASSERT_TRUE(w.restart());
    auto info = w.unitInfo();
    EXPECT_EQ(field(info, "FWV"), fwv);
    EXPECT_EQ(field(info, "BOOTV"), bootv);
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, ExampleScenario,
    ::testing::Values(Example{"success.json", [](Walk& w) { firmwareUpdate(w, "V 1.23", "2.00"); }},
                      Example{"guidance.json", [](Walk& w) { firmwareUpdate(w, "V 1.23", "2.00"); }},
                      Example{"ftp-only.json", [](Walk& w) { firmwareUpdate(w, "V 1.23", "2.00"); }},
                      Example{"bootloader.json",
                              [](Walk& w) {
                                  // The firmware goes first and leaves the boot version at
                                  // 00.00.00; the boot loader image follows as a second transfer
                                  // of two blocks.
                                  firmwareUpdate(w, "V 1.23", "00.00.00");
                                  ASSERT_EQ(w.transfer(true, 5000), 0);
                                  // The new boot version is already reported before the restart,
                                  // and must still be there after it.
                                  EXPECT_EQ(field(w.ask(request("RUINF")), "BOOTV"), "2.00");
                                  ASSERT_TRUE(w.restart());
                                  auto info = w.unitInfo();
                                  EXPECT_EQ(field(info, "FWV"), "V 1.23");
                                  EXPECT_EQ(field(info, "BOOTV"), "2.00");
                              }},
                      Example{"error-1-link-open.json",
                              [](Walk& w) {
                                  startUpdate(w);
                                  // Port 3 has been opened three times by now, once by discovery
                                  // and twice by the requests, so the fault has to spare those
                                  // opens and hit the one for the transfer.
                                  EXPECT_EQ(w.transfer(false, kImage), -1);
                              }},
                      Example{"error-10-send.json",
                              [](Walk& w) {
                                  startUpdate(w);
                                  // A single failed write would be made good by the next attempt;
                                  // the fault has to last through all three attempts of a block
                                  // for the code to come out.
                                  EXPECT_EQ(w.transfer(false, kImage), -10);
                              }},
                      Example{"error-11-no-answer.json",
                              [](Walk& w) {
                                  startUpdate(w);
                                  // The code needs a third attempt whose five reads were all
                                  // empty.
                                  EXPECT_EQ(w.transfer(false, kImage), -11);
                              }},
                      Example{"error-12-block-status.json",
                              [](Walk& w) {
                                  startUpdate(w);
                                  EXPECT_EQ(w.transfer(false, kImage), -12);
                              }},
                      Example{"error-16-reboot-send.json",
                              [](Walk& w) {
                                  startUpdate(w);
                                  ASSERT_EQ(w.transfer(false, kImage), 0);
                                  // All three writes have to fail, and the report must agree that
                                  // the unit never restarted.
                                  EXPECT_FALSE(w.restart());
                                  EXPECT_EQ(w.emulator().report().units[0].restarts, 0);
                              }},
                      Example{"error-17-reboot-timeout.json",
                              [](Walk& w) {
                                  startUpdate(w);
                                  ASSERT_EQ(w.transfer(false, kImage), 0);
                                  ASSERT_TRUE(w.restart());
                                  EXPECT_FALSE(w.unitInfo());
                              }},
                      Example{"error-20-no-firmware-version.json",
                              [](Walk& w) { firmwareUpdate(w, "(none)", "2.00"); }},
                      Example{"error-21-firmware-version.json", [](Walk& w) { firmwareUpdate(w, "V 1.22", "2.00"); }},
                      Example{"error-31-boot-loader-check.json",
                              [](Walk& w) {
                                  firmwareUpdate(w, "V 1.23", "00.00.00");
                                  // The transfer itself succeeds; what goes wrong shows only in
                                  // the version read afterwards, 1.99 where the bootloader
                                  // scenario gives 2.00.
                                  ASSERT_EQ(w.transfer(true, 5000), 0);
                                  EXPECT_EQ(field(w.ask(request("RUINF")), "BOOTV"), "1.99");
                              }},
                      Example{"no-unit.json", [](Walk& w) { EXPECT_TRUE(w.discover().empty()); }},
                      Example{"several-units.json",
                              [](Walk& w) {
                                  // Ports come back in ascending order. startUpdate() is not used
                                  // here, as it insists on port 3 alone.
                                  EXPECT_EQ(w.discover(), (std::vector<int>{3, 4}));
                              }},
                      Example{"power-low.json",
                              [](Walk& w) {
                                  auto answer = w.ask(request("EBSTS"));
                                  EXPECT_EQ(field(answer, "EXT"), "0");
                                  EXPECT_EQ(field(answer, "BATT"), "2");
                              }},
                      Example{"power-unknown.json",
                              [](Walk& w) {
                                  auto answer = w.ask(request("EBSTS"));
                                  // The request itself succeeds. It is the missing EXT field, not
                                  // a bad status, that makes the power state unknown.
                                  EXPECT_EQ(field(answer, "STATUS"), "0-0");
                                  EXPECT_EQ(field(answer, "EXT"), "(none)");
                              }}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "error-1-link-open.json"
        // becomes "error_1_link_open". File names must still differ after this change, because
        // test names have to be unique.
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace qzn::emu::test
