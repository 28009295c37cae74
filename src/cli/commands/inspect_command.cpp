// qzn900-update inspect [--package DIR] [--json]: reads an update package with the update's own readers
// and shows the record and the images, or what keeps the package from being used.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <picojson.h>

#include "cli/commands/cli_options.h"
#include "cli/commands/commands.h"
#include "cli/commands/package_location.h"
#include "cli/commands/subcommand_driver.h"
#include "cli/commands/usage_texts.h"
#include "cli/runs/unit_reasons.h"
#include "cli/texts/cli_texts.h"
#include "cli/view/display_width.h"
#include "cli/view/text_wrap.h"
#include "cli/view/package_report.h"
#include "cli/view/signature_report.h"
#include "cli/view/sums_report.h"
#include "package/package_check.h"
#include "package/trusted_keys.h"
#include "platform/text_convert.h"
#include "protocol/t_frame.h"

namespace qzn::cli {

namespace {

// An image without a size becomes JSON null, while an empty one still gives an object with size 0,
// so a reader of the output can tell the two apart.
picojson::value imageJson(const std::optional<std::uint64_t>& size) {
    if (!size) return picojson::value();
    picojson::object object;
    object["size"] = picojson::value(static_cast<double>(*size));
    object["blocks"] = picojson::value(static_cast<double>(imageBlockCount(static_cast<std::size_t>(*size))));
    return picojson::value(object);
}

// JSON strings are UTF-8 while the package's values are wide, so each wide value goes through
// here. number() widens to double, which holds every 32-bit integer exactly.
picojson::value text(const std::wstring& value) { return picojson::value(wideToUtf8(value)); }
picojson::value number(std::int32_t value) { return picojson::value(static_cast<double>(value)); }

// Builds the object that inspect() prints under --json. It is filled in for an unusable package
// too: outcome and reason then tell what is wrong, and the other fields show what the check holds.
std::string toJson(const std::wstring& dir, const PackageCheck& check) {
    const std::optional<ReasonLine> refusal = signatureRefusal(check);
    const UpdateControl& c = check.control;
    picojson::object object;
    object["package"] = text(dir);
    object["outcome"] = picojson::value(std::string(check.usable() ? "ok" : outcomeName(Outcome::BadPackage)));
    object["reason"] = check.usable() ? picojson::value() : picojson::value(joinedReasons(check));
    // Set only when signatureRefusal() finds a refusal. A package that is unusable for another
    // reason has text in "reason" and null here.
    object["reasonCode"] = refusal ? picojson::value(refusal->code) : picojson::value();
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
    // True for the verdict Whole alone, so a package without sums and one whose sums fail both
    // give false; addSumsFields() adds its own fields from the same check.
    object["sealed"] = picojson::value(check.sums.verdict == SumsVerdict::Whole);
    addSumsFields(object, check.sums);
    addSignatureFields(object, check.signature);
    // The pretty form of serialize() ends in a newline. It is stripped below because inspect()
    // prints its own, and the output would otherwise end in an empty line.
    std::string json = picojson::value(object).serialize(true);
    while (!json.empty() && json.back() == '\n') json.pop_back();
    return json;
}

// Gives the words in parentheses after a file name in printText(). The missing size has to be
// tested first, since the lines after it dereference the optional.
std::wstring imageText(const std::optional<std::uint64_t>& size, TextLanguage language) {
    if (!size) return cliText(CliText::InspectImageUnreadable, language);
    if (*size == 0) return cliText(CliText::InspectImageEmpty, language);
    return cliText(CliText::InspectImageSize, language,
                   {std::to_wstring(*size), std::to_wstring(imageBlockCount(static_cast<std::size_t>(*size)))});
}

// The cast to unsigned prints a negative value as its bit pattern: -1 gives 0xFFFFFFFF. The text
// is always 10 characters, so it fits the buffer of 16 with its terminator.
std::wstring hex32(std::int32_t value) {
    wchar_t text[16];
    std::swprintf(text, sizeof text / sizeof text[0], L"0x%08X", static_cast<unsigned>(value));
    return text;
}

// Three answers, where the JSON field "sealed" has two. Presence is asked before passes(), so that
// a package without sums is called not sealed rather than broken.
std::wstring sealedValue(const SumsCheck& sums, TextLanguage language) {
    if (!sums.present()) return cliText(CliText::InspectNotSealed, language);
    if (!sums.passes()) return cliText(CliText::InspectSealBroken, language);
    return cliText(CliText::InspectSealed, language, {std::to_wstring(sums.listed)});
}

// The settings check after an update needs the maker's command library, which only Windows has.
#if defined(_WIN32)
constexpr CliText kSettingsCheck = CliText::InspectSettingsCheckOn;
#else
// Fixed when the program is built, so the row printText() makes from it is the same for every
// package.
constexpr CliText kSettingsCheck = CliText::InspectSettingsCheckOff;
#endif

// The package's values, a label in words and its value a line, the values in one column.
void printText(const std::wstring& dir, const PackageCheck& check, TextLanguage language) {
    const UpdateControl& c = check.control;
    // Rows are collected before anything is printed, because the width of the label column depends
    // on all of them.
    std::vector<std::pair<CliText, std::wstring>> rows{{CliText::InspectPackage, dir}};
    if (check.controlResult != -1) {  // else nothing was read
        const CliText power = c.powerCheck != 0 ? CliText::InspectPowerCheckOn : CliText::InspectPowerCheckOff;
        rows.insert(rows.end(),
                    {{CliText::InspectTitle, c.title},
                     {CliText::InspectFirmwareCode, std::to_wstring(c.firmwareCode)},
                     {CliText::InspectFirmwareVersion, c.firmwareVersion},
                     {CliText::InspectFirmwareX, hex32(c.firmwareX)},
                     {CliText::InspectFirmwareY, hex32(c.firmwareY)},
                     {CliText::InspectFirmwareFile, c.firmwareFile + L" (" + imageText(check.firmwareSize, language) + L")"},
                     {CliText::InspectBootLoaderFile,
                      c.bootLoaderFile + L" (" + imageText(check.bootLoaderSize, language) + L")"},
                     {CliText::InspectBootLoaderCode, std::to_wstring(c.bootLoaderCode)},
                     {CliText::InspectBootLoaderVersion, c.bootLoaderVersion},
                     {CliText::InspectPowerCheck, cliText(power, language, {std::to_wstring(c.powerCheck)})},
                     {CliText::InspectSignedLabel, signedValue(check.signature, language)},
                     {CliText::InspectSealedLabel, sealedValue(check.sums, language)}});
    }
    // Added outside the branch above, so this row and the package folder appear even when the
    // control file gave nothing.
    rows.push_back({CliText::InspectSettingsCheckLabel, cliText(kSettingsCheck, language)});
    int labelColumns = 0;
    // Measured in display columns, not characters, since a Japanese character can take two columns
    // on a terminal.
    for (const auto& row : rows) labelColumns = std::max(labelColumns, displayColumns(cliText(row.first, language)));
    const int columns = columnsFor(stdout);
    for (const auto& [label, value] : rows) {
        std::wstring line = cliText(label, language) + L":";
        // The measured line already has its colon, which labelColumns leaves out. With a widest
        // label of 20 columns, that row gets 20 - 21 + 3 = 2 spaces and a label of 12 gets 20 - 13
        // + 3 = 10, so values start at column 23 and the count stays positive.
        line.append(static_cast<std::size_t>(labelColumns - displayColumns(line) + 3), L' ');
        std::fputs(wideToUtf8(wrappedText(line + value, columns)).c_str(), stdout);
    }
}

struct InspectOptions {
    CommonOptions common;
    std::optional<std::wstring> dir;
    std::optional<std::wstring> trustedKeys;
};

// Each take function returns true once it has recognised the argument, which is why the branches
// are empty. An argument that none of them takes ends the parse with a UsageError.
InspectOptions parseOptions(int argc, char** argv) {
    InspectOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        if (takeCommonOption(args, options.common)) {
        } else if (takePackageOption(args, options.dir)) {
        } else if (takeTrustedKeysOption(args, options.trustedKeys)) {
        } else {
            throw UsageError(CliText::UsageUnexpectedArgument, {ansiToWide(args.arg())});
        }
    }
    return options;
}

// Checks first, then completes the check with the note and the language, and only then prints. The
// steps that change check must stay ahead of the output, because the problem list, the JSON and
// the text all read from it.
int inspect(const InspectOptions& options, TextLanguage language) {
    const PackageLocation location = locatePackage(options.dir);
    PackageCheck check = checkUpdatePackage(location.dir, trustedKeysFolder(options.trustedKeys));
    addControlFileNote(check, passedOverNote(location, language));
    useLanguageForSums(check, language);
    useLanguageForSignature(check, language);
    // The problems go to standard error, so that --json output stays one clean object.
    printPackageProblems(stderr, check);
    // An unusable package is still shown in full after its problems; only the exit code, 2 instead
    // of 0, differs.
    if (options.common.json) {
        std::printf("%s\n", toJson(location.dir, check).c_str());
    } else {
        printText(location.dir, check, language);
    }
    return check.usable() ? 0 : 2;
}

}  // namespace

int runInspectCommand(int argc, char** argv, TextLanguage language) {
    return driveSubcommand({"inspect", HelpTopic::Inspect, language}, argc, argv, [language](int argc, char** argv) {
        const InspectOptions options = parseOptions(argc, argv);
        // The options are captured by value because the inner function runs after this lambda has
        // returned. Its JsonLines argument is left unnamed: inspect() writes one object itself and
        // sends no events.
        return ReadCommandLine{options.common, [options, language](JsonLines*) { return inspect(options, language); }};
    });
}

}  // namespace qzn::cli
