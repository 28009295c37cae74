#pragma once
// A context for the step tests: a scripted or emulated link, a virtual clock, the sample control
// values, a package directory of its own with the images the test writes, and the log lines and
// message boxes the steps produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log/log_channel.h"
#include "tests/support/log_capture.h"
#include "platform/text_convert.h"
#include "updater/update_context.h"

namespace qzn::test {

// After an image's last write the link is read until that write's answer window is over: its five reads
// and the failure pause, then the quiet time, at the block's pause (100 ms; 1 s for the boot loader's
// last block). A transfer that succeeds therefore ends that long after its last write.
constexpr std::uint64_t kFirmwareAnswerWindowMs = 5 * 100 + 100 + 10 * 100;
constexpr std::uint64_t kBootLoaderAnswerWindowMs = 5 * 1000 + 100 + 10 * 1000;

// The trace lines as narrow text, for comparing with the ASCII lines the steps write.
class LogLines {
public:
    std::vector<std::string> lines() const {
        std::vector<std::string> narrow;
        for (const auto& line : m_capture.lines()) narrow.push_back(wideToUtf8(line));
        return narrow;
    }
    bool has(const std::string& line) const { return m_capture.contains(utf8ToWide(line)); }
    int countOf(const std::string& line) const {
        const auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    void clear() { m_capture.clear(); }

private:
    LogCapture m_capture;
};

class RecordingPrompt final : public StepPrompt {
public:
    void showStepError(const std::wstring& text) override {
        std::lock_guard lock(m_mutex);
        m_shown.push_back(text);
    }
    std::vector<std::wstring> shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_shown;
};

// The control values of the sample package (and of the emulated unit's defaults).
inline UpdateControl sampleControl() {
    UpdateControl c;
    c.title = L"QZN900XC";
    c.firmwareCode = 900;
    c.firmwareVersion = L"1.23";
    c.firmwareX = 0x1A2B;
    c.firmwareY = 0x3C4D;
    c.firmwareFile = L"firmware.bin";
    c.bootLoaderFile = L"bootloader.bin";
    c.bootLoaderCode = 77;
    c.bootLoaderVersion = L"2.00";
    c.powerCheck = 0;
    return c;
}

// Image bytes that differ from block to block and from the 0xFF fill.
inline std::vector<std::uint8_t> patternImage(std::size_t size, unsigned seed = 7) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed + i / 4096) % 251);
    return bytes;
}

// A package folder of the test's own, and the package as a run reads it from there: every file written
// is read again at once, as if the run started now; a name never written has no bytes to send.
class PackageDir {
public:
    PackageDir() {
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("qzn-steps-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(counter++) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(m_path);
        m_contents.emplace(path());
    }
    ~PackageDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::wstring path() const { return m_path.wstring(); }
    // The package as read, for UpdateContext::package.
    const PackageContents* contents() const { return &*m_contents; }
    void write(const std::wstring& name, const std::vector<std::uint8_t>& bytes) {
        {
            std::ofstream out(m_path / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        if (std::find(m_written.begin(), m_written.end(), name) == m_written.end()) m_written.push_back(name);
        m_contents.emplace(path());
        for (const std::wstring& written : m_written) m_contents->read(written, kLargestImageBytes);
    }

private:
    std::filesystem::path m_path;
    std::vector<std::wstring> m_written;
    std::optional<PackageContents> m_contents;
};

}  // namespace qzn::test
