// A package whose image changes on the disk while an update runs, as when a new build is renamed into a
// shared package folder: replaced, cut short or emptied, at moments from the first block to the boot
// loader's transfer. The run read the package once at its start, so every success must leave the unit
// holding exactly the bytes that were checked, whose digests the update's record names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "digest/sha256.h"
#include "emulator/emulator.h"
#include "package/package_check.h"
#include "tests/updater/scripted_view.h"
#include "tests/updater/step_fixture.h"
#include "updater/update_record_parts.h"
#include "updater/update_session.h"

namespace qzn::test {
namespace {

enum class Change { Replaced, Cut, Emptied };

// The sample control values, as a control file.
constexpr char kControlFile[] =
    "#T# QZN900XC\n#N# 900\n#V# 1.23\n#X# 1A2B\n#Y# 3C4D\n#F# firmware.bin\n#B# bootloader.bin\n#G# 77\n#H# 2.00\n#C# 0\n";

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes the change to path: another build renamed over it, or the file cut to 12288 bytes, or emptied.
void change(const std::filesystem::path& path, Change kind) {
    switch (kind) {
        case Change::Replaced: {
            const std::filesystem::path next = path.string() + ".new";
            writeFile(next, patternImage(std::filesystem::file_size(path), 99));
            std::filesystem::rename(next, path);
            break;
        }
        case Change::Cut: std::filesystem::resize_file(path, 3 * 4096); break;
        case Change::Emptied: std::filesystem::resize_file(path, 0); break;
    }
}

// The steps' clock: the virtual clock, which makes the change once the run's time has reached atMs.
class ChangingClock final : public Clock {
public:
    ChangingClock(VirtualClock& time, std::uint64_t atMs, std::function<void()> change)
        : m_time(time), m_atMs(atMs), m_change(std::move(change)) {}
    std::int64_t calendarSeconds() override { return m_time.calendarSeconds(); }
    std::uint64_t tickMs() override { return m_time.tickMs(); }
    void sleepMs(std::uint32_t ms) override {
        m_time.sleepMs(ms);
        if (m_time.tickMs() >= m_atMs && !m_changed.exchange(true)) m_change();
    }
    bool changed() const { return m_changed.load(); }

private:
    VirtualClock& m_time;
    std::uint64_t m_atMs;
    std::function<void()> m_change;
    std::atomic<bool> m_changed{false};
};

struct ChangeCase {
    const char* name;
    bool bootLoader;  // the boot-loader image changes, else the firmware
    Change kind;
    std::uint64_t atMs;  // of the run's own time
    bool reflash;        // the unit runs the package's version already
};

class PackageChangedDuringARun : public ::testing::TestWithParam<ChangeCase> {};

// The unit asks for its boot loader after the firmware, so that both images go out: the firmware's
// blocks in the first second or two, the restart waits until about 20 s, the boot loader's after that.
TEST_P(PackageChangedDuringARun, SuccessMeansTheCheckedBytes) {
    const ChangeCase& c = GetParam();
    PackageDir folder;
    const std::filesystem::path dir(folder.path());
    const std::vector<std::uint8_t> firmware = patternImage(6 * 4096 + 300, 11);
    const std::vector<std::uint8_t> bootLoader = patternImage(3 * 4096 - 7, 5);
    writeFile(dir / "UpDateMng.txt", std::vector<std::uint8_t>(kControlFile, kControlFile + sizeof kControlFile - 1));
    writeFile(dir / "firmware.bin", firmware);
    writeFile(dir / "bootloader.bin", bootLoader);

    // The run's one read of its package, as qzn900-update run makes it.
    const PackageCheck package = checkUpdatePackage(folder.path());
    ASSERT_TRUE(package.usable());
    const PackageFacts facts = packageFacts(*package.contents, package.control);
    ASSERT_EQ(facts.firmwareSha256, sha256Hex(firmware.data(), firmware.size()));
    ASSERT_EQ(facts.bootLoaderSha256, sha256Hex(bootLoader.data(), bootLoader.size()));

    VirtualClock time;
    ChangingClock clock(time, c.atMs, [&] { change(dir / (c.bootLoader ? "bootloader.bin" : "firmware.bin"), c.kind); });
    const std::string fwv = c.reflash ? "V 1.23" : "V 1.00";
    emu::Emulator emulator(emu::parseScenario(R"({"units":[{"port":3,"fwv":")" + fwv +
                                              R"(","installedBootv":"2.00","restarts":[{"bootv":"00.00.00"},{}]}]})"),
                           time);
    UpdateStatus status;
    RecordingPrompt prompt;
    ScriptedView view;
    SystemClock pollClock;
    UpdateContext ctx{emulator.usbSerialLink(), clock, package.control, status, prompt, package.contents.get()};
    UpdateSession session(ctx, view, pollClock);
    const UpdateCommandResult result = session.runUpdateCommand();

    ASSERT_TRUE(clock.changed()) << "the run ended before the change";
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded) << result.statusCode;
    EXPECT_TRUE(result.bootLoaderUpdated);
    const emu::UnitReport unit = emulator.report().units.at(0);
    EXPECT_EQ(unit.firmware.sha256, facts.firmwareSha256);
    EXPECT_EQ(unit.firmware.bytes, firmware);
    EXPECT_EQ(unit.bootLoader.sha256, facts.bootLoaderSha256);
    EXPECT_EQ(unit.bootLoader.bytes, bootLoader);
    EXPECT_TRUE(prompt.shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, PackageChangedDuringARun,
    ::testing::Values(ChangeCase{"FirmwareReplacedAtTheFirstBlock", false, Change::Replaced, 1, false},
                      ChangeCase{"FirmwareReplacedMidTransfer", false, Change::Replaced, 300, false},
                      ChangeCase{"FirmwareCutMidTransfer", false, Change::Cut, 200, false},
                      ChangeCase{"FirmwareEmptiedOnAReflash", false, Change::Emptied, 1, true},
                      ChangeCase{"FirmwareReplacedDuringTheRestart", false, Change::Replaced, 8000, false},
                      ChangeCase{"BootLoaderReplacedDuringTheRestartWait", true, Change::Replaced, 8000, false},
                      ChangeCase{"BootLoaderCutBeforeItsTransfer", true, Change::Cut, 16000, false},
                      ChangeCase{"BootLoaderEmptiedAtItsFirstBlock", true, Change::Emptied, 1, false},
                      ChangeCase{"BootLoaderReplacedLateInTheRunOfAReflash", true, Change::Replaced, 22000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the run read is what it keeps: the package's contents do not follow the files.
TEST(PackageContents, KeepWhatWasReadWhateverTheFilesBecome) {
    PackageDir folder;
    const std::filesystem::path dir(folder.path());
    const std::vector<std::uint8_t> image = patternImage(5000, 3);
    writeFile(dir / "image.bin", image);
    PackageContents contents(folder.path());
    ASSERT_NE(contents.read(L"image.bin", kLargestImageBytes).bytes, std::nullopt);
    change(dir / "image.bin", Change::Replaced);
    EXPECT_EQ(*contents.read(L"image.bin", kLargestImageBytes).bytes, image);
    std::filesystem::remove(dir / "image.bin");
    EXPECT_EQ(*contents.bytes(L"image.bin"), image);
    EXPECT_EQ(contents.sha256(L"image.bin"), sha256Hex(image.data(), image.size()));
    // A file that could not be read stays so, even once it is there.
    EXPECT_EQ(contents.read(L"late.bin", kLargestImageBytes).bytes, std::nullopt);
    writeFile(dir / "late.bin", image);
    EXPECT_EQ(contents.read(L"late.bin", kLargestImageBytes).bytes, std::nullopt);
    EXPECT_EQ(contents.bytes(L"late.bin"), nullptr);
}

}  // namespace
}  // namespace qzn::test
