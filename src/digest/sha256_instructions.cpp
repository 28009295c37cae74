// SHA-256 blocks with the x86-64 SHA extensions: each sha256rnds2 does two rounds, and sha256msg1 and
// sha256msg2 extend the message schedule four words at a time. The state lives as ABEF and CDGH.
#include "digest/sha256_blocks.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>

namespace qzn {
namespace {

__attribute__((target("sha,sse4.1"))) void compressBlocks(Sha256State& h, const std::uint8_t* blocks,
                                                          std::size_t count) {
    // The message words are big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0])), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4])), 0x1B);
    __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);

    for (std::size_t b = 0; b < count; ++b) {
        const std::uint8_t* block = blocks + 64 * b;
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];  // the schedule's last sixteen words, four to a group
        for (int group = 0; group < 16; ++group) {
            __m128i& words = w[group % 4];
            if (group < 4) {
                words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * group)), byteSwap);
            } else {
                // w[t] = s1(w[t-2]) + w[t-7] + s0(w[t-15]) + w[t-16], for four t at once.
                const __m128i older = _mm_sha256msg1_epu32(words, w[(group + 1) % 4]);
                const __m128i seventh = _mm_alignr_epi8(w[(group + 3) % 4], w[(group + 2) % 4], 4);
                words = _mm_sha256msg2_epu32(_mm_add_epi32(older, seventh), w[(group + 3) % 4]);
            }
            __m128i k = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(&kSha256Rounds[4 * group])));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
            k = _mm_shuffle_epi32(k, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), _mm_alignr_epi8(dchg, feba, 8));
}

// Asked of the processor itself: not every compiler knows "sha" as a feature name of its builtins.
bool processorHasShaInstructions() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSE4_1) == 0) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & (1u << 29)) != 0;  // SHA
}

}  // namespace

bool sha256BlocksWithShaInstructions(Sha256State& h, const std::uint8_t* blocks, std::size_t count) {
    static const bool available = processorHasShaInstructions();
    if (!available) return false;
    compressBlocks(h, blocks, count);
    return true;
}

}  // namespace qzn

#else

namespace qzn {

bool sha256BlocksWithShaInstructions(Sha256State&, const std::uint8_t*, std::size_t) { return false; }

}  // namespace qzn

#endif
