// The two readers of registry files, one per form of property list (XML and
// binary), each turning the file straight into immutable Core Foundation
// values. Both hold the same limits, kept in bytes, which the registry builder
// goes on charging as it makes entries from the values.
#ifndef IOKIT_PLIST_READER_H_
#define IOKIT_PLIST_READER_H_

#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace iokit {

// Containers nested deeper than this are refused by the binary reader: real
// registries nest a few dozen levels (an entry is a dictionary in an array).
inline constexpr int kMaxNesting = 1024;
// In XML, libxml2 refuses documents nested past 256 elements of its own
// accord; the reader refuses containers past this, inside that limit.
inline constexpr int kMaxXmlNesting = 250;

// What one registry file may make the program hold, in bytes of values and
// entries, a value that a binary file shares counted at every place.
inline constexpr uint64_t kMaxHeldBytes = uint64_t{256} << 20;

// What each value costs beside its payload: the object's header and the
// reference that holds it.
inline constexpr uint64_t kValueOverheadBytes = 32;

// Counts the bytes that one load makes the program hold.
class HeldBytes {
 public:
  explicit HeldBytes(uint64_t limit = kMaxHeldBytes) : limit_(limit) {}
  // Adds one value of `payload` bytes (kValueOverheadBytes more are counted
  // for it). False once the total passes the limit; the total stays above it.
  bool Charge(uint64_t payload) {
    used_ += kValueOverheadBytes + payload;
    return used_ <= limit_;
  }
  // Adds `bytes` as they are, a cost from the functions below. False once the
  // total passes the limit; the total stays above it.
  bool ChargeBytes(uint64_t bytes) {
    used_ += bytes;
    return used_ <= limit_;
  }
  uint64_t used() const { return used_; }
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
};

// What making one value or record costs the process, in bytes of heap as the
// allocator hands them out, so that charges are known before the allocation.
uint64_t HeapBlockCost(uint64_t requested);  // one block of `requested` bytes
uint64_t StringCost(uint64_t utf16_units);   // a CFString of that many units
uint64_t DataCost(uint64_t bytes);           // a CFData of that many bytes
uint64_t NumberCost();                       // a CFNumber
uint64_t DateCost();                         // a CFDate
uint64_t ArrayCost(uint64_t count);          // an immutable CFArray of `count`
uint64_t DictionaryCost(uint64_t count);     // an immutable CFDictionary

// The fault of a load that passes HeldBytes' limit.
std::string TooMuchHeld(const HeldBytes& held);

// A new number for a whole value given as 128-bit two's complement high:low:
// 32-bit when it fits, 64-bit when it fits, else the 128-bit type. NULL when
// memory runs out. Caller releases.
CFNumberRef NewIntegerNumber(int64_t high, uint64_t low);

// Both readers return the top object as a new reference (the caller releases
// it), or nullptr with *fault set to one short line that starts with its kind:
// "not a property list: ...", "wrong shape: ...", "wrong types: ...",
// "too large: ..." or "out of memory". XML faults name the line.
CFTypeRef ReadXmlPropertyList(std::string_view text, HeldBytes* held,
                              std::string* fault);
CFTypeRef ReadBinaryPropertyList(std::string_view data, HeldBytes* held,
                                 std::string* fault);

}  // namespace iokit

#endif  // IOKIT_PLIST_READER_H_
