#pragma once
// Test helper: fresh P-256 key pairs and signatures made by libcrypto itself, as a maker's openssl
// commands would make them, independent of the code under test.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qzn::test {

class TestKey {
public:
    // A new key on P-256, or on curve (a name libcrypto knows, as "P-384") for a key of the wrong kind.
    explicit TestKey(const char* curve = "P-256") : m_key(EVP_EC_gen(curve), EVP_PKEY_free) {
        if (!m_key) throw std::runtime_error("no key");
    }
    // As `openssl ec -pubout` writes it.
    std::string publicPem() const { return pem([this](BIO* bio) { return PEM_write_bio_PUBKEY(bio, m_key.get()); }); }
    // As `openssl genpkey` writes it, unencrypted.
    std::string privatePem() const {
        return pem([this](BIO* bio) {
            return PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
    }
    // The DER signature over SHA-256 of message, as `openssl dgst -sha256 -sign` writes it.
    std::string sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t size = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(message.data());
        if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(context.get(), nullptr, &size, data, message.size()) != 1)
            throw std::runtime_error("no signature");
        std::string signature(size, '\0');
        if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, data, message.size()) != 1)
            throw std::runtime_error("no signature");
        signature.resize(size);
        return signature;
    }

private:
    template <typename Write>
    static std::string pem(Write write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        if (write(bio.get()) != 1) throw std::runtime_error("no PEM");
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

}  // namespace qzn::test
