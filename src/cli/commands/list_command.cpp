// qzn900-update list [--package DIR] [--json]: every connected unit, one row each: its port, serial
// number, firmware and boot-loader versions and power, read with the unit-information and power
// requests, which change nothing on the unit; with a package, whether the unit runs its firmware.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/backends/run_backend.h"
#include "cli/commands/backend_options.h"
#include "cli/commands/cli_options.h"
#include "cli/commands/package_location.h"
#include "cli/commands/commands.h"
#include "cli/commands/subcommand_driver.h"
#include "cli/commands/usage_texts.h"
#include "cli/runs/bus_listing.h"
#include "cli/runs/left_alone.h"
#include "cli/runs/unit_reasons.h"
#include "cli/view/json_lines.h"
#include "cli/view/list_report.h"
#include "cli/view/package_report.h"
#include "cli/view/run_summary.h"
#include "cli/view/signature_report.h"
#include "cli/view/sums_report.h"
#include "cli/texts/cli_texts.h"
#include "link/serial_search_report.h"
#include "package/package_check.h"
#include "package/trusted_keys.h"
#include "package/update_control.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/unit_ports.h"

namespace qzn::cli {

namespace {

// packageDir stays empty unless a folder was given, and list() relies on that to tell a package
// the user asked for from one it merely looks for.
struct ListOptions {
    CommonOptions common;
    std::optional<std::wstring> packageDir;
    std::optional<std::wstring> trustedKeys;
    BackendOptions backend;
};

ListOptions parseOptions(int argc, char** argv) {
    ListOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        if (takeCommonOption(args, options.common)) {
        } else if (takePackageOption(args, options.packageDir)) {
        } else if (takeTrustedKeysOption(args, options.trustedKeys)) {
        } else if (takeBackendOption(args, options.backend)) {
        } else {
            throw UsageError(CliText::UsageUnexpectedArgument, {ansiToWide(args.arg())});
        }
    }
    // Runs after the loop, when all arguments have been taken, so the backend options are judged
    // together whatever their order on the line.
    checkBackendOptions(options.backend);
    return options;
}

// Whether another run is updating the unit of the row, or no run can claim it: its claim is taken and
// given back at once.
void markBusy(UnitsBus& bus, ListRow& row) {
    // The claim is keyed by serial number, so a port that did not answer, or answered without one,
    // cannot be tested and its row stays unmarked.
    if (row.reading.state != PortReading::State::Answered || row.reading.serial.empty()) return;
    const ClaimAttempt attempt = bus.claims().claim(serialKey(row.reading.serial));
    if (attempt.taken()) return;
    // An error means the claim could not be tried properly, which says nothing about another run.
    // Only one of claimError and busyWith is therefore set, and list() picks its wording by which
    // one it finds.
    if (!attempt.error.empty()) {
        row.claimError = attempt.error;
        return;
    }
    row.busyWith = attempt.holder;
    row.busyCommand = attempt.holderCommand;
}

// The exit code: 0 at least one unit answered, 3 none did, 2 a package given that cannot be used.
int list(const ListOptions& options, JsonLines* events, TextLanguage language) {
    // Under --json the readable lines move to standard error, which leaves standard output to the
    // JSON.
    std::FILE* out = options.common.json ? stderr : stdout;
    const std::unique_ptr<UnitsBus> bus = openUnitsBus(options.backend, Sessions::Several);
    UnitsBus& backend = *bus;
    EmulatorReport report(options.backend.emulatorReportPath);
    std::optional<std::wstring> packageVersion;
    // The package where run would look for it; without --package, a folder that holds none is no error.
    const PackageLocation location = locatePackage(options.packageDir);
    // A folder given by the user is checked even when it holds no control file, so that a wrong
    // path is reported. The default folder is checked only if the file is there.
    if (options.packageDir || fileExists(joinPath(location.dir, kControlFileName))) {
        PackageCheck package = checkUpdatePackage(location.dir, trustedKeysFolder(options.trustedKeys));
        useLanguageForSums(package, language);
        useLanguageForSignature(package, language);
        // A bad package ends the command before any port is read. The emulator report is written
        // on this path as well, since the normal end is not reached.
        if (!package.usable()) {
            printPackageProblems(out, package);
            RunSummary summary = badPackageSummary(package);
            if (auto refusal = signatureRefusal(package)) summary.reasons.push_back(std::move(*refusal));
            if (events) events->result(summaryJson(summary));
            report.write(backend);
            return exitCodeOf(Outcome::BadPackage);
        }
        // Remains empty when no package was found; the rows and the table are then made without a
        // version to compare with.
        packageVersion = package.control.firmwareVersion;
    }

    const BusListing listing = listBus(backend.link(), backend.clock(), backend.sharedTime(), true);
    std::vector<ListRow> rows;
    int answered = 0;
    for (const ListedPort& listed : listing.ports) {
        // Asked for each port after listBus() has tried them, so that a row can say why its port
        // did not open.
        const std::optional<DeviceOpenFailure> failure = backend.openFailure(listed.port);
        rows.push_back({listed.port, backend.devicePath(listed.port), failure ? openErrorText(*failure) : std::string(),
                        listed.reading, std::nullopt});
        // The row is marked in place through a reference to the last element, which has to be used
        // before the next push_back can move the rows.
        markBusy(backend, rows.back());
        answered += listed.reading.state == PortReading::State::Answered ? 1 : 0;
    }
    // Ports that were found but gave no answer count as none: three silent ports still end in the
    // NoUnit exit code, with three rows shown.
    const bool none = answered == 0;
    std::string reason;
    // A failed port check is the stronger explanation, so the search findings are consulted only
    // when that check passed and no port was listed. In other cases the reason stays empty.
    if (listing.checkPortResult != 0) {
        reason = wideToUtf8(
            cliText(CliText::ListPortCheckFailed, language, {std::to_wstring(listing.checkPortResult)}));
    } else if (rows.empty()) {
        const std::optional<UnitSearchFindings> findings = backend.searchFindings();
        if (findings) reason = serialSearchReason(*findings);
    }
    // One event per row, sent ahead of the summary that closes the stream.
    if (events) {
        for (const ListRow& row : rows) events->listedUnit(listRowJson(row, packageVersion));
    }
    if (!rows.empty() && !options.common.json) {
        for (const std::string& line : listTable(rows, packageVersion, language, columnsFor(out))) {
            std::fprintf(out, "%s\n", line.c_str());
        }
    }
    // These lines are printed with --json too, on standard error, although the table is skipped
    // there.
    for (const ListRow& row : rows) {
        if (!row.busyWith && row.claimError.empty()) continue;
        // A known holder decides the wording. Without one the row got here through its claimError,
        // and the holder is passed as 0.
        const UnitLeftAlone busy{row.busyWith ? UnitLeftAlone::Why::ClaimedElsewhere : UnitLeftAlone::Why::CannotClaim,
                                 row.port,
                                 row.reading.serial,
                                 row.busyWith.value_or(0),
                                 row.busyCommand,
                                 row.claimError};
        std::fprintf(out, "%s\n", wideToUtf8(portText(backend, row.port) + L": " + leftAloneText(busy, language)).c_str());
    }
    if (none) {
        std::fprintf(out, "%s\n", wideToUtf8(loadResString(kTextNoUnit)).c_str());
        if (!reason.empty()) std::fprintf(out, "%s\n", reason.c_str());
    }
    // "units" counts the ports that answered and "ports" all the rows: two ports with one silent
    // give units 1, ports 2 and outcome "ok". An empty reason is written as null.
    if (events) {
        picojson::object summary;
        summary["outcome"] = picojson::value(std::string(none ? outcomeName(Outcome::NoUnit) : "ok"));
        summary["units"] = picojson::value(static_cast<double>(answered));
        summary["ports"] = picojson::value(static_cast<double>(rows.size()));
        summary["reason"] = reason.empty() ? picojson::value() : picojson::value(reason);
        events->summary(summary);
    }
    // Pushes out buffered output before the emulator report is written.
    std::fflush(stdout);
    report.write(backend);
    return none ? exitCodeOf(Outcome::NoUnit) : 0;
}

}  // namespace

int runListCommand(int argc, char** argv, TextLanguage language) {
    return driveSubcommand({"list", HelpTopic::List, language}, argc, argv, [language](int argc, char** argv) {
        // Parsing happens here, before the inner function runs, so a usage error is raised before
        // the bus is opened. That function keeps its own copy of the options because this local is
        // gone by then.
        const ListOptions options = parseOptions(argc, argv);
        return ReadCommandLine{options.common,
                               [options, language](JsonLines* events) { return list(options, events, language); }};
    });
}

}  // namespace qzn::cli
