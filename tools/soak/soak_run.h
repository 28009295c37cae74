#pragma once
// One soak run: the real Update command and its settings check against the emulated bus of a drawn
// scenario, on a virtual clock, and the checks that every run must pass.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_channel.h"
#include "package/package_contents.h"
#include "package/update_control.h"
#include "tools/soak/run_plan.h"

namespace qzn::soak {

// The update package every run installs.
struct SoakPackage {
    std::wstring dir;
    UpdateControl control;
    // As qzn900-update run reads it, once; firmware and bootLoader are its images' bytes.
    std::shared_ptr<const PackageContents> contents;
    std::vector<std::uint8_t> firmware;
    std::vector<std::uint8_t> bootLoader;
    int firmwareBlocks() const { return static_cast<int>((firmware.size() + 4095) / 4096); }
    int bootLoaderBlocks() const { return static_cast<int>((bootLoader.size() + 4095) / 4096); }
};

// Empty when the package was read; otherwise what is wrong with it.
std::string loadSoakPackage(const std::wstring& dir, SoakPackage& package);

struct RunLimits {
    std::uint64_t virtualMs = 15 * 60 * 1000;  // no update takes a quarter of an hour of its own time
    std::uint64_t realMs = 30'000;             // nor half a minute of the machine's for the emulated one
    bool realPolling = false;                  // poll every 10 ms of real time, as the programs do
};

// How one unit of a run of several units ended.
struct UnitEnd {
    std::string serial;
    std::string outcome;
    std::int32_t statusCode = 0;
    std::string allowed;  // the outcomes its drawn faults allow
};

struct RunResult {
    // As qzn900-update run names it: success, failed, no-unit, several-units, power. A run of several
    // units: success (every unit), failed or no-unit, and each unit's own end in units.
    std::string outcome;
    std::int32_t statusCode = 0;
    int exitCode = 0;
    bool ended = true;  // false: the run was given up; the process cannot go on safely
    bool bootLoaderUpdated = false;
    bool settingsChecked = false;  // the settings check completed
    std::uint64_t virtualMs = 0;
    std::vector<std::string> broken;  // the invariants this run broke, with what was seen
    // For looking at one run closely.
    std::string output;      // what the terminal view printed
    std::string traceLog;    // the trace lines, one a line
    std::string reportJson;  // the emulator's report
    std::string allowed;     // the outcomes the drawn faults allow
    std::vector<UnitEnd> units;
};

// The trace log in memory: switched on and made the log's destination while it lives. One run at a
// time writes to it.
class TraceCapture final : public LogSink {
public:
    TraceCapture();
    ~TraceCapture() override;
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    long write(const LogRecord& record) override;
    // The lines written since the last take, and a fresh start.
    std::vector<std::wstring> take();

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
    LogSink* m_previous;
};

RunResult runSoak(const SoakPackage& package, const RunPlan& plan, const RunLimits& limits, TraceCapture& trace);

// A run of several units at once (Bus::Units), wired as qzn900-update run --all wires emulated units.
RunResult runUnitsSoak(const SoakPackage& package, const RunPlan& plan, const RunLimits& limits, TraceCapture& trace);

}  // namespace qzn::soak
