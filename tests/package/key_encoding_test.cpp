// The strict reading of public keys and signatures: what libcrypto writes is read back to the same
// bytes, and every encoding that is not the one minimal form is refused rather than guessed at.
#include "package/key_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_keys.h"

namespace qzn {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Turns the PEM text into DER without looking at the curve, so a P-384 key comes through here and
// is left for parseP256PublicKey to refuse. A failure is recorded, and empty bytes are returned so
// that the caller can go on.
Bytes derOf(const test::TestKey& key) {
    std::string whyNot;
    const auto der = pemPublicKeyDer(key.publicPem(), &whyNot);
    EXPECT_TRUE(der.has_value()) << whyNot;
    return der.value_or(Bytes{});
}

// An ECDSA-Sig-Value from its two integers' contents.
Bytes signatureOf(const Bytes& r, const Bytes& s) {
    // The outer length counts both integers plus 4 bytes for their two tags and two lengths: r = s
    // = {01} gives 30 06 02 01 01 02 01 01. Lengths are single bytes, enough for the sizes used
    // here (at most 38). The contents go in as given, which lets the tests build malformed
    // integers.
    Bytes der{0x30, static_cast<std::uint8_t>(4 + r.size() + s.size()), 0x02, static_cast<std::uint8_t>(r.size())};
    der.insert(der.end(), r.begin(), r.end());
    der.push_back(0x02);
    der.push_back(static_cast<std::uint8_t>(s.size()));
    der.insert(der.end(), s.begin(), s.end());
    return der;
}

TEST(KeyEncoding, ReadsWhatLibcryptoWritesAndWritesItBack) {
    const test::TestKey key;
    std::string whyNot;
    const auto parsed = readP256PublicKeyPem(key.publicPem(), &whyNot);
    ASSERT_TRUE(parsed.has_value()) << whyNot;
    // 2 bytes of outer header (30 59) and the 0x59 = 89 bytes that it counts. The last 64 are the
    // X and Y coordinates, which the next check compares with point.
    EXPECT_EQ(parsed->spki.size(), 91u);
    EXPECT_TRUE(std::equal(parsed->point.begin(), parsed->point.end(), parsed->spki.end() - 64));
    EXPECT_EQ(publicKeyPem(*parsed), key.publicPem());
    EXPECT_EQ(keyIdOf(*parsed).size(), 16u);
    // CR LF line ends and blank lines around the block are the same key.
    std::string crlf;
    for (const char c : "\n" + key.publicPem() + "\n") crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(readP256PublicKeyPem(crlf, nullptr)->spki, parsed->spki);

    // r and s differ from message to message. Those with the high bit set need a leading zero
    // byte, so repeating makes it likely that both the 32-byte and the 33-byte form are read.
    for (int i = 0; i < 20; ++i) {
        const auto signature = parseP256Signature(bytesOf(key.sign("message " + std::to_string(i))), &whyNot);
        ASSERT_TRUE(signature.has_value()) << whyNot;
    }
}

TEST(KeyEncoding, RefusesPemThatIsNotOnePublicKey) {
    const std::string pem = test::TestKey().publicPem();
    const std::string body = pem.substr(27, pem.size() - 27 - 25);  // between the BEGIN and END lines
    // The short bodies each break one base64 rule. In AB== the B leaves the bits 0001 over after
    // the first byte, where zeros are required; AAA is not a multiple of four characters.
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"private key", test::TestKey().privatePem()},
        {"no end line", pem.substr(0, pem.size() - 25)},
        {"text after the key", pem + "x\n"},
        {"text before the key", "x\n" + pem},
        {"a blank line inside", "-----BEGIN PUBLIC KEY-----\n\n" + body + "-----END PUBLIC KEY-----\n"},
        {"a character outside base64", "-----BEGIN PUBLIC KEY-----\n" + body.substr(0, 10) + "!" + body.substr(11) +
                                            "-----END PUBLIC KEY-----\n"},
        {"stray bits before the padding", "-----BEGIN PUBLIC KEY-----\nAB==\n-----END PUBLIC KEY-----\n"},
        {"padding in the middle", "-----BEGIN PUBLIC KEY-----\nAA==AAAA\n-----END PUBLIC KEY-----\n"},
        {"cut short", "-----BEGIN PUBLIC KEY-----\nAAA\n-----END PUBLIC KEY-----\n"},
    };
    for (const auto& c : cases) {
        std::string whyNot;
        EXPECT_FALSE(readP256PublicKeyPem(c.text, &whyNot).has_value()) << c.label;
        EXPECT_FALSE(whyNot.empty()) << c.label;
    }
}

