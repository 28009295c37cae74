#include "package/package_check.h"

#include <string_view>

#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigitOf(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Whether the number rule finds any digit in the value (after blanks and a sign), that is whether a 0
// read from it was written as 0 or is no number at all.
bool hasDigits(std::string_view value, int base) {
    std::size_t i = 0;
    while (i < value.size() && isBlank(value[i])) ++i;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    return i < value.size() && isDigitOf(value[i], base);
}

void checkNumber(std::int32_t value, const ControlLine& line, const char* tag, int base,
                 std::vector<std::string>& problems) {
    if (value != 0) return;
    if (line.number == 0) {
        problems.push_back(std::string("no ") + tag + " line");
        return;
    }
    const std::string where = "line " + std::to_string(line.number) + ": " + tag;
    problems.push_back(hasDigits(line.value, base) ? where + " is 0" : where + " has no number");
}

// "/p/UpDateMng.txt line 7: #X# has no number; no #G# line".
std::string controlFileReason(const std::string& path, const std::vector<std::string>& items) {
    std::string reason = path;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool aLine = items[i].rfind("line ", 0) == 0;
        reason += (i == 0 ? (aLine ? " " : ": ") : "; ") + items[i];
    }
    return reason;
}

void checkImage(PackageContents& contents, const std::wstring& name, PackageItem item, const char* tag,
                std::optional<std::uint64_t>& size, std::vector<PackageProblem>& problems) {
    const std::wstring& dir = contents.dir();
    const char* what = item == PackageItem::FirmwareImage ? "firmware" : "boot-loader";
    if (name.empty()) {
        problems.push_back({item, displayPath(joinPath(dir, kControlFileName)) + " names no " + what + " image (" + tag + ")"});
        return;
    }
    const std::wstring path = joinPath(dir, name);
    const PackageFile& file = contents.read(name, kLargestImageBytes);
    if (!file.bytes) {
        problems.push_back({item, "cannot read " + displayPath(path) + ": " + file.whyNot});
        return;
    }
    size = file.bytes->size();
    if (file.bytes->empty()) problems.push_back({item, displayPath(path) + " is empty"});
}

// The files of the package, read into contents, which the signature check then reads on from.
PackageCheck checkFiles(const std::wstring& dir, std::shared_ptr<PackageContents>& contents) {
    PackageCheck check;
    contents = std::make_shared<PackageContents>(dir);
    check.contents = contents;
    const std::wstring controlPath = joinPath(dir, kControlFileName);
    RequiredNumberLines lines;
    check.controlResult = readControlFile(*contents, check.control, &lines);
    if (check.controlResult == -1) {
        check.problems.push_back({PackageItem::ControlFile,
                                  "cannot read " + displayPath(controlPath) + ": " + contents->find(kControlFileName)->whyNot});
        return check;
    }
    if (check.controlResult != 0) {
        check.problems.push_back({PackageItem::ControlFile,
                                  controlFileReason(displayPath(controlPath), requiredNumberProblems(check.control, lines))});
    }
    checkImage(*contents, check.control.firmwareFile, PackageItem::FirmwareImage, "#F#", check.firmwareSize, check.problems);
    checkImage(*contents, check.control.bootLoaderFile, PackageItem::BootLoaderImage, "#B#", check.bootLoaderSize,
               check.problems);
    return check;
}

}  // namespace

std::string displayPath(const std::wstring& path) {
    const std::string text = wideToUtf8(path);
    const bool blankAtEnd = !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
    return blankAtEnd ? "\"" + text + "\"" : text;
}

std::vector<std::string> requiredNumberProblems(const UpdateControl& control, const RequiredNumberLines& lines) {
    std::vector<std::string> problems;
    checkNumber(control.firmwareCode, lines.firmwareCode, "#N#", 10, problems);
    checkNumber(control.firmwareX, lines.firmwareX, "#X#", 16, problems);
    checkNumber(control.firmwareY, lines.firmwareY, "#Y#", 16, problems);
    checkNumber(control.bootLoaderCode, lines.bootLoaderCode, "#G#", 10, problems);
    return problems;
}

PackageCheck checkUpdatePackage(const std::wstring& dir, const std::optional<std::wstring>& keysFolder) {
    std::shared_ptr<PackageContents> contents;
    PackageCheck check = checkFiles(dir, contents);
    // A control file that cannot be read names no image to require, and its problem says enough.
    if (check.controlResult == -1) return check;
    if (keysFolder) {
        check.signature = checkPackageSignature(*contents, *keysFolder);
        if (!check.signature.passes()) check.problems.push_back({PackageItem::Signature, signatureReason(check.signature)});
    }
    check.sums = checkPackageSums(*check.contents, check.control);
    if (!check.sums.passes()) check.problems.push_back({PackageItem::Sums, sumsReason(check.sums)});
    return check;
}

PackageCheck checkPackageFiles(const std::wstring& dir) {
    std::shared_ptr<PackageContents> contents;
    return checkFiles(dir, contents);
}


}  // namespace qzn
