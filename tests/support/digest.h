// digest.h: FNV-1a 64-bit digests of test outputs, the form every golden and
// bit-identity test records its expected values in.
#ifndef LDLBOX_TESTS_DIGEST_H
#define LDLBOX_TESTS_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ldltest {

// Starting value of every digest.
constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;

// One FNV-1a step per byte of v, lowest byte first (the same on every host).
inline std::uint64_t fnv(std::uint64_t h, std::int64_t v) {
    for (int b = 0; b < 8; ++b) {
        h ^= static_cast<std::uint64_t>(v >> (8 * b)) & 0xffu;
        h *= 1099511628211ull;
    }
    return h;
}

// FNV-1a over `bytes` bytes at p, as they lie in memory (the exact bits of
// real arrays).
inline std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t bytes) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < bytes; ++i) {
        h ^= c[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The length of v, then every entry converted to a 64-bit integer.
template <class T>
std::uint64_t digest(const std::vector<T>& v, std::uint64_t h = kFnvOffset) {
    h = fnv(h, static_cast<std::int64_t>(v.size()));
    for (T x : v) h = fnv(h, static_cast<std::int64_t>(x));
    return h;
}

// The length of v, then the bit pattern of every real as a 64-bit integer.
inline std::uint64_t digestBits(const std::vector<double>& v, std::uint64_t h = kFnvOffset) {
    h = fnv(h, static_cast<std::int64_t>(v.size()));
    for (double x : v) {
        std::int64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        h = fnv(h, bits);
    }
    return h;
}

}  // namespace ldltest

#endif
