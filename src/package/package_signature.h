#pragma once
// Who made a package: SHA256SUMS.sig beside SHA256SUMS, an ECDSA P-256 signature over SHA-256 of the
// SHA256SUMS file's bytes (what `openssl dgst -sha256 -sign KEY.pem -out SHA256SUMS.sig SHA256SUMS`
// writes). Since SHA256SUMS lists the control file and both images, it covers the whole package. Once a
// station trusts any key, a package is taken only with a valid signature by a trusted, unrevoked key.
//
// A signature does not name its key. A package may carry its signer's public key as SHA256SUMS.pub
// (the seal writes it); it is never trusted, only used to name an unknown key in the refusal.
#include <string>

#include "package/package_contents.h"
#include "package/trusted_keys.h"

namespace qzn {

inline constexpr wchar_t kSignatureFileName[] = L"SHA256SUMS.sig";
inline constexpr wchar_t kSignerKeyFileName[] = L"SHA256SUMS.pub";

enum class SignatureVerdict {
    Unsigned,        // no signature and no key trusted: taken as it always was
    NotChecked,      // signed, but no key trusted here to check it with: taken as it always was
    Verified,        // signed by a trusted key
    NotSigned,       // refused: a key is trusted and the package carries no signature
    UnknownKey,      // refused: signed by a key that is not trusted here
    RevokedKey,      // refused: signed by a revoked key
    BadSignature,    // refused: no key verifies it (SHA256SUMS changed after signing, or an unknown signer)
    BadSignatureFile,  // refused: SHA256SUMS.sig cannot be read or is no DER signature
    BadKeyFile,      // refused: a file of the trusted keys cannot be read or is no public key
};

struct SignatureCheck {
    SignatureVerdict verdict = SignatureVerdict::Unsigned;
    std::wstring file;     // the file the verdict is about: SHA256SUMS.sig, SHA256SUMS or the key file
    std::string keyId;     // Verified, UnknownKey, RevokedKey, NotChecked when named: the signer's key id
    std::wstring keyFile;  // Verified, RevokedKey: the station's file of that key
    std::string whyNot;    // BadSignatureFile, BadKeyFile: the reason
    std::wstring keysFolder;  // where the station's keys were looked for
    std::size_t trustedKeys = 0;

    bool passes() const {
        return verdict == SignatureVerdict::Unsigned || verdict == SignatureVerdict::NotChecked ||
               verdict == SignatureVerdict::Verified;
    }
    bool signedPackage() const { return verdict != SignatureVerdict::Unsigned && verdict != SignatureVerdict::NotSigned; }
};

// The most bytes SHA256SUMS and its signature may have.
inline constexpr std::uint64_t kLargestSumsBytes = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kLargestSignatureBytes = 4096;

// Checks the package's signature against the keys of keysFolder. SHA256SUMS and SHA256SUMS.sig are
// read through contents, so that the SHA256SUMS the signature vouches for is the one the sums check reads.
SignatureCheck checkPackageSignature(PackageContents& contents, const std::wstring& keysFolder);

// What is wrong, in one English line that names the file; empty for a check that passed.
std::string signatureReason(const SignatureCheck& check);

struct SigningResult {
    bool written = false;
    std::wstring signaturePath;
    std::string keyId;
    std::string whyNot;
};

// Signs dir's SHA256SUMS (as sums holds it) with the private key at keyPath: SHA256SUMS.sig, then the
// signer's public key as SHA256SUMS.pub, each through a temporary file and a rename.
SigningResult signPackageSums(const std::wstring& dir, const std::string& sums, const std::wstring& keyPath);

}  // namespace qzn
