// qzn900-update seal [--sign KEY.pem] [DIR]: writes the package's SHA256SUMS, so that a copy of the
// package can prove that it is whole wherever it goes (sha256sum -c checks it as well as the updater
// does), and with --sign SHA256SUMS.sig, so that it proves who made it (openssl dgst -verify checks it).
// On Windows there is no sha256sum at hand to write it.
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
#include "package/package_check.h"
#include "package/package_signature.h"
#include "package/package_sums.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

struct SealOptions {
    CommonOptions common;
    std::optional<std::wstring> dir;
    std::optional<std::wstring> signingKey;  // --sign: the maker's private key
};

SealOptions parseOptions(int argc, char** argv) {
    SealOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        if (takeCommonOption(args, options.common)) {
        } else if (takePackageOption(args, options.dir)) {
        } else if (std::string key; args.value("--sign", key)) {
            options.signingKey = ansiToWide(key);
        } else if (!args.arg().empty() && args.arg()[0] != '-') {
            setPackageFolder(options.dir, args.arg());
        } else {
            throw UsageError(CliText::UsageUnexpectedArgument, {ansiToWide(args.arg())});
        }
    }
    return options;
}

picojson::object resultJson(const std::string& outcome, const SealResult& result, const SigningResult* signing = nullptr) {
    picojson::object object;
    if (signing && signing->written) {
        object["signature"] = picojson::value(wideToUtf8(signing->signaturePath));
        object["keyId"] = picojson::value(signing->keyId);
    }
    object["outcome"] = picojson::value(outcome);
    object["sums"] = picojson::value(wideToUtf8(result.sumsPath));
    object["reason"] = result.whyNot.empty() ? picojson::value() : picojson::value(result.whyNot);
    picojson::array files;
    for (const SumsEntry& entry : result.entries) {
        picojson::object file;
        file["name"] = picojson::value(wideToUtf8(ansiToWide(entry.name)));
        file["sha256"] = picojson::value(entry.digest);
        files.push_back(picojson::value(file));
    }
    object["files"] = picojson::value(files);
    return object;
}

// The exit code: 0 written, 2 a package that cannot be used or a file that could not be written.
int seal(const SealOptions& options, JsonLines* events, TextLanguage language) {
    const PackageLocation location = locatePackage(options.dir);
    std::FILE* out = options.common.json ? stderr : stdout;
    // An older SHA256SUMS is what the seal replaces, so only the files themselves are checked.
    PackageCheck check = checkPackageFiles(location.dir);
    addControlFileNote(check, passedOverNote(location));
    if (!check.usable()) {
        printPackageProblems(out, check);
        SealResult refused;
        refused.sumsPath = joinPath(location.dir, kSumsFileName);
        refused.whyNot = joinedReasons(check);
        if (events) events->result(resultJson(outcomeName(Outcome::BadPackage), refused));
        return 2;
    }
    const SealResult result = sealPackage(*check.contents, check.control);
    if (!result.written) {
        std::fprintf(out, "%s\n", wideToUtf8(cliText(CliText::SealNotWritten, language, {utf8ToWide(result.whyNot)})).c_str());
        if (events) events->result(resultJson("not-written", result));
        return 2;
    }
    std::fprintf(out, "%s\n", wideToUtf8(cliText(CliText::SealWrote, language, {utf8ToWide(displayPath(result.sumsPath))})).c_str());
    // The lines exactly as the file holds them.
    const std::string sums = formatSumsFile(result.entries);
    std::fputs(sums.c_str(), out);
    std::fflush(out);
    if (!options.signingKey) {
        if (events) events->result(resultJson("ok", result));
        return 0;
    }
    // Signed after SHA256SUMS is in place: a signature never stands beside sums it does not cover for
    // longer than the rename of the one file.
    const SigningResult signing = signPackageSums(location.dir, sums, *options.signingKey);
    if (!signing.written) {
        std::fprintf(out, "%s\n", wideToUtf8(cliText(CliText::SealNotSigned, language, {utf8ToWide(signing.whyNot)})).c_str());
        SealResult notSigned = result;
        notSigned.whyNot = signing.whyNot;
        if (events) events->result(resultJson("not-signed", notSigned));
        return 2;
    }
    std::fprintf(out, "%s\n",
                 wideToUtf8(cliText(CliText::SealSigned, language,
                                    {utf8ToWide(displayPath(signing.signaturePath)), utf8ToWide(signing.keyId),
                                     utf8ToWide(displayPath(joinPath(location.dir, kSignerKeyFileName)))}))
                     .c_str());
    if (events) events->result(resultJson("ok", result, &signing));
    return 0;
}

}  // namespace

int runSealCommand(int argc, char** argv, TextLanguage language) {
    return driveSubcommand({"seal", HelpTopic::Seal, language}, argc, argv, [language](int argc, char** argv) {
        const SealOptions options = parseOptions(argc, argv);
        return ReadCommandLine{options.common,
                               [options, language](JsonLines* events) { return seal(options, events, language); }};
    });
}

}  // namespace qzn::cli
