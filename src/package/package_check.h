#pragma once
// A whole update package looked over before anything is sent: the control file and both images it
// names, each problem in words that name the path and the reason, so that a person can mend it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package/package_contents.h"
#include "package/package_signature.h"
#include "package/package_sums.h"
#include "package/update_control.h"

namespace qzn {

enum class PackageItem { ControlFile, FirmwareImage, BootLoaderImage, Signature, Sums };

struct PackageProblem {
    PackageItem item;
    // One line that names the path: "cannot read /p/UpDateMng.txt: No such file or directory",
    // "/p/UpDateMng.txt line 7: #X# has no number", "/p/fw.bin is empty".
    std::string reason;
};

struct PackageCheck {
    // The files as they were read, once: what was checked is what a run sends and records. Never null.
    std::shared_ptr<const PackageContents> contents;
    int controlResult = -1;  // loadControlFile's result
    UpdateControl control;
    // Byte sizes of the images that could be read (an empty one too); nothing for one that could not.
    std::optional<std::uint64_t> firmwareSize;
    std::optional<std::uint64_t> bootLoaderSize;
    // The package against its SHA256SUMS; Absent when it has none, or when only its files were checked.
    SumsCheck sums;
    // Who signed SHA256SUMS; Unsigned when the station's keys were not asked (checkPackageFiles).
    SignatureCheck signature;
    // The control file's first, then the firmware's, the boot loader's, the signature's, then the sums'.
    std::vector<PackageProblem> problems;

    bool usable() const { return problems.empty(); }
};

// Reads dir's control file with the update's own reader and every image it names, each once, into the
// check's contents, and checks those bytes. An image that is missing, unreadable, empty or larger than
// kLargestImageBytes is a problem even though the dialog would only find out once the unit is being
// written; the boot-loader image counts even if the unit never asks for it, since a package is only whole
// with both. When the folder holds SHA256SUMS, the contents are checked against it too (checkPackageSums).
// keysFolder, when given, holds the station's trusted keys, and the signature is checked against them
// (checkPackageSignature) before the sums, so that a SHA256SUMS changed after signing is told as such.
PackageCheck checkUpdatePackage(const std::wstring& dir, const std::optional<std::wstring>& keysFolder = std::nullopt);
// The same without SHA256SUMS: the control file and the images only (what a seal needs, whatever an
// older SHA256SUMS says).
PackageCheck checkPackageFiles(const std::wstring& dir);

// What is wrong with the required numbers of a control file whose parse gave -2, as "line 7: #X# has no
// number", "line 2: #N# is 0" or "no #G# line"; nothing when they are all set.
std::vector<std::string> requiredNumberProblems(const UpdateControl& control, const RequiredNumberLines& lines);

// A path as a message shows it: quoted when blanks at either end would otherwise be invisible.
std::string displayPath(const std::wstring& path);

}  // namespace qzn
