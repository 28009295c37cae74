#pragma once
// A package whose image changes on the disk while a run is under way, as when a new build is dropped
// into a shared package folder: replaced by a file renamed over it, cut short, or emptied, at a drawn
// moment of the run's own time. The run reads its package from a copy of its own, as qzn900-update run
// reads one, so that a success can be held to the bytes that were read and checked, never to what the
// file holds by then.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "package/package_check.h"
#include "platform/clock.h"
#include "tools/soak/run_plan.h"

namespace qzn::soak {

struct SoakPackage;

// Draws the change of run `seed` from a stream of its own, so that every other draw stays as it was;
// nothing for most runs.
std::optional<PackageChange> drawPackageChange(std::uint64_t seed);

// "the firmware replaced at 1200 ms": for the notes of a run.
std::string describe(const PackageChange& change);

// The run's own copy of the package, read once as a run reads it; the drawn change hits that copy's
// file the first time reached() is told of a moment at or past the change's.
class ChangingPackage {
public:
    ChangingPackage(const SoakPackage& package, const PackageChange& change);
    ~ChangingPackage();
    ChangingPackage(const ChangingPackage&) = delete;
    ChangingPackage& operator=(const ChangingPackage&) = delete;

    // The package as the run read it, before any change.
    const PackageCheck& check() const { return m_check; }
    // Empty when the copy was made and read whole; otherwise what went wrong.
    const std::string& error() const { return m_error; }
    void reached(std::uint64_t nowMs);
    bool applied() const { return m_applied.load(); }

private:
    void apply();

    PackageChange m_change;
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
    PackageCheck m_check;
    std::string m_error;
    std::atomic<bool> m_applied{false};
    std::mutex m_mutex;
};

// A step clock that tells the changing package where the run's time is after every sleep.
class ChangeAtClock final : public Clock {
public:
    ChangeAtClock(std::unique_ptr<Clock> owned, ChangingPackage& package)
        : m_owned(std::move(owned)), m_inner(*m_owned), m_package(package) {}
    ChangeAtClock(Clock& inner, ChangingPackage& package) : m_inner(inner), m_package(package) {}

    std::int64_t calendarSeconds() override { return m_inner.calendarSeconds(); }
    std::uint64_t tickMs() override { return m_inner.tickMs(); }
    void sleepMs(std::uint32_t ms) override {
        m_inner.sleepMs(ms);
        m_package.reached(m_inner.tickMs());
    }
    void pollPause(std::uint32_t ms, const std::atomic<std::int32_t>& value, std::int32_t seen) override {
        m_inner.pollPause(ms, value, seen);
    }

private:
    std::unique_ptr<Clock> m_owned;
    Clock& m_inner;
    ChangingPackage& m_package;
};

}  // namespace qzn::soak
