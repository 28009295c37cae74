#pragma once
// The soak's own pseudo-random numbers: SplitMix64, so that a seed draws the same scenario on every
// host and standard library (the standard distributions are not specified bit for bit).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qzn::soak {

class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // low .. high, both included.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(next() % span);
    }
    // True with the given chance in percent.
    bool percent(int chance) { return between(0, 99) < chance; }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(items.size()) - 1))];
    }
    // An index drawn by weight.
    std::size_t weighted(std::initializer_list<int> weights) {
        int total = 0;
        for (int w : weights) total += w;
        std::int64_t at = between(0, total - 1);
        std::size_t index = 0;
        for (int w : weights) {
            if (at < w) return index;
            at -= w;
            ++index;
        }
        return index - 1;
    }
    std::string hexText(int digits) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string text;
        for (int i = 0; i < digits; ++i) text += kHex[between(0, 15)];
        return text;
    }

private:
    std::uint64_t m_state;
};

// The seed of run k of a soak with seed s: every run can be replayed on its own.
inline std::uint64_t runSeed(std::uint64_t soakSeed, std::uint64_t run) {
    RandomSource mix(soakSeed ^ (run * 0xD1B54A32D192ED03ull));
    mix.next();
    return mix.next();
}

}  // namespace qzn::soak
