// qzn900-update inspect [--package DIR] [--json]: reads an update package with the update's own readers
// and shows the record and the images, or what keeps the package from being used.
#include <cstdio>
#include <optional>
#include <string>

#include <picojson.h>

#include "cli/commands/cli_options.h"
#include "cli/commands/commands.h"
#include "cli/commands/package_location.h"
#include "cli/commands/subcommand_driver.h"
#include "cli/commands/usage_texts.h"
#include "cli/texts/cli_texts.h"
#include "cli/view/package_report.h"
#include "cli/view/sums_report.h"
#include "package/package_check.h"
#include "platform/text_convert.h"
#include "protocol/t_frame.h"

namespace qzn::cli {

namespace {

picojson::value imageJson(const std::optional<std::uint64_t>& size) {
    if (!size) return picojson::value();
    picojson::object object;
    object["size"] = picojson::value(static_cast<double>(*size));
    object["blocks"] = picojson::value(static_cast<double>(imageBlockCount(static_cast<std::size_t>(*size))));
    return picojson::value(object);
}

picojson::value text(const std::wstring& value) { return picojson::value(wideToUtf8(value)); }
picojson::value number(std::int32_t value) { return picojson::value(static_cast<double>(value)); }

std::string toJson(const std::wstring& dir, const PackageCheck& check) {
    const UpdateControl& c = check.control;
    picojson::object object;
    object["package"] = text(dir);
    object["outcome"] = picojson::value(std::string(check.usable() ? "ok" : "bad-package"));
    object["reason"] = check.usable() ? picojson::value() : picojson::value(joinedReasons(check));
    object["title"] = text(c.title);
    object["firmwareCode"] = number(c.firmwareCode);
    object["firmwareVersion"] = text(c.firmwareVersion);
    object["firmwareX"] = number(c.firmwareX);
    object["firmwareY"] = number(c.firmwareY);
    object["firmwareFile"] = text(c.firmwareFile);
    object["bootLoaderFile"] = text(c.bootLoaderFile);
    object["bootLoaderCode"] = number(c.bootLoaderCode);
    object["bootLoaderVersion"] = text(c.bootLoaderVersion);
    object["powerCheck"] = number(c.powerCheck);
    object["firmwareImage"] = imageJson(check.firmwareSize);
    object["bootLoaderImage"] = imageJson(check.bootLoaderSize);
    object["sealed"] = picojson::value(check.sums.verdict == SumsVerdict::Whole);
    addSumsFields(object, check.sums);
    std::string json = picojson::value(object).serialize(true);
    while (!json.empty() && json.back() == '\n') json.pop_back();
    return json;
}

std::string imageText(const std::optional<std::uint64_t>& size) {
    if (!size) return "cannot be read";
    if (*size == 0) return "empty";
    return std::to_string(*size) + " bytes, " + std::to_string(imageBlockCount(static_cast<std::size_t>(*size))) +
           " blocks";
}

std::wstring sealedLine(const SumsCheck& sums, TextLanguage language) {
    if (!sums.present()) return cliText(CliText::InspectNotSealed, language);
    if (!sums.passes()) return cliText(CliText::InspectSealBroken, language);
    return cliText(CliText::InspectSealed, language, {std::to_wstring(sums.listed)});
}

void printText(const std::wstring& dir, const PackageCheck& check, TextLanguage language) {
    const UpdateControl& c = check.control;
    const auto u = [](const std::wstring& w) { return wideToUtf8(w); };
    std::printf("package:           %s\n", u(dir).c_str());
    if (check.controlResult == -1) return;  // nothing was read
    std::printf("title:             %s\n", u(c.title).c_str());
    std::printf("firmwareCode:      %d\n", c.firmwareCode);
    std::printf("firmwareVersion:   %s\n", u(c.firmwareVersion).c_str());
    std::printf("firmwareX:         0x%08X\n", static_cast<unsigned>(c.firmwareX));
    std::printf("firmwareY:         0x%08X\n", static_cast<unsigned>(c.firmwareY));
    std::printf("firmwareFile:      %s (%s)\n", u(c.firmwareFile).c_str(), imageText(check.firmwareSize).c_str());
    std::printf("bootLoaderFile:    %s (%s)\n", u(c.bootLoaderFile).c_str(), imageText(check.bootLoaderSize).c_str());
    std::printf("bootLoaderCode:    %d\n", c.bootLoaderCode);
    std::printf("bootLoaderVersion: %s\n", u(c.bootLoaderVersion).c_str());
    std::printf("powerCheck:        %d\n", c.powerCheck);
    std::printf("%s\n", wideToUtf8(sealedLine(check.sums, language)).c_str());
}

struct InspectOptions {
    CommonOptions common;
    std::optional<std::wstring> dir;
};

InspectOptions parseOptions(int argc, char** argv) {
    InspectOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        std::string value;
        if (takeCommonOption(args, options.common)) {
        } else if (args.value("--package", value)) {
            options.dir = ansiToWide(value);
        } else {
            throw UsageError("unexpected argument '" + args.arg() + "'");
        }
    }
    return options;
}

int inspect(const InspectOptions& options, TextLanguage language) {
    const PackageLocation location = locatePackage(options.dir);
    PackageCheck check = checkUpdatePackage(location.dir);
    addControlFileNote(check, passedOverNote(location));
    useLanguageForSums(check, language);
    // The problems go to standard error, so that --json output stays one clean object.
    printPackageProblems(stderr, check);
    if (options.common.json) {
        std::printf("%s\n", toJson(location.dir, check).c_str());
    } else {
        printText(location.dir, check, language);
    }
    return check.usable() ? 0 : 2;
}

}  // namespace

int runInspectCommand(int argc, char** argv, TextLanguage language) {
    return driveSubcommand({"inspect", inspectUsage(), inspectHelp()}, argc, argv, [language](int argc, char** argv) {
        const InspectOptions options = parseOptions(argc, argv);
        return ReadCommandLine{options.common, [options, language](JsonLines*) { return inspect(options, language); }};
    });
}

}  // namespace qzn::cli
