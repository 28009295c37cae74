/*
 * Builds the set of trusted keys from a folder. readKeys lists the .pem files and parses them;
 * loadTrustedKeys runs it on the folder and on its revoked subfolder, then passes on the trusted
 * keys that are not revoked. A key file that fails in either place fails the whole load: both key
 * lists come back empty, and badFile tells this from a folder without keys.
 */
#include "package/trusted_keys.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "package/package_file.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"

namespace qzn {

namespace {

namespace fs = std::filesystem;

// A PEM public key is well under a kilobyte; anything much larger is no key.
constexpr std::uint64_t kLargestKeyFile = 64 * 1024;

bool isPemName(const fs::path& path) {
    std::wstring extension = fromFsPath(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(), [](wchar_t c) { return std::towlower(c); });
    return extension == L".pem";
}

// The .pem files directly in folder, by name; false with whyNot when the folder cannot be listed.
bool pemFiles(const fs::path& folder, std::vector<fs::path>& files, std::string& whyNot) {
    std::error_code error;
    if (!fs::exists(folder, error)) return true;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (isPemName(entries->path())) files.push_back(entries->path());
    }
    // A failed step also ends the loop, so the error is looked at afterwards; otherwise a partial
    // list would pass for a full one.
    if (error) {
        whyNot = error.message();
        return false;
    }
    // Directory order is unspecified; sorting makes the key order repeatable.
    std::sort(files.begin(), files.end());
    return true;
}

bool readKeys(const fs::path& folder, std::vector<KeyFile>& keys, TrustedKeys& result) {
    std::vector<fs::path> files;
    if (!pemFiles(folder, files, result.whyBad)) {
        result.badFile = fromFsPath(folder);
        return false;
    }
    for (const fs::path& file : files) {
        std::string whyNot;
        const auto bytes = readPackageFile(fromFsPath(file), &whyNot, kLargestKeyFile);
        std::optional<P256PublicKey> key;
        if (bytes) key = readP256PublicKeyPem({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, &whyNot);
        if (!key) {
            result.badFile = fromFsPath(file);
            result.whyBad = whyNot;
            return false;
        }
        // The id is computed before the key is moved out, as braces evaluate left to right.
        keys.push_back({fromFsPath(file), keyIdOf(*key), std::move(*key)});
    }
    return true;
}

}  // namespace

TrustedKeys loadTrustedKeys(const std::wstring& folder) {
    TrustedKeys result;
    result.folder = folder;
    std::vector<KeyFile> trusted;
    // Trusted keys stay in a local list until both folders are read, so the early return hands out
    // none.
    if (!readKeys(toFsPath(folder), trusted, result) || !readKeys(toFsPath(folder) / "revoked", result.revoked, result)) {
        result.revoked.clear();
        return result;
    }
    for (KeyFile& key : trusted) {
        // Keys are compared by their encoded bytes, so a copy under another file name is revoked
        // too.
        const bool revoked = std::any_of(result.revoked.begin(), result.revoked.end(),
                                         [&key](const KeyFile& other) { return other.key.spki == key.key.spki; });
        if (!revoked) result.trusted.push_back(std::move(key));
    }
    return result;
}

}  // namespace qzn
