#pragma once
// The package checked against its SHA256SUMS, when it has one: every file listed must be there and have
// its digest, and the control file and both images it names must be among them, since a package whose
// sums leave an image out proves nothing about that image. The dialog and the command line both check
// through checkPackageSums, before any byte goes to a unit.
#include <optional>
#include <string>
#include <vector>

#include "package/package_contents.h"
#include "package/sums_file.h"
#include "package/update_control.h"

namespace qzn {

enum class SumsVerdict {
    Absent,      // no SHA256SUMS: the package is taken as it always was
    Whole,       // every listed file matches and the three files of the update are listed
    Unreadable,  // SHA256SUMS is there but cannot be read
    Malformed,   // a line of it is not a line of the format
    Missing,     // a listed file cannot be read
    Mismatch,    // a listed file's digest is not the one listed
    NotListed,   // the control file or an image it names is not listed
};

struct SumsCheck {
    SumsVerdict verdict = SumsVerdict::Absent;
    std::wstring sumsPath;               // dir/SHA256SUMS
    std::string file;                    // the file concerned ("SHA256SUMS" for Unreadable and Malformed)
    std::string expected;                // Mismatch: the listed digest, lower case
    std::string actual;                  // Mismatch: the file's own
    std::string whyNot;                  // Unreadable, Missing: the system's reason
    std::optional<SumsParseError> parseError;  // Malformed
    std::size_t listed = 0;              // how many files the sums list (Whole)

    bool present() const { return verdict != SumsVerdict::Absent; }
    bool passes() const { return verdict == SumsVerdict::Absent || verdict == SumsVerdict::Whole; }
};

// Checks the package as read (its control file and images in contents) against dir/SHA256SUMS; control
// names the images that must be listed (an empty name is left to the package check, which refuses it on
// its own).
SumsCheck checkPackageSums(const PackageContents& contents, const UpdateControl& control);
// The same for a package read here and now, for what sends nothing.
SumsCheck checkPackageSums(const std::wstring& dir, const UpdateControl& control);

// What is wrong, in one English line that names the path: for the logs and the English reason lines.
std::string sumsReason(const SumsCheck& check);

// The three files of the update as the seal lists them: the control file and both images, once each.
// Nothing, with whyNot, when an image's name is not a plain file name of the folder.
std::optional<std::vector<std::wstring>> sealedFileNames(const UpdateControl& control, std::string* whyNot);

struct SealResult {
    bool written = false;
    std::wstring sumsPath;
    std::vector<SumsEntry> entries;  // as written, sorted by name
    std::string whyNot;              // when not written
};

// Writes SHA256SUMS beside the package for the control file and both images as they were read (contents),
// so that it vouches for the bytes that were checked: a temporary file renamed over it, so that a write
// cut short never leaves half a checksum file behind.
SealResult sealPackage(const PackageContents& contents, const UpdateControl& control);
// The same for a package read here and now.
SealResult sealPackage(const std::wstring& dir, const UpdateControl& control);

}  // namespace qzn
