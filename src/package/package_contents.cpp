/*
 * Keeps each file of a package folder in a map by name, so that repeated requests are answered
 * from memory. Only read goes to the disk; find, bytes and sha256 report what an earlier read left
 * there. The images' names come from the control file, so a caller without a parsed UpdateControl
 * runs readControlFile before readImages.
 */
#include "package/package_contents.h"

#include <string_view>

#include "digest/sha256.h"
#include "package/package_file.h"
#include "platform/texts.h"

namespace qzn {

// A failure is stored like a success, so limit counts only at a name's first call: a file refused
// as too large stays refused when asked for again with a higher limit. The returned reference
// survives later reads, as a std::map does not move its elements.
const PackageFile& PackageContents::read(const std::wstring& name, std::uint64_t limit) {
    const auto known = m_files.find(name);
    if (known != m_files.end()) return known->second;
    PackageFile file;
    file.bytes = readPackageFile(joinPath(m_dir, name), &file.whyNot, limit);
    if (file.bytes) file.sha256 = sha256Hex(file.bytes->data(), file.bytes->size());
    return m_files.emplace(name, std::move(file)).first->second;
}

const PackageFile* PackageContents::find(const std::wstring& name) const {
    const auto known = m_files.find(name);
    return known == m_files.end() ? nullptr : &known->second;
}

const std::vector<std::uint8_t>* PackageContents::bytes(const std::wstring& name) const {
    const PackageFile* file = find(name);
    return file != nullptr && file->bytes ? &*file->bytes : nullptr;
}

std::string PackageContents::sha256(const std::wstring& name) const {
    const PackageFile* file = find(name);
    return file != nullptr ? file->sha256 : std::string();
}

int readControlFile(PackageContents& contents, UpdateControl& control, RequiredNumberLines* lines) {
    // A folder, a FIFO, a device or a failing read: the file cannot be read, as if it were missing.
    const PackageFile& file = contents.read(kControlFileName, kAnyFileSize);
    if (!file.bytes) return -1;
    const std::string_view text(reinterpret_cast<const char*>(file.bytes->data()), file.bytes->size());
    return parseControlFile(text, control, lines);
}

void readImages(PackageContents& contents, const UpdateControl& control) {
    contents.read(control.firmwareFile, kLargestImageBytes);
    contents.read(control.bootLoaderFile, kLargestImageBytes);
}

PackageContents readUpdateFiles(const std::wstring& dir, const UpdateControl& control) {
    PackageContents contents(dir);
    contents.read(kControlFileName, kAnyFileSize);
    readImages(contents, control);
    return contents;
}

}  // namespace qzn
