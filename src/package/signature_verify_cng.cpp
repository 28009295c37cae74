/*
 * Checks ECDSA P-256 signatures through CNG. The message is hashed here, the public point is
 * wrapped in the blob form that CNG imports, and the raw r and s pair is checked against the
 * digest. A step that fails leaves the answer false, so a caller cannot tell a refused key from a
 * wrong signature. Signing is refused on this platform.
 */
#include "package/signature_verify.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "digest/sha256.h"

namespace qzn {

namespace {

std::array<std::uint8_t, 32> digestOf(std::string_view message) {
    const std::string hex = sha256Hex(message);
    std::array<std::uint8_t, 32> bytes{};
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    // Two hex digits make one byte: "3f" gives 3 * 16 + 15 = 63. Only lower-case letters decode;
    // 'A' would come out as -22.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    return bytes;
}

}  // namespace

bool verifyP256Sha256(const P256PublicKey& key, std::string_view message, const P256Signature& signature) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) return false;
    // The public blob: its header, then X and Y.
    std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key.point.size());
    // 32 is the byte length of one coordinate, so X and Y must fill 64 bytes after the header.
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, key.point.data(), key.point.size());
    BCRYPT_KEY_HANDLE handle = nullptr;
    bool valid = false;
    if (BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob.data(),
                                           static_cast<ULONG>(blob.size()), 0))) {
        std::array<std::uint8_t, 32> digest = digestOf(message);
        // CNG takes non-const pointers, so it gets a copy of the caller's signature.
        std::array<std::uint8_t, 64> rs = signature.rs;
        valid = BCRYPT_SUCCESS(BCryptVerifySignature(handle, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                                     rs.data(), static_cast<ULONG>(rs.size()), 0));
        BCryptDestroyKey(handle);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return valid;
}

std::optional<MessageSignature> signP256Sha256(const std::wstring&, std::string_view, std::string* whyNot) {
    // The maker signs on the station where the key lives; a Windows station only checks.
    *whyNot = "signing is done with the Linux program or openssl; this program only verifies";
    return std::nullopt;
}

}  // namespace qzn
