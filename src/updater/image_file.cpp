/*
 * Hands the path to the package file reader and returns its result unchanged.
 */
#include "updater/image_file.h"

#include "package/package_file.h"

namespace qzn {

std::optional<Bytes> readImageFile(const std::wstring& path) { return readPackageFile(path); }

}  // namespace qzn
