/*
 * Decides whether SHA256SUMS carries a signature the station accepts, and writes such a signature
 * for a sealed package. The check goes through the key folder, the presence of both files, the
 * form of the signature, the revoked keys and then the trusted ones; the first step that settles
 * the verdict returns. The signature and the sums are read through PackageContents, so a sums
 * check given the same contents afterwards judges the very bytes that were verified.
 * signatureReason turns a refusal into a line for a person.
 */
#include "package/package_signature.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "package/file_replace.h"
#include "package/package_check.h"
#include "package/package_sums.h"
#include "package/signature_verify.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {

namespace {

std::string_view textOf(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Works on a copy of check, so keysFolder and trustedKeys, once filled, carry over into the
// result. keyId, keyFile and whyNot are left for the caller to set.
SignatureCheck verdict(SignatureCheck check, SignatureVerdict verdict, std::wstring file) {
    check.verdict = verdict;
    check.file = std::move(file);
    return check;
}

// The result points into keys and is valid only as long as that vector; null when no key fits, as
// with an empty list.
const KeyFile* keyThatVerifies(const std::vector<KeyFile>& keys, std::string_view sums, const P256Signature& signature) {
    for (const KeyFile& key : keys) {
        if (verifyP256Sha256(key.key, sums, signature)) return &key;
    }
    return nullptr;
}

// The signer's key that the package carries, when it is one and its signature verifies: it names the
// signer, and nothing more.
std::optional<std::string> carriedSignerId(PackageContents& contents, std::string_view sums, const P256Signature& signature) {
    // Asked first, so that a package without this optional file leaves no failed read behind in
    // contents.
    if (!fileExists(joinPath(contents.dir(), kSignerKeyFileName))) return std::nullopt;
    const PackageFile& file = contents.read(kSignerKeyFileName, kLargestSignatureBytes * 16);
    if (!file.bytes) return std::nullopt;
    const auto key = readP256PublicKeyPem(textOf(*file.bytes), nullptr);
    // A well-formed key that did not make this signature is dropped here, so its id is never shown
    // as the signer's.
    if (!key || !verifyP256Sha256(*key, sums, signature)) return std::nullopt;
    return keyIdOf(*key);
}

// Compares the folders on the disk and not their spelling, so a relative path or a symbolic link
// to the same folder still matches. A path that cannot be looked up counts as different.
bool sameFolder(const std::wstring& a, const std::wstring& b) {
    std::error_code error;
    return std::filesystem::equivalent(toFsPath(a), toFsPath(b), error) && !error;
}

}  // namespace

SignatureCheck checkPackageSignature(PackageContents& contents, const std::wstring& keysFolder) {
    SignatureCheck check;
    check.keysFolder = keysFolder;
    const std::wstring& dir = contents.dir();
    const std::wstring sumsPath = joinPath(dir, kSumsFileName);
    const std::wstring signaturePath = joinPath(dir, kSignatureFileName);
    // A key folder that a package could fill is no station's trust.
    if (sameFolder(keysFolder, dir)) {
        check = verdict(check, SignatureVerdict::BadKeyFile, keysFolder);
        check.whyNot = "the trusted keys' folder is the package's own folder";
        return check;
    }
    const TrustedKeys keys = loadTrustedKeys(keysFolder);
    if (keys.badFile) {
        check = verdict(check, SignatureVerdict::BadKeyFile, *keys.badFile);
        check.whyNot = keys.whyBad;
        return check;
    }
    check.trustedKeys = keys.trusted.size();
    // Looks at the trusted list alone. With only revoked keys in the folder it is false: an
    // unsigned package then passes as Unsigned, while one signed by a revoked key is still refused
    // below.
    const bool enforced = !keys.trusted.empty();
    if (!fileExists(signaturePath)) return verdict(check, enforced ? SignatureVerdict::NotSigned : SignatureVerdict::Unsigned, signaturePath);
    // A signature without SHA256SUMS has nothing to vouch for and counts as no signature; the
    // verdict names sumsPath, so the message tells which of the two files is missing.
    if (!fileExists(sumsPath)) {
        if (!enforced) return verdict(check, SignatureVerdict::Unsigned, sumsPath);
        return verdict(check, SignatureVerdict::NotSigned, sumsPath);
    }

    const PackageFile& signatureFile = contents.read(kSignatureFileName, kLargestSignatureBytes);
    std::optional<P256Signature> signature;
    // Begins as the read's own reason, which stays when there are no bytes; otherwise the parser
    // is given it to fill.
    std::string whyNot = signatureFile.whyNot;
    if (signatureFile.bytes) signature = parseP256Signature(*signatureFile.bytes, &whyNot);
    if (!signature) {
        // Without any key there is nothing to check against, so even a malformed signature passes
        // as NotChecked. One revoked key is enough to refuse it, since it can no longer be ruled
        // out that this key signed.
        if (!enforced && keys.revoked.empty()) return verdict(check, SignatureVerdict::NotChecked, signaturePath);
        check = verdict(check, SignatureVerdict::BadSignatureFile, signaturePath);
        check.whyNot = whyNot;
        return check;
    }
    const PackageFile& sumsFile = contents.read(kSumsFileName, kLargestSumsBytes);
    if (!sumsFile.bytes) {
        // The sums check names what is wrong with it; the signature cannot vouch for what was not read.
        return verdict(check, enforced ? SignatureVerdict::BadSignature : SignatureVerdict::NotChecked, sumsPath);
    }
    const std::string_view sums = textOf(*sumsFile.bytes);

    // Revoked keys are tried before trusted ones, so a key that stands in both lists is refused.
    if (const KeyFile* revoked = keyThatVerifies(keys.revoked, sums, *signature)) {
        check = verdict(check, SignatureVerdict::RevokedKey, signaturePath);
        check.keyId = revoked->id;
        check.keyFile = revoked->path;
        return check;
    }
    if (const KeyFile* trusted = keyThatVerifies(keys.trusted, sums, *signature)) {
        check = verdict(check, SignatureVerdict::Verified, signaturePath);
        check.keyId = trusted->id;
        check.keyFile = trusted->path;
        return check;
    }
    // Reached when no key of the station fits. The carried key cannot turn this into Verified:
    // with trusted keys it only chooses between UnknownKey and BadSignature, without them it only
    // adds an id to NotChecked.
    const std::optional<std::string> signer = carriedSignerId(contents, sums, *signature);
    if (!enforced) {
        check = verdict(check, SignatureVerdict::NotChecked, signaturePath);
        check.keyId = signer.value_or("");
        return check;
    }
    if (signer) {
        check = verdict(check, SignatureVerdict::UnknownKey, signaturePath);
        check.keyId = *signer;
        return check;
    }
    return verdict(check, SignatureVerdict::BadSignature, signaturePath);
}

// The switch has no default, so that a compiler can warn when a new SignatureVerdict lacks its
// case; the return after it serves values outside the enum.
std::string signatureReason(const SignatureCheck& check) {
    const std::string file = displayPath(check.file);
    switch (check.verdict) {
        case SignatureVerdict::Unsigned:
        case SignatureVerdict::NotChecked:
        case SignatureVerdict::Verified: return "";
        case SignatureVerdict::NotSigned: return file + " is missing: the package is not signed, and this station trusts only signed packages";
        case SignatureVerdict::UnknownKey: return file + " is signed by key " + check.keyId + ", which this station does not trust";
        case SignatureVerdict::RevokedKey:
            return file + " is signed by key " + check.keyId + ", revoked by " + displayPath(check.keyFile);
        case SignatureVerdict::BadSignature: return file + " is not a valid signature of SHA256SUMS by any trusted key";
        case SignatureVerdict::BadSignatureFile: return "cannot read the signature " + file + ": " + check.whyNot;
        case SignatureVerdict::BadKeyFile: return "cannot read the trusted key " + file + ": " + check.whyNot;
    }
    return "";
}

// SHA256SUMS is not read here: sums must equal the file's bytes exactly, or the signature will not
// verify later.
SigningResult signPackageSums(const std::wstring& dir, const std::string& sums, const std::wstring& keyPath) {
    SigningResult result;
    result.signaturePath = joinPath(dir, kSignatureFileName);
    const std::optional<MessageSignature> signature = signP256Sha256(keyPath, sums, &result.whyNot);
    if (!signature) {
        result.whyNot = displayPath(keyPath) + ": " + result.whyNot;
        return result;
    }
    // DER is binary and may hold zero bytes, so the string is built from a range and not from a C
    // string.
    const std::string der(signature->der.begin(), signature->der.end());
    // The signature goes first and a failure stops the chain. If only the public key cannot be
    // written, written stays false although the new signature is already in place.
    if (!replaceFileContent(result.signaturePath, der, &result.whyNot) ||
        !replaceFileContent(joinPath(dir, kSignerKeyFileName), publicKeyPem(*signature->key), &result.whyNot)) {
        return result;
    }
    result.keyId = keyIdOf(*signature->key);
    result.written = true;
    return result;
}

}  // namespace qzn
