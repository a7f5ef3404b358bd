// Many keys that share one hash under an unkeyed 32-bit hash that reads its
// input in order (FNV-1a and its kin), as an attacker would make them.
#ifndef TOOLS_FNV_COLLIDING_KEYS_H_
#define TOOLS_FNV_COLLIDING_KEYS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fnv_colliding_keys {

// Block number `n` as `length` letters, every letter drawn from all of n's
// bits (a hash that takes a word at a time is one to one in each word alone).
inline std::string Block(uint64_t n, size_t length) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t mixed = n + 0x9E3779B97F4A7C15ull;  // splitmix64
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
  mixed ^= mixed >> 31;
  std::string block(length, 'a');
  for (size_t i = 0; i < length; ++i, mixed /= 52) block[i] = kLetters[mixed % 52];
  return block;
}

// 2^pairs keys of pairs * block_length letters whose hash states after the
// last block are all one: `step(state, block)` is the hash's state after
// reading `block` from `state`, and `start` the state before the first block.
// Each pair of blocks is found by a birthday search from the state that the
// blocks before it leave; any choice of one block from each pair then ends
// in the same state. A search takes about 2^16 tries of a 32-bit state.
template <typename Step>
std::vector<std::string> CollidingKeys(int pairs, size_t block_length, uint32_t start, Step step) {
  std::vector<std::pair<std::string, std::string>> choices;
  uint32_t state = start;
  uint64_t next = 0;
  for (int p = 0; p < pairs; ++p) {
    std::unordered_map<uint32_t, uint64_t> seen;  // state after a block: its number
    for (;;) {
      const uint64_t number = next++;
      const std::string block = Block(number, block_length);
      const uint32_t after = step(state, std::string_view(block));
      auto [it, added] = seen.emplace(after, number);
      if (!added && Block(it->second, block_length) != block) {
        choices.emplace_back(Block(it->second, block_length), block);
        state = after;
        break;
      }
    }
  }
  std::vector<std::string> keys(size_t{1} << pairs);
  for (size_t k = 0; k < keys.size(); ++k) {
    for (int p = 0; p < pairs; ++p) {
      keys[k] += (k >> p) & 1 ? choices[p].second : choices[p].first;
    }
  }
  return keys;
}

// The state of 32-bit FNV-1a after the UTF-16 units (little-endian bytes) of
// ASCII `text`: how the CF stand-in once hashed its strings, unkeyed.
inline uint32_t FnvUtf16Step(uint32_t state, std::string_view text) {
  for (unsigned char c : text) {
    state = (state ^ c) * 16777619u;
    state = (state ^ 0u) * 16777619u;
  }
  return state;
}

constexpr uint32_t kFnvStart = 2166136261u;

// 2^pairs ASCII keys that all have one FNV-1a hash over their UTF-16 units.
inline std::vector<std::string> FnvUtf16CollidingKeys(int pairs, size_t block_length = 6) {
  return CollidingKeys(pairs, block_length, kFnvStart, FnvUtf16Step);
}

}  // namespace fnv_colliding_keys

#endif  // TOOLS_FNV_COLLIDING_KEYS_H_
