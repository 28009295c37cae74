/*
 * Verifies and signs with libcrypto's EVP interface. Verification works from the encoded key and
 * the DER signature and folds every failure into false. Signing reads a private key from a PEM
 * file, derives its public half, puts that through parseP256PublicKey and signs only if it is
 * accepted. Failures leave the thread's error queue empty, so that one call's error is not
 * reported by a later one.
 */
#include "package/signature_verify.h"

#include <cstdio>
#include <memory>
#include <utility>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/text_convert.h"

namespace qzn {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Takes the oldest queued error, usually nearest the cause, and drops the rest. With an empty
// queue, what stands alone.
std::string libraryError(const char* what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + " (" + text + ")";
}

}  // namespace

bool verifyP256Sha256(const P256PublicKey& key, std::string_view message, const P256Signature& signature) {
    // d2i_PUBKEY moves the pointer it is given, hence a separate variable.
    const unsigned char* der = key.spki.data();
    KeyPtr publicKey(d2i_PUBKEY(nullptr, &der, static_cast<long>(key.spki.size())));
    ContextPtr context(EVP_MD_CTX_new());
    // Only 1 means success: a wrong signature gives 0 and other errors may be negative, which
    // would count as true without the comparison.
    bool valid = publicKey && context &&
                 EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) == 1 &&
                 EVP_DigestVerify(context.get(), signature.der.data(), signature.der.size(),
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    ERR_clear_error();
    return valid;
}

std::optional<MessageSignature> signP256Sha256(const std::wstring& keyPath, std::string_view message, std::string* whyNot) {
    std::unique_ptr<BIO, BioFree> file(BIO_new_file(wideToUtf8(keyPath).c_str(), "rb"));
    if (!file) {
        *whyNot = libraryError("cannot read the key file");
        return std::nullopt;
    }
    // No pass phrase is asked for: a seal runs unattended.
    KeyPtr privateKey(PEM_read_bio_PrivateKey(file.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
    if (!privateKey) {
        *whyNot = libraryError("not a PEM private key without a pass phrase");
        return std::nullopt;
    }
    // A null pointer makes i2d_PUBKEY allocate the buffer, which must be freed here. On failure
    // spkiBytes stays empty.
    unsigned char* spki = nullptr;
    const int spkiSize = i2d_PUBKEY(privateKey.get(), &spki);
    std::vector<std::uint8_t> spkiBytes;
    if (spkiSize > 0) spkiBytes.assign(spki, spki + spkiSize);
    OPENSSL_free(spki);
    std::string notP256;
    std::optional<P256PublicKey> publicKey = parseP256PublicKey(spkiBytes, &notP256);
    if (!publicKey) {
        *whyNot = "the key is " + notP256;
        ERR_clear_error();
        return std::nullopt;
    }
    ContextPtr context(EVP_MD_CTX_new());
    std::size_t size = 0;
    // The first EVP_DigestSign has no buffer and only reports the largest size the signature may
    // need.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, privateKey.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        *whyNot = libraryError("the key does not sign");
        return std::nullopt;
    }
    MessageSignature result;
    result.der.resize(size);
    if (EVP_DigestSign(context.get(), result.der.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        *whyNot = libraryError("the key does not sign");
        return std::nullopt;
    }
    // DER integers vary in length, so the second call may write less than that maximum, say 70 of
    // 72 bytes; the unused end is cut off.
    result.der.resize(size);
    result.key = std::move(publicKey);
    return result;
}

}  // namespace qzn
