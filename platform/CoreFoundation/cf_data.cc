// CFData: an immutable copy of a block of bytes.
#include <cstring>
#include <vector>

#include "cf_internal.h"

// Runtime header followed by the object's own copy of the bytes; an empty vector stands for empty
// data.
struct __CFData {
  CFRuntimeBase base;
  std::vector<UInt8> bytes;
};

using namespace cf_internal;

namespace {

// Byte-for-byte equality, so two data objects with the same contents are equal wherever they came
// from.
Boolean DataEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFData *>(a)->bytes ==
         static_cast<const __CFData *>(b)->bytes;
}

// Hashes the same bytes that DataEqual compares, so equal data always hash alike.
CFHashCode DataHash(CFTypeRef cf) {
  const std::vector<UInt8> &bytes = static_cast<const __CFData *>(cf)->bytes;
  return HashBytes(bytes.data(), bytes.size());
}

}  // namespace

namespace cf_internal {
// Registers destruction, equality and hashing for CFData with the runtime.
const CFRuntimeClass kDataClass = {
    0, "CFData", nullptr, nullptr, Destroy<__CFData>, DataEqual, DataHash};

// The object, and the bytes in a block of their exact size.
uint64_t DataHeapCost(uint64_t bytes) {
  return _CFRuntimeHeapBlockCost(sizeof(__CFData)) +
         (bytes > 0 ? _CFRuntimeHeapBlockCost(bytes) : 0);
}
}  // namespace cf_internal

extern "C" {

CFTypeID CFDataGetTypeID(void) { return kDataTypeID; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
  // A null pointer is allowed only with length 0, which gives empty data; a negative length is
  // rejected.
  if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
  __CFData *data = NewObject<__CFData>(kDataTypeID);
  // The bytes are copied, so later changes to the caller's buffer do not reach the object.
  if (data != nullptr && length > 0) data->bytes.assign(bytes, bytes + length);
  return data;
}

const UInt8 *CFDataGetBytePtr(CFDataRef theData) {
  const __CFData *data = As<__CFData>(theData, kDataTypeID);
  // Empty data returns null, not a pointer into an empty vector.
  return data != nullptr && !data->bytes.empty() ? data->bytes.data() : nullptr;
}

CFIndex CFDataGetLength(CFDataRef theData) {
  const __CFData *data = As<__CFData>(theData, kDataTypeID);
  return data != nullptr ? static_cast<CFIndex>(data->bytes.size()) : 0;
}

void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8 *buffer) {
  // The length is 0 when As finds no CFData, so only an empty range passes the checks and nothing
  // is read.
  CFIndex length = CFDataGetLength(theData);
  // Comparing against length - location avoids overflow in location + length. For length 3, range
  // (1, 2) passes and (2, 2) fails.
  if (buffer == nullptr || range.location < 0 || range.length < 0 ||
      range.location > length || range.length > length - range.location) {
    return;
  }
  if (range.length > 0) {
    std::memcpy(buffer, theData->bytes.data() + range.location, range.length);
  }
}

}  // extern "C"
