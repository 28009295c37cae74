#pragma once
// The few encodings a package signature needs, read strictly: a PEM "PUBLIC KEY" file as `openssl ec
// -pubout` writes it, the DER SubjectPublicKeyInfo inside it (an uncompressed P-256 point only), and
// an ECDSA signature as DER (`openssl dgst -sign` writes it). Anything else is refused: trailing bytes,
// long or indefinite lengths where a short one fits, integers with a needless leading byte, negative or
// zero integers and other curves. Only the bytes are checked here; the curve arithmetic is the crypto
// library's (signature_verify.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzn {

struct P256PublicKey {
    std::vector<std::uint8_t> spki;      // the DER SubjectPublicKeyInfo, as the file held it
    std::array<std::uint8_t, 64> point;  // X then Y, big-endian
};

struct P256Signature {
    std::vector<std::uint8_t> der;    // the DER SEQUENCE of r and s, as the file held it
    std::array<std::uint8_t, 64> rs;  // r then s, each 32 bytes big-endian
};

// The DER bytes of the one "PUBLIC KEY" block of a PEM text: lines of base64 between the BEGIN and END
// lines, line ends "\n" or "\r\n", nothing but blank lines around the block. whyNot gets the reason.
std::optional<std::vector<std::uint8_t>> pemPublicKeyDer(std::string_view text, std::string* whyNot);

// A SubjectPublicKeyInfo of an EC key on P-256 (named curve) with an uncompressed point.
std::optional<P256PublicKey> parseP256PublicKey(const std::vector<std::uint8_t>& der, std::string* whyNot);

// A PEM public key file's text, both steps above.
std::optional<P256PublicKey> readP256PublicKeyPem(std::string_view text, std::string* whyNot);

// An ECDSA-Sig-Value of P-256: SEQUENCE { INTEGER r, INTEGER s }, each 1 <= value < 2^256.
std::optional<P256Signature> parseP256Signature(const std::vector<std::uint8_t>& der, std::string* whyNot);

// The public key in the PEM form `openssl ec -pubout` writes.
std::string publicKeyPem(const P256PublicKey& key);

// The key's id: the first 16 hex digits of SHA-256 over its DER SubjectPublicKeyInfo, lower case, as
// `openssl pkey -pubin -outform DER | sha256sum` starts.
std::string keyIdOf(const P256PublicKey& key);

}  // namespace qzn
