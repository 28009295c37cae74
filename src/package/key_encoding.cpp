#include "package/key_encoding.h"

#include <algorithm>
#include <cstddef>

#include "digest/sha256.h"

namespace qzn {

namespace {

constexpr std::string_view kBeginLine = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEndLine = "-----END PUBLIC KEY-----";
// id-ecPublicKey (1.2.840.10045.2.1) and prime256v1 (1.2.840.10045.3.1.7), as their DER contents.
constexpr std::uint8_t kEcPublicKeyOid[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
constexpr std::uint8_t kP256Oid[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
constexpr std::uint8_t kSequence = 0x30, kInteger = 0x02, kBitString = 0x03, kOid = 0x06;

template <typename T>
std::optional<T> refuse(std::string* whyNot, const char* reason) {
    if (whyNot) *whyNot = reason;
    return std::nullopt;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Canonical base64 only: whole groups of four, "=" only at the very end, unused bits zero.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::string* whyNot) {
    using Bytes = std::vector<std::uint8_t>;
    if (text.empty() || text.size() % 4 != 0) return refuse<Bytes>(whyNot, "the base64 text is cut short");
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    Bytes bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0) return refuse<Bytes>(whyNot, "a character that is not base64");
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> held));
            bits &= (1u << held) - 1;
        }
    }
    if (bits != 0) return refuse<Bytes>(whyNot, "base64 with stray bits at its end");
    return bytes;
}

// One DER element at the front of bytes: short lengths, or the long form only where it is needed and
// with no leading zero.
struct DerElement {
    std::uint8_t tag = 0;
    const std::uint8_t* content = nullptr;
    std::size_t size = 0;
    std::size_t total = 0;  // tag, length and content
};

std::optional<DerElement> readElement(const std::uint8_t* data, std::size_t available) {
    if (available < 2) return std::nullopt;
    DerElement element;
    element.tag = data[0];
    std::size_t at = 2;
    std::size_t size = data[1];
    if (size & 0x80) {
        const std::size_t count = size & 0x7f;
        if (count == 0 || count > 2 || available < 2 + count || data[2] == 0) return std::nullopt;
        size = 0;
        for (std::size_t i = 0; i < count; ++i) size = (size << 8) | data[2 + i];
        if (size < 0x80) return std::nullopt;  // the short form fits
        at += count;
    }
    if (available - at < size) return std::nullopt;
    element.content = data + at;
    element.size = size;
    element.total = at + size;
    return element;
}

// The elements of a constructed value, which must fill it exactly.
std::optional<std::vector<DerElement>> readAll(const std::uint8_t* data, std::size_t size) {
    std::vector<DerElement> elements;
    std::size_t at = 0;
    while (at < size) {
        const auto element = readElement(data + at, size - at);
        if (!element) return std::nullopt;
        elements.push_back(*element);
        at += element->total;
    }
    return elements;
}

// The only element of bytes, of the tag given.
std::optional<DerElement> soleElement(const std::vector<std::uint8_t>& bytes, std::uint8_t tag) {
    const auto element = readElement(bytes.data(), bytes.size());
    if (!element || element->total != bytes.size() || element->tag != tag) return std::nullopt;
    return element;
}

bool holds(const DerElement& element, std::uint8_t tag, const std::uint8_t* content, std::size_t size) {
    return element.tag == tag && element.size == size && std::equal(content, content + size, element.content);
}

