// The library's heap allocation: zero-filled blocks with a size limit, and an
// owner that frees them when it goes out of scope.
#ifndef REGISTRY_ALLOCATION_H_
#define REGISTRY_ALLOCATION_H_

#include <cstdint>
#include <cstdlib>
#include <memory>

// A zero-filled block of `size` bytes that the caller frees with free(), or
// null for a size of 0 or less, of 2^31 bytes or more, or when memory runs out.
void *AllocateZeroed(int64_t size);

// Frees a block of AllocateZeroed when its owner goes.
struct FreeDeleter {
  void operator()(void *block) const { free(block); }
};
template <typename T>
using HeapBlock = std::unique_ptr<T, FreeDeleter>;

#endif  // REGISTRY_ALLOCATION_H_
