// SipHash-2-4 under a key chosen at random once per process, for every hash
// table keyed by text that comes from outside (registry files, input lines):
// without the key nobody can make many keys that land in one bucket.
#ifndef PLATFORM_KEYED_HASH_H_
#define PLATFORM_KEYED_HASH_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/random.h>

#include <string>
#include <string_view>

namespace platform_hash {

struct SipKey {
  uint64_t k0, k1;
};

// The process's key, drawn from the kernel's random source on first use.
inline const SipKey& ProcessKey() {
  static const SipKey key = [] {
    SipKey made{0, 0};
    unsigned char bytes[sizeof made];
    size_t got = 0;
    while (got < sizeof bytes) {
      ssize_t count = getrandom(bytes + got, sizeof bytes - got, 0);
      if (count > 0) got += static_cast<size_t>(count);
    }
    memcpy(&made, bytes, sizeof made);
    return made;
  }();
  return key;
}

// SipHash-2-4 of `length` bytes under `key`.
inline uint64_t SipHash(const SipKey& key, const void* data, size_t length) {
  auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  uint64_t v0 = 0x736f6d6570736575ull ^ key.k0;
  uint64_t v1 = 0x646f72616e646f6dull ^ key.k1;
  uint64_t v2 = 0x6c7967656e657261ull ^ key.k0;
  uint64_t v3 = 0x7465646279746573ull ^ key.k1;
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  const auto* in = static_cast<const unsigned char*>(data);
  const size_t whole = length - length % 8;
  for (size_t at = 0; at < whole; at += 8) {
    uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = (m << 8) | in[at + k];  // little-endian word
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(length & 0xFF) << 56;
  for (size_t k = 0; k < length % 8; ++k) last |= static_cast<uint64_t>(in[whole + k]) << (8 * k);
  v3 ^= last;
  round();
  round();
  v0 ^= last;
  v2 ^= 0xFF;
  round();
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// SipHash-2-4 of the bytes under the process's key.
inline uint64_t KeyedHash(const void* data, size_t length) {
  return SipHash(ProcessKey(), data, length);
}

// A hasher for std::unordered_map and std::unordered_set keyed by text; it
// takes std::string and std::string_view alike (with std::equal_to<>).
struct KeyedTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const {
    return static_cast<size_t>(KeyedHash(text.data(), text.size()));
  }
};

}  // namespace platform_hash

#endif  // PLATFORM_KEYED_HASH_H_
