#pragma once
// The station's trusted keys: public keys as PEM files ("*.pem") in one folder, and in its revoked/
// subfolder those refused by name, even when the same key is trusted too. Two keys trusted at once is
// how a maker rotates its key. The folder is the station's, never a package's: a key that comes with a
// package proves nothing about it.
#include <optional>
#include <string>
#include <vector>

#include "package/key_encoding.h"

namespace qzn {

inline constexpr char kTrustedKeysVariable[] = "QZN900_TRUSTED_KEYS";

// given (--trusted-keys), else QZN900_TRUSTED_KEYS when it is set and not empty, else the station's own:
// /etc/qzn900-update/trusted-keys on Linux, %ProgramData%\qzn900-update\trusted-keys on Windows.
std::wstring trustedKeysFolder(const std::optional<std::wstring>& given);

struct KeyFile {
    std::wstring path;
    std::string id;  // keyIdOf
    P256PublicKey key;
};

struct TrustedKeys {
    std::wstring folder;
    std::vector<KeyFile> trusted;  // revoked ones left out; in file name order
    std::vector<KeyFile> revoked;
    // A key file (or the folder itself) that could not be read or is no P-256 public key: then nothing
    // of the folder is trusted, and every package is refused until it is mended.
    std::optional<std::wstring> badFile;
    std::string whyBad;
};

// Reads the folder's keys. A folder that does not exist holds none.
TrustedKeys loadTrustedKeys(const std::wstring& folder);

}  // namespace qzn
