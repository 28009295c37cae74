/*
 * Words the result of checking a package against its checksum list, as a line in the run's
 * language, a problem text and JSON fields. sumsLine chooses by verdict and leaves a malformed
 * list to parseErrorLine, which chooses by the kind of fault. File names go through ansiToWide but
 * digests and reasons through utf8ToWide, and swapping the two would garble names beyond ASCII.
 */
#include "cli/view/sums_report.h"

#include "cli/texts/cli_texts.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// Names are relative to the folder of the list: /p/SHA256SUMS and fw.bin give /p/fw.bin.
std::wstring pathOf(const SumsCheck& check, const std::string& name) {
    return utf8ToWide(displayPath(joinPath(removeLastPathComponent(check.sumsPath), ansiToWide(name))));
}

std::wstring parseErrorLine(const SumsCheck& check, TextLanguage language) {
    // Read without a test, so a Malformed verdict must come with parseError set.
    const SumsParseError& error = *check.parseError;
    const std::wstring sums = utf8ToWide(displayPath(check.sumsPath));
    const std::wstring line = std::to_wstring(error.line);
    switch (error.fault) {
        case SumsLineFault::NotADigestLine: return cliText(CliText::SumsNotADigestLine, language, {sums, line});
        case SumsLineFault::NoName: return cliText(CliText::SumsNoName, language, {sums, line});
        case SumsLineFault::NameNotPlain:
            return cliText(CliText::SumsNameNotPlain, language, {sums, line, ansiToWide(error.name)});
    }
    return sums;
}

}  // namespace

std::wstring sumsLine(const SumsCheck& check, TextLanguage language) {
    const std::wstring sums = utf8ToWide(displayPath(check.sumsPath));
    switch (check.verdict) {
        case SumsVerdict::Absent:
        case SumsVerdict::Whole: return L"";
        case SumsVerdict::Unreadable: return cliText(CliText::SumsUnreadable, language, {sums, utf8ToWide(check.whyNot)});
        case SumsVerdict::Malformed: return parseErrorLine(check, language);
        case SumsVerdict::Missing:
            return cliText(CliText::SumsListedFileUnreadable, language,
                           {pathOf(check, check.file), sums, utf8ToWide(check.whyNot)});
        case SumsVerdict::Mismatch:
            return cliText(CliText::SumsMismatch, language,
                           {pathOf(check, check.file), sums, utf8ToWide(check.expected), utf8ToWide(check.actual)});
        // The file goes in by its bare name, after the list, unlike the two cases above, which put
        // its full path first.
        case SumsVerdict::NotListed: return cliText(CliText::SumsNotListed, language, {sums, ansiToWide(check.file)});
    }
    return L"";
}

void useLanguageForSums(PackageCheck& check, TextLanguage language) {
    for (PackageProblem& problem : check.problems) {
        if (problem.item == PackageItem::Sums) problem.reason = wideToUtf8(sumsLine(check.sums, language));
    }
}

std::wstring sumsProblemText(const SumsCheck& check) {
    return formatNameText(kTextPackageNotWhole, ansiToWide(check.file));
}

void addSumsFields(picojson::object& object, const SumsCheck& check) {
    // A check that passes leaves the object untouched. Otherwise the fields go straight into the
    // caller's object, not a nested one, and replace values already under the same keys.
    if (check.passes()) return;
    const auto orNull = [](const std::string& text) { return text.empty() ? picojson::value() : picojson::value(text); };
    object["file"] = picojson::value(wideToUtf8(ansiToWide(check.file)));
    // Null when the check holds no digest, so a script can tell a mismatch from a failure without
    // digests.
    object["expected"] = orNull(check.expected);
    object["actual"] = orNull(check.actual);
}

}  // namespace qzn::cli
