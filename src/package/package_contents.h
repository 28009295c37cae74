#pragma once
// The files of an update package as one run reads them: each once and whole, before anything is sent.
// The package check, the digests in the update records and every block that goes to a unit are these
// bytes, so a file replaced, cut short or emptied on the disk afterwards changes nothing a unit receives.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "package/update_control.h"

namespace qzn {

// The most bytes an image may have: every block's number must fit the 16 bits of its header, and a
// firmware block's number is its index + 16 (65520 blocks of 4096 bytes, 255.9 MiB).
inline constexpr std::uint64_t kLargestImageBytes = 65520ull * 4096;

// One file of the package as it was read.
struct PackageFile {
    std::optional<std::vector<std::uint8_t>> bytes;  // nothing: it could not be read
    std::string whyNot;                              // then why not, in words
    std::string sha256;                              // of bytes, lower-case hex; empty when not read
};

class PackageContents {
public:
    explicit PackageContents(std::wstring dir) : m_dir(std::move(dir)) {}

    const std::wstring& dir() const { return m_dir; }
    // The file name of the folder: read at the first call, the same bytes (or the same failure) at every
    // later one. limit: the most bytes it may have.
    const PackageFile& read(const std::wstring& name, std::uint64_t limit);
    // The file as it was read; null when it was never asked for.
    const PackageFile* find(const std::wstring& name) const;
    // Its bytes; null when it was never asked for or could not be read.
    const std::vector<std::uint8_t>* bytes(const std::wstring& name) const;
    // Its SHA-256; empty when there are no bytes.
    std::string sha256(const std::wstring& name) const;

private:
    std::wstring m_dir;
    std::map<std::wstring, PackageFile> m_files;
};

// The control file, read through contents: 0, -1 or -2 as loadControlFile gives them. lines, when given,
// gets the lines that set the required numbers.
int readControlFile(PackageContents& contents, UpdateControl& control, RequiredNumberLines* lines = nullptr);

// Both images that control names, read through contents, each at most kLargestImageBytes. One that
// cannot be read stays so, with its reason, for whoever looks.
void readImages(PackageContents& contents, const UpdateControl& control);

// The control file and both images that control names, read from dir as above.
PackageContents readUpdateFiles(const std::wstring& dir, const UpdateControl& control);

}  // namespace qzn
