// qzn900-soak: thousands of whole updates against randomly misbehaving emulated units, each checked
// for the promises an update keeps whatever the unit does.
//
//   qzn900-soak --runs 2000 --seed 7            every run; exit 1 when any broke an invariant
//   qzn900-soak --seed 7 --only 123             run 123 of that soak alone, shown in full
//   qzn900-soak --replay 1234567890123          the run with that seed (as printed for a broken run)
#include <picojson.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/text_convert.h"
#include "platform/texts.h"
#include "tools/soak/process_memory.h"
#include "tools/soak/random_source.h"
#include "tools/soak/run_plan.h"
#include "tools/soak/soak_run.h"

namespace {

using namespace qzn::soak;

// Filled by parse and only read after that. The seeds and the run number are optional so that a
// given 0 differs from none given: --only 0 is a valid choice of the first run. An empty
// packageDir stands for the default that main works out.
struct Options {
    std::uint64_t runs = 100;
    std::uint64_t first = 0;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> only;
    // A run's own seed, which goes to drawRun as it is; seed and only are first combined by
    // runSeed.
    std::optional<std::uint64_t> replay;
    std::wstring packageDir;
    // Shapes the summary of a soak of many runs; a run shown in full is printed as text whatever
    // this says.
    bool json = false;
    RunLimits limits;
};

void usage(std::FILE* out) {
    std::fputs(
        "usage: qzn900-soak [--runs N] [--first K] [--seed S] [--json] [--package DIR]\n"
        "                   [--only K | --replay RUNSEED] [--real-poll] [--run-timeout-ms MS]\n"
        "  --runs N           number of runs (default 100)\n"
        "  --first K          start at run K of the soak (default 0), to share a soak between processes\n"
        "  --seed S           seed of the soak (default: from the clock, printed)\n"
        "  --only K           run K of the soak alone, with its scenario, output, trace and unit report\n"
        "  --replay RUNSEED   the run with this seed alone, shown in full\n"
        "  --package DIR      the update package (default: examples/package beside the build's bin/)\n"
        "  --real-poll        the waiting loop polls every 10 ms of real time, as the programs do\n"
        "  --run-timeout-ms   real time after which a run counts as never ending (default 30000)\n",
        out);
}

// The whole text must be a number: "12x" and an empty argument are refused. Base 0 takes the base
// from the prefix, so 0x10 is 16 and 010 is 8. out is written even when the result is false, so
// callers use it only on true.
bool number(const char* text, std::uint64_t& out) {
    char* end = nullptr;
    out = std::strtoull(text, &end, 0);
    return end != text && *end == '\0';
}

// 0 usable, 2 bad usage, -1 help.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i onto it, so that the loop does not read
        // the value as an option. The bound is checked first, so an option at the end of the line
        // fails without a read past argv.
        auto next = [&](std::uint64_t& out) { return i + 1 < argc && number(argv[++i], out); };
        std::uint64_t n = 0;
        // An option whose value is absent or no number fails its own test, matches no later name
        // and ends in the last branch. arg is a copy made before i moved, so the message there
        // names the option, not the value.
        if (arg == "--runs" && next(n)) {
            o.runs = n;
        } else if (arg == "--first" && next(n)) {
            o.first = n;
        } else if (arg == "--seed" && next(n)) {
            o.seed = n;
        } else if (arg == "--only" && next(n)) {
            o.only = n;
        } else if (arg == "--replay" && next(n)) {
            o.replay = n;
        } else if (arg == "--run-timeout-ms" && next(n)) {
            o.limits.realMs = n;
        } else if (arg == "--package" && i + 1 < argc) {
            o.packageDir = qzn::utf8ToWide(argv[++i]);
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--real-poll") {
            o.limits.realPolling = true;
        } else if (arg == "--help" || arg == "-h") {
            return -1;
        } else {
            std::fprintf(stderr, "qzn900-soak: unexpected or incomplete argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    // Each of the two picks the single run to show, by number or by seed, so neither could take
    // precedence without silently dropping the other.
    if (o.only && o.replay) {
        std::fputs("qzn900-soak: --only and --replay exclude each other\n", stderr);
        return 2;
    }
    return 0;
}

// Turns the stored text back into a value, so that printBroken can write it on one line and the
// JSON summary can nest it as an object instead of a quoted string.
picojson::value scenarioValue(const RunPlan& plan) {
    picojson::value v;
    picojson::parse(v, plan.scenarioJson);
    return v;
}

struct Broken {
    std::uint64_t run;
    RunPlan plan;
    RunResult result;
};

// How a run ended: its outcome and code, or each unit's of a run of several units.
std::string endOf(const RunResult& r) {
    // Tested first, since a run that passed a limit has no end of its own to name.
    if (!r.ended) return "never ended";
    if (r.units.empty()) return "ended " + r.outcome + " " + std::to_string(r.statusCode);
    std::string text = "ended " + r.outcome + " (";
    for (const UnitEnd& unit : r.units) {
        // The text ends in "(" only before the first unit; after that it ends in a status code.
        // Two units thus read "(A1 success 0, B2 failed -12)", with the comma between them alone.
        text += (text.back() == '(' ? "" : ", ") + unit.serial + " " + unit.outcome + " " + std::to_string(unit.statusCode);
    }
    return text + ")";
}

void printBroken(const Broken& b) {
    const std::string end = endOf(b.result);
    std::printf("run %llu (run seed %llu) %s after %llu ms of its own time; allowed %s\n",
                static_cast<unsigned long long>(b.run), static_cast<unsigned long long>(b.plan.seed), end.c_str(),
                static_cast<unsigned long long>(b.result.virtualMs), b.result.allowed.c_str());
    for (const auto& what : b.result.broken) std::printf("  broke: %s\n", what.c_str());
    for (const auto& note : b.plan.notes) std::printf("  drawn: %s\n", note.c_str());
    std::printf("  scenario: %s\n", scenarioValue(b.plan).serialize().c_str());
    // The run's seed is enough here, without the soak's seed or the run number. The draw also
    // takes the power check switch and the block counts of the package, so a replay needs the same
    // package to draw the same run.
    std::printf("  replay: qzn900-soak --replay %llu\n", static_cast<unsigned long long>(b.plan.seed));
}

void printInFull(const RunPlan& plan, const RunResult& r) {
    std::printf("run seed %llu%s, answers %s%s\n", static_cast<unsigned long long>(plan.seed),
                plan.powerCheck ? "" : ", power check off", plan.answersYes ? "Yes" : "No",
                plan.fast ? ", --fast" : "");
    for (const auto& note : plan.notes) std::printf("drawn: %s\n", note.c_str());
    std::printf("scenario:\n%s\n", plan.scenarioJson.c_str());
    std::printf("allowed: %s\n", r.allowed.c_str());
    // No newline is added after the output or the trace: each heading follows directly where the
    // text before it ends.
    std::printf("--- output\n%s--- trace\n%s--- unit report\n%s\n", r.output.c_str(), r.traceLog.c_str(),
                r.reportJson.c_str());
    std::printf("%s (exit code %d) after %llu ms of its own time\n", endOf(r).c_str(), r.exitCode,
                static_cast<unsigned long long>(r.virtualMs));
    for (const auto& what : r.broken) std::printf("broke: %s\n", what.c_str());
    if (r.broken.empty()) std::printf("no invariant broken\n");
}

// What a soak counted over its runs.
struct Tally {
    // Counts ends, not runs, so the sum can exceed done. One run of a single unit, one of three
    // units and one that never ended give done 3, five outcomes and four codes.
    std::map<std::string, std::uint64_t> outcomes;
    std::map<int, std::uint64_t> codes;
    std::vector<Broken> broken;
    // Counted once per run, also when several units were updated in it.
    std::uint64_t bootLoaderUpdates = 0;
    std::uint64_t unitsRuns = 0;
    std::uint64_t settingsChecks = 0;
    // The number of the run that took longestVirtualMs, as --only takes it. It stays 0 while no
    // run has used any time of its own.
    std::uint64_t longestRun = 0;
    std::uint64_t longestVirtualMs = 0;
    bool stopped = false;  // at a run that never ended
    std::uint64_t done = 0;
    double seconds = 0;

    void count(std::uint64_t k, const RunResult& r) {
        ++done;
        // A run that never ended has no status code to count, so it appears among the outcomes
        // alone. It still counts in done and may be the longest run below.
        if (!r.ended) {
            ++outcomes["never-ended"];
        } else if (r.units.empty()) {
            ++outcomes[r.outcome];
            ++codes[r.statusCode];
        } else {
            // A run of several units counts each unit's end.
            ++unitsRuns;
            for (const UnitEnd& unit : r.units) {
                ++outcomes[unit.outcome];
                ++codes[unit.statusCode];
            }
        }
        bootLoaderUpdates += r.bootLoaderUpdated ? 1 : 0;
        settingsChecks += r.settingsChecked ? 1 : 0;
        // Strictly greater, so the first of several equally long runs is the one named.
        if (r.virtualMs > longestVirtualMs) {
            longestVirtualMs = r.virtualMs;
            longestRun = k;
        }
    }
    // Gives 0 instead of dividing by zero when no time was measured.
    double perSecond() const { return seconds > 0 ? static_cast<double>(done) / seconds : 0; }
};

// --only and --replay: one run, shown in full.
int runInFull(std::uint64_t seed, const SoakPackage& package, const Options& o, TraceCapture& trace) {
    // Draws from the same inputs as runMany, so the run shown here is the one the soak had under
    // that seed.
    const RunPlan plan = drawRun(seed, package.control.powerCheck != 0, package.firmwareBlocks(), package.bootLoaderBlocks());
    const RunResult r = runSoak(package, plan, o.limits, trace);
    printInFull(plan, r);
    // std::_Exit does not flush the stdio buffers, so without this the report of a run that never
    // ended could be lost.
    std::fflush(stdout);
    // A normal return would destroy static objects and the locals of main while that thread is
    // still running.
    if (!r.ended) std::_Exit(1);  // its thread still runs
    return r.broken.empty() ? 0 : 1;
}

// Runs first to first + runs - 1 of the soak, each broken one printed as it ends (unless the summary is
// JSON); stops at a run that never ended.
Tally runMany(std::uint64_t soakSeed, const SoakPackage& package, const Options& o, TraceCapture& trace) {
    Tally tally;
    const bool packagePowerCheck = package.control.powerCheck != 0;
    const auto start = std::chrono::steady_clock::now();
    // k is the number within the whole soak, not within this process. With the same seed and
    // package, one process with --first 0 --runs 500 and another with --first 500 --runs 500 cover
    // the runs of a single one with --runs 1000.
    for (std::uint64_t k = o.first; k < o.first + o.runs; ++k) {
        const RunPlan plan =
            drawRun(runSeed(soakSeed, k), packagePowerCheck, package.firmwareBlocks(), package.bootLoaderBlocks());
        RunResult r = runSoak(package, plan, o.limits, trace);
        // Counted before the checks below, so the run that stops the soak is part of the tally
        // too.
        tally.count(k, r);
        if (!r.broken.empty()) {
            tally.broken.push_back({k, plan, r});
            if (!o.json) {
                printBroken(tally.broken.back());
                // Shows a broken run at once even when stdout is a pipe or a file, and keeps its
                // report should a later run bring the process down.
                std::fflush(stdout);
            }
        }
        if (!r.ended) {
            // Its thread cannot be stopped: no further run can trust the process.
            tally.stopped = true;
            break;
        }
    }
    // Covers drawing, running and printing, so the rate is that of the whole loop and not of the
    // updates alone.
    tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return tally;
}

picojson::value brokenJson(const Broken& b) {
    picojson::object entry;
    entry["run"] = picojson::value(static_cast<double>(b.run));
    // A string, because picojson keeps numbers as double, which is exact only up to 2^53. A larger
    // 64-bit seed could be rounded, and a replay with it would draw another run.
    entry["runSeed"] = picojson::value(std::to_string(b.plan.seed));
    entry["outcome"] = picojson::value(b.result.outcome);
    entry["statusCode"] = picojson::value(static_cast<double>(b.result.statusCode));
    // outcome and statusCode above describe the run as a whole; this text also carries the end of
    // each unit when there were several.
    entry["end"] = picojson::value(endOf(b.result));
    entry["allowed"] = picojson::value(b.result.allowed);
    picojson::array problems;
    for (const auto& what : b.result.broken) problems.emplace_back(what);
    entry["broke"] = picojson::value(problems);
    picojson::array notes;
    for (const auto& note : b.plan.notes) notes.emplace_back(note);
    entry["drawn"] = picojson::value(notes);
    entry["scenario"] = scenarioValue(b.plan);
    return picojson::value(entry);
}

void printSummaryJson(const Tally& t, std::uint64_t soakSeed) {
    picojson::object summary;
    // A string for the same reason as runSeed in brokenJson: it has to come back unrounded through
    // --seed.
    summary["seed"] = picojson::value(std::to_string(soakSeed));
    // The runs actually made, which are fewer than asked for when the soak stopped early.
    summary["runs"] = picojson::value(static_cast<double>(t.done));
    summary["seconds"] = picojson::value(t.seconds);
    summary["runsPerSecond"] = picojson::value(t.perSecond());
    summary["runsOfSeveralUnits"] = picojson::value(static_cast<double>(t.unitsRuns));
    summary["stopped"] = picojson::value(t.stopped);
    summary["bootLoaderUpdates"] = picojson::value(static_cast<double>(t.bootLoaderUpdates));
    summary["settingsChecksCompleted"] = picojson::value(static_cast<double>(t.settingsChecks));
    summary["longestRun"] = picojson::value(static_cast<double>(t.longestRun));
    summary["longestRunVirtualMs"] = picojson::value(static_cast<double>(t.longestVirtualMs));
    picojson::object byOutcome;
    for (const auto& [name, count] : t.outcomes) byOutcome[name] = picojson::value(static_cast<double>(count));
    summary["outcomes"] = picojson::value(byOutcome);
    picojson::object byCode;
    // Keys of a JSON object are strings, so code -12 is found under "-12".
    for (const auto& [code, count] : t.codes) byCode[std::to_string(code)] = picojson::value(static_cast<double>(count));
    summary["statusCodes"] = picojson::value(byCode);
    picojson::array list;
    for (const Broken& b : t.broken) list.push_back(brokenJson(b));
    summary["broken"] = picojson::value(list);
    std::printf("%s\n", picojson::value(summary).serialize().c_str());
}

void printSummary(const Tally& t) {
    std::printf("runs of several units (run --all): %llu; their units are counted one by one\n",
                static_cast<unsigned long long>(t.unitsRuns));
    std::printf("outcomes:");
    for (const auto& [name, count] : t.outcomes) std::printf(" %s %llu", name.c_str(), static_cast<unsigned long long>(count));
    std::printf("\nstatusCodes:");
    // The map is ordered by number, so negative codes come first: -25, then -12, then 0.
    for (const auto& [code, count] : t.codes) std::printf(" %d: %llu", code, static_cast<unsigned long long>(count));
    std::printf("\nboot loader updated in %llu runs, settings check completed in %llu; longest run %llu, %llu ms of its own time",
                static_cast<unsigned long long>(t.bootLoaderUpdates), static_cast<unsigned long long>(t.settingsChecks),
                static_cast<unsigned long long>(t.longestRun), static_cast<unsigned long long>(t.longestVirtualMs));
    std::printf("\n%zu of %llu runs broke an invariant%s\n", t.broken.size(), static_cast<unsigned long long>(t.done),
                t.stopped ? "; stopped at a run that never ended" : "");
    std::printf("%llu runs in %.2f s: %.1f runs per second\n", static_cast<unsigned long long>(t.done), t.seconds,
                t.perSecond());
}

}  // namespace

// Exits with 0 when every run kept the invariants, 1 when one was broken or a run never ended, and
// 2 when the arguments or the package could not be used, so that a script can tell a failed soak
// from one that never started.
int main(int argc, char** argv) {
    Options o;
    const int parsed = parse(argc, argv, o);
    if (parsed != 0) {
        // Help that was asked for is a result and goes to stdout with exit code 0; after a bad
        // argument the same text goes to stderr.
        usage(parsed == -1 ? stdout : stderr);
        return parsed == -1 ? 0 : 2;
    }
    // Taken from the program's own directory, so the default does not depend on where the soak is
    // started from.
    if (o.packageDir.empty()) o.packageDir = qzn::joinPath(qzn::getModuleDir(), L"../examples/package");
    SoakPackage package;
    if (const std::string error = loadSoakPackage(o.packageDir, package); !error.empty()) {
        std::fprintf(stderr, "qzn900-soak: %s (build the target sample-package, or give --package)\n", error.c_str());
        return 2;
    }
    // Without --seed each start gets a different soak. --only therefore finds a run of an earlier
    // soak only when that soak's seed is given with it.
    const std::uint64_t soakSeed = o.seed.value_or(static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    TraceCapture trace;
    keepFreedMemory();

    // parse has ruled out both being set. A replay seed is used as given, while the run number of
    // --only is turned into a run seed the way runMany does it.
    if (o.only || o.replay) return runInFull(o.replay ? *o.replay : runSeed(soakSeed, *o.only), package, o, trace);

    if (!o.json) {
        std::printf("qzn900-soak: %llu runs, seed %llu, package %s\n", static_cast<unsigned long long>(o.runs),
                    static_cast<unsigned long long>(soakSeed), qzn::wideToUtf8(o.packageDir).c_str());
        // Puts the seed out before the first run, so that the soak can be repeated even if the
        // process is ended early.
        std::fflush(stdout);
    }
    const Tally tally = runMany(soakSeed, package, o, trace);
    if (o.json) {
        printSummaryJson(tally, soakSeed);
    } else {
        printSummary(tally);
    }
    // Needed before std::_Exit below, which would drop a summary still in the buffer.
    std::fflush(stdout);
    if (tally.stopped) std::_Exit(1);  // a run's thread still runs
    return tally.broken.empty() ? 0 : 1;
}