// A positive integer of at most 32 bytes, minimal, right-aligned into out.
bool readScalar(const DerElement& element, std::uint8_t* out) {
    if (element.tag != kInteger || element.size == 0) return false;
    const std::uint8_t* digits = element.content;
    std::size_t size = element.size;
    if (digits[0] & 0x80) return false;  // negative
    if (digits[0] == 0) {
        if (size == 1 || !(digits[1] & 0x80)) return false;  // zero, or a needless leading byte
        ++digits;
        --size;
    }
    if (size > 32) return false;
    std::fill(out, out + 32, std::uint8_t{0});
    std::copy(digits, digits + size, out + (32 - size));
    return true;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pemPublicKeyDer(std::string_view text, std::string* whyNot) {
    using Bytes = std::vector<std::uint8_t>;
    const std::vector<std::string_view> lines = splitLines(text);
    std::size_t at = 0;
    while (at < lines.size() && lines[at].empty()) ++at;
    if (at == lines.size() || lines[at] != kBeginLine) return refuse<Bytes>(whyNot, "no \"BEGIN PUBLIC KEY\" line");
    std::string base64;
    for (++at; at < lines.size() && lines[at] != kEndLine; ++at) {
        if (lines[at].empty()) return refuse<Bytes>(whyNot, "a blank line inside the key");
        base64 += lines[at];
    }
    if (at == lines.size()) return refuse<Bytes>(whyNot, "no \"END PUBLIC KEY\" line");
    for (++at; at < lines.size(); ++at) {
        if (!lines[at].empty()) return refuse<Bytes>(whyNot, "text after the key");
    }
    return decodeBase64(base64, whyNot);
}

std::optional<P256PublicKey> parseP256PublicKey(const std::vector<std::uint8_t>& der, std::string* whyNot) {
    const auto outer = soleElement(der, kSequence);
    if (!outer) return refuse<P256PublicKey>(whyNot, "not a DER public key");
    const auto parts = readAll(outer->content, outer->size);
    if (!parts || parts->size() != 2 || (*parts)[0].tag != kSequence)
        return refuse<P256PublicKey>(whyNot, "not a DER public key");
    const auto algorithm = readAll((*parts)[0].content, (*parts)[0].size);
    if (!algorithm || algorithm->empty() || !holds((*algorithm)[0], kOid, kEcPublicKeyOid, sizeof kEcPublicKeyOid))
        return refuse<P256PublicKey>(whyNot, "not an elliptic-curve key");
    if (algorithm->size() != 2 || !holds((*algorithm)[1], kOid, kP256Oid, sizeof kP256Oid))
        return refuse<P256PublicKey>(whyNot, "not a key on the P-256 curve");
    const DerElement& bits = (*parts)[1];
    if (bits.tag != kBitString || bits.size != 66 || bits.content[0] != 0 || bits.content[1] != 0x04)
        return refuse<P256PublicKey>(whyNot, "not an uncompressed P-256 point");
    P256PublicKey key;
    key.spki = der;
    std::copy(bits.content + 2, bits.content + 66, key.point.begin());
    return key;
}

std::optional<P256PublicKey> readP256PublicKeyPem(std::string_view text, std::string* whyNot) {
    const auto der = pemPublicKeyDer(text, whyNot);
    if (!der) return std::nullopt;
    return parseP256PublicKey(*der, whyNot);
}

std::optional<P256Signature> parseP256Signature(const std::vector<std::uint8_t>& der, std::string* whyNot) {
    const auto outer = soleElement(der, kSequence);
    const auto parts = outer ? readAll(outer->content, outer->size) : std::nullopt;
    if (!parts || parts->size() != 2) return refuse<P256Signature>(whyNot, "not a DER ECDSA signature");
    P256Signature signature;
    signature.der = der;
    if (!readScalar((*parts)[0], signature.rs.data()) || !readScalar((*parts)[1], signature.rs.data() + 32))
        return refuse<P256Signature>(whyNot, "not a P-256 ECDSA signature in minimal DER");
    return signature;
}

std::string publicKeyPem(const P256PublicKey& key) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    const std::vector<std::uint8_t>& bytes = key.spki;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (left > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (left > 2) group |= bytes[i + 2];
        for (std::size_t j = 0; j < 4; ++j) base64 += j <= left ? kAlphabet[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
    std::string pem = std::string(kBeginLine) + "\n";
    for (std::size_t at = 0; at < base64.size(); at += 64) pem += base64.substr(at, 64) + "\n";
    return pem + std::string(kEndLine) + "\n";
}

std::string keyIdOf(const P256PublicKey& key) { return sha256Hex(key.spki.data(), key.spki.size()).substr(0, 16); }

}  // namespace qzn
