#pragma once
// ECDSA P-256 over SHA-256, by the platform's own crypto library: libcrypto on Linux, CNG (bcrypt.dll)
// on Windows. The bytes were read strictly before (key_encoding.h); the curve is the library's business.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/key_encoding.h"

namespace qzn {

// True when signature is key's over SHA-256 of message. A key the library refuses (a point not on the
// curve) verifies nothing.
bool verifyP256Sha256(const P256PublicKey& key, std::string_view message, const P256Signature& signature);

struct MessageSignature {
    std::vector<std::uint8_t> der;     // the signature, as `openssl dgst -sha256 -sign` writes it
    std::optional<P256PublicKey> key;  // the signer's public key
};

// Signs message with the P-256 private key of the PEM file at keyPath (as `openssl ecparam -genkey` or
// `openssl genpkey` write it, not encrypted). Nothing, with whyNot, when the file is no such key or the
// platform cannot sign.
std::optional<MessageSignature> signP256Sha256(const std::wstring& keyPath, std::string_view message, std::string* whyNot);

}  // namespace qzn