TEST(KeyEncoding, RefusesKeysOfOtherKindsAndEncodings) {
    const Bytes good = derOf(test::TestKey());
    // Changes one byte of a valid key, so that a refusal can be put down to that byte. Offsets in
    // the 91 bytes: 12 ends the algorithm's identifier, 22 ends the curve's, 25 counts the unused
    // bits, 26 is the point's form (04, uncompressed) and the coordinates start at 27.
    const auto with = [&good](std::size_t at, std::uint8_t value) {
        Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    Bytes trailing = good;
    trailing.push_back(0);
    // The same key with its outer length in the long form, which DER forbids for 0x59.
    Bytes longLength{0x30, 0x81, 0x59};
    // Skips the two header bytes of the good key, which the three bytes 30 81 59 replace; the
    // content stays the same.
    longLength.insert(longLength.end(), good.begin() + 2, good.end());
    const struct {
        const char* label;
        Bytes der;
    } cases[] = {
        {"trailing byte", trailing},
        {"long length where a short one fits", longLength},
        {"not a sequence", with(0, 0x31)},
        {"another algorithm", with(12, 0x03)},
        {"another curve", with(22, 0x22)},
        {"compressed point", with(26, 0x02)},
        {"unused bits in the point", with(25, 0x01)},
        {"cut short", Bytes(good.begin(), good.end() - 1)},
        {"a P-384 key", derOf(test::TestKey("P-384"))},
    };
    // The unchanged key has to parse first; otherwise the refusals below would prove nothing about
    // the altered bytes.
    ASSERT_TRUE(parseP256PublicKey(good, nullptr).has_value());
    for (const auto& c : cases) {
        std::string whyNot;
        EXPECT_FALSE(parseP256PublicKey(c.der, &whyNot).has_value()) << c.label;
        EXPECT_FALSE(whyNot.empty()) << c.label;
    }
}

TEST(KeyEncoding, SignatureIntegersMustBeMinimalPositiveAndFit) {
    const Bytes one{0x01};
    const Bytes high(32, 0xff);
    Bytes highPadded{0x00};
    // 33 bytes of content but a 32-byte number: the zero only keeps the value positive. tooLong is
    // 33 bytes as well, but starts with 01, so no byte of it can be dropped.
    highPadded.insert(highPadded.end(), high.begin(), high.end());
    Bytes tooLong(33, 0x01);
    Bytes trailing = signatureOf(one, one);
    trailing.push_back(0);
    Bytes wrongLength = signatureOf(one, one);
    // The outer length becomes 7 while 6 bytes follow.
    wrongLength[1] += 1;
    // taken tells whether the encoding is accepted, not whether a signature verifies: a number of
    // 32 bytes ff is above the order of P-256 and is still expected to parse.
    const struct {
        const char* label;
        Bytes der;
        bool taken;
    } cases[] = {
        {"smallest", signatureOf(one, one), true},
        {"high bit led by one zero byte", signatureOf(highPadded, one), true},
        {"high bit without its zero byte: negative", signatureOf(high, one), false},
        {"needless leading zero", signatureOf(Bytes{0x00, 0x01}, one), false},
        {"zero", signatureOf(Bytes{0x00}, one), false},
        {"empty integer", signatureOf(Bytes{}, one), false},
        {"longer than 32 bytes", signatureOf(tooLong, one), false},
        {"trailing byte", trailing, false},
        {"length beyond the bytes", wrongLength, false},
        {"one integer only", Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, false},
        {"three integers", Bytes{0x30, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, false},
        {"not a sequence", Bytes{0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, false},
        {"nothing", Bytes{}, false},
    };
    for (const auto& c : cases) {
        const auto signature = parseP256Signature(c.der, nullptr);
        EXPECT_EQ(signature.has_value(), c.taken) << c.label;
    }
    const auto padded = parseP256Signature(signatureOf(highPadded, one), nullptr);
    // rs holds r in bytes 0 to 31 and s in 32 to 63, each filled with zeros on the left. The
    // padding byte of r is gone, and s = 1 appears as zeros ending in 01 at index 63.
    EXPECT_TRUE(std::equal(high.begin(), high.end(), padded->rs.begin()));
    EXPECT_EQ(padded->rs[63], 1);
    EXPECT_EQ(padded->rs[32], 0);
}

}  // namespace
}  // namespace qzn
