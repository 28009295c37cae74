/*
 * Compares a package with its SHA256SUMS, and writes that list when a package is sealed. A check
 * reads and parses the list, compares the digest of each listed file, and last makes sure that the
 * control file and the images are listed; the first failure becomes the verdict. Sealing takes the
 * digests from PackageContents and replaces the list in one step. Both rely on updateFileNames, so
 * that what a seal lists is what a check requires. The overloads that take a folder read the files
 * and hand them to those that take contents.
 */
#include "package/package_sums.h"

#include <algorithm>
#include <string_view>

#include "digest/sha256.h"
#include "package/file_replace.h"
#include "package/package_check.h"
#include "package/package_file.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {

namespace {

const std::string kSumsName = "SHA256SUMS";

std::string digestOf(const std::vector<std::uint8_t>& bytes) { return sha256Hex(bytes.data(), bytes.size()); }

// Works on a copy, so sumsPath stays set in each result; sumsReason derives the folder and its
// messages from it.
SumsCheck verdict(SumsCheck check, SumsVerdict verdict, std::string file) {
    check.verdict = verdict;
    check.file = std::move(file);
    return check;
}

// Each listed file's digest: of the bytes the run read when it is one of the update's, so that what is
// vouched for is what is sent; any other listed file is read here. The first that is missing or differs
// decides.
std::optional<SumsCheck> firstBadFile(const SumsCheck& check, const PackageContents& contents,
                                      const std::vector<SumsEntry>& entries) {
    for (const SumsEntry& entry : entries) {
        const std::wstring name = ansiToWide(entry.name);
        std::string whyNot;
        std::string actual;
        if (const PackageFile* file = contents.find(name)) {
            whyNot = file->whyNot;
            actual = file->sha256;
            // From here on an empty actual means that the file could not be read, whichever branch
            // ran. An empty file is not mistaken for that, since its digest has 64 hex digits like
            // any other.
            if (!file->bytes) actual.clear();
        } else if (const auto bytes = readPackageFile(joinPath(contents.dir(), name), &whyNot)) {
            actual = digestOf(*bytes);
        }
        if (actual.empty()) {
            SumsCheck missing = verdict(check, SumsVerdict::Missing, entry.name);
            missing.whyNot = whyNot;
            return missing;
        }
        // Compared as text, and the computed digests are lower-case hex, so entry.digest must be
        // lower-case too.
        if (actual != entry.digest) {
            SumsCheck mismatch = verdict(check, SumsVerdict::Mismatch, entry.name);
            mismatch.expected = entry.digest;
            mismatch.actual = actual;
            return mismatch;
        }
    }
    return std::nullopt;
}

// The control file comes first, then the images, without empty names or repeats. When both images
// are named fw.bin the result has two names, not three, and a seal writes no line twice.
std::vector<std::wstring> updateFileNames(const UpdateControl& control) {
    std::vector<std::wstring> names{kControlFileName};
    for (const std::wstring& image : {control.firmwareFile, control.bootLoaderFile}) {
        if (!image.empty() && std::find(names.begin(), names.end(), image) == names.end()) names.push_back(image);
    }
    return names;
}

}  // namespace

SumsCheck checkPackageSums(const std::wstring& dir, const UpdateControl& control) {
    return checkPackageSums(readUpdateFiles(dir, control), control);
}

