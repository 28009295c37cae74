// The strict readers of public keys and signatures on any bytes (the first byte picks the reader): a
// key taken is exactly the one encoding of a P-256 point, a signature taken is exactly the minimal DER
// of its two integers, and what is written back reads the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "package/key_encoding.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The minimal DER INTEGER of a 32-byte unsigned big-endian value.
Bytes integerOf(const std::uint8_t* value) {
    std::size_t start = 0;
    while (start < 31 && value[start] == 0) ++start;
    Bytes content;
    if (value[start] & 0x80) content.push_back(0);
    content.insert(content.end(), value + start, value + 32);
    Bytes der{0x02, static_cast<std::uint8_t>(content.size())};
    der.insert(der.end(), content.begin(), content.end());
    return der;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Bytes input(data + 1, data + size);
    switch (data[0] % 3) {
        case 0: {
            const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
            std::string whyNot;
            const auto key = qzn::readP256PublicKeyPem(text, &whyNot);
            FUZZ_REQUIRE(key.has_value() == whyNot.empty(), "a refused key says why, a taken one does not");
            if (key) {
                FUZZ_REQUIRE(key->spki.size() == 91, "a key taken is one P-256 SubjectPublicKeyInfo");
                const auto again = qzn::readP256PublicKeyPem(qzn::publicKeyPem(*key), nullptr);
                FUZZ_REQUIRE(again && again->spki == key->spki, "the key written back reads the same");
                FUZZ_REQUIRE(qzn::keyIdOf(*key).size() == 16, "the id is 16 hex digits");
            }
            break;
        }
        case 1: {
            const auto key = qzn::parseP256PublicKey(input, nullptr);
            if (key) {
                FUZZ_REQUIRE(input.size() == 91 && key->spki == input, "a key taken is all of the bytes");
                FUZZ_REQUIRE(Bytes(key->point.begin(), key->point.end()) == Bytes(input.begin() + 27, input.end()),
                             "the point is the last 64 bytes");
            }
            break;
        }
        default: {
            const auto signature = qzn::parseP256Signature(input, nullptr);
            if (signature) {
                Bytes r = integerOf(signature->rs.data());
                const Bytes s = integerOf(signature->rs.data() + 32);
                r.insert(r.end(), s.begin(), s.end());
                Bytes der{0x30, static_cast<std::uint8_t>(r.size())};
                der.insert(der.end(), r.begin(), r.end());
                FUZZ_REQUIRE(der == input, "a signature taken is the one minimal DER of its integers");
                bool zero = true;
                for (std::size_t i = 0; i < 32; ++i) zero = zero && signature->rs[i] == 0;
                FUZZ_REQUIRE(!zero, "r is not zero");
            }
            break;
        }
    }
    return 0;
}