SumsCheck checkPackageSums(const PackageContents& contents, const UpdateControl& control) {
    const std::wstring& dir = contents.dir();
    SumsCheck check;
    check.sumsPath = joinPath(dir, kSumsFileName);
    if (!fileExists(check.sumsPath)) return check;

    // The bytes a signature was checked over, when it was; else read here.
    std::string whyNot;
    std::optional<std::vector<std::uint8_t>> content;
    // A failed read counts as read: find then gives a file without bytes, and the verdict is
    // Unreadable with the stored reason instead of a second try.
    if (const PackageFile* read = contents.find(kSumsFileName)) {
        content = read->bytes;
        whyNot = read->whyNot;
    } else {
        content = readPackageFile(check.sumsPath, &whyNot);
    }
    if (!content) {
        check = verdict(check, SumsVerdict::Unreadable, kSumsName);
        check.whyNot = whyNot;
        return check;
    }
    const SumsParse parse = parseSumsFile({reinterpret_cast<const char*>(content->data()), content->size()});
    if (parse.error) {
        check = verdict(check, SumsVerdict::Malformed, kSumsName);
        check.parseError = parse.error;
        return check;
    }
    // Damage is reported before gaps: when one listed file differs and another needed file is not
    // listed, the verdict is Mismatch.
    if (auto bad = firstBadFile(check, contents, parse.entries)) return *bad;
    // Correct digests alone are not enough. A list that holds only a matching fw.bin gives
    // NotListed for the control file, which could otherwise be changed unnoticed.
    for (const std::wstring& name : updateFileNames(control)) {
        const bool listed = std::any_of(parse.entries.begin(), parse.entries.end(),
                                        [&name](const SumsEntry& entry) { return ansiToWide(entry.name) == name; });
        if (!listed) return verdict(check, SumsVerdict::NotListed, wideToAnsi(name));
    }
    check.verdict = SumsVerdict::Whole;
    check.listed = parse.entries.size();
    return check;
}

// A Malformed check must carry parseError, which is dereferenced here without a test. NotListed
// shows the bare name, because it speaks of a line absent from the list and not of a path.
std::string sumsReason(const SumsCheck& check) {
    const std::string sums = displayPath(check.sumsPath);
    const std::wstring dir = removeLastPathComponent(check.sumsPath);
    const std::string file = displayPath(joinPath(dir, ansiToWide(check.file)));
    switch (check.verdict) {
        case SumsVerdict::Absent:
        case SumsVerdict::Whole: return "";
        case SumsVerdict::Unreadable: return "cannot read " + sums + ": " + check.whyNot;
        case SumsVerdict::Malformed: return sums + " " + describeSumsParseError(*check.parseError);
        case SumsVerdict::Missing: return "cannot read " + file + ", listed in " + sums + ": " + check.whyNot;
        case SumsVerdict::Mismatch:
            return file + " does not match " + sums + ": expected " + check.expected + ", actual " + check.actual;
        case SumsVerdict::NotListed: return sums + " does not list " + check.file;
    }
    return "";
}

// Refuses the whole set at the first unsuitable name. whyNot must not be null, as it is written
// without a test.
std::optional<std::vector<std::wstring>> sealedFileNames(const UpdateControl& control, std::string* whyNot) {
    std::vector<std::wstring> names = updateFileNames(control);
    for (const std::wstring& name : names) {
        if (!isPlainFileName(wideToAnsi(name))) {
            // Appended piece by piece: "..." + a temporary string trips a false overlap warning of g++ 12.
            *whyNot = '"';
            *whyNot += wideToUtf8(name);
            *whyNot += "\" is not a file name of the package folder itself";
            return std::nullopt;
        }
    }
    return names;
}

SealResult sealPackage(const std::wstring& dir, const UpdateControl& control) {
    return sealPackage(readUpdateFiles(dir, control), control);
}

// Reads no package file itself: contents must already hold the control file and the images, or the
// seal stops with "it was not read". The list is written only after every digest is at hand, so a
// failure before that leaves an existing SHA256SUMS as it was.
SealResult sealPackage(const PackageContents& contents, const UpdateControl& control) {
    SealResult result;
    result.sumsPath = joinPath(contents.dir(), kSumsFileName);
    const auto names = sealedFileNames(control, &result.whyNot);
    if (!names) return result;
    for (const std::wstring& name : *names) {
        const PackageFile* file = contents.find(name);
        if (file == nullptr || !file->bytes) {
            const std::string whyNot = file != nullptr ? file->whyNot : "it was not read";
            result.whyNot = "cannot read " + displayPath(joinPath(contents.dir(), name)) + ": " + whyNot;
            return result;
        }
        result.entries.push_back({file->sha256, wideToAnsi(name), false, 0});
    }
    const std::string content = formatSumsFile(result.entries);
    // content is already built, so this orders only the entries handed back to the caller. Names
    // compare by byte value: "Boot.bin" comes before "app.bin".
    std::sort(result.entries.begin(), result.entries.end(),
              [](const SumsEntry& a, const SumsEntry& b) { return a.name < b.name; });
    result.written = replaceFileContent(result.sumsPath, content, &result.whyNot);
    return result;
}

}  // namespace qzn
