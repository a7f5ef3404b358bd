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
// libxml2 holds a tag, comment or declaration whole until it ends, then parses
// it (checking a tag's attributes against each other): markup longer than this
// is refused before libxml2 parses it. A property list's longest is its
// document type, about a hundred bytes.
inline constexpr size_t kMaxXmlMarkupBytes = size_t{16} << 10;

// What one registry file may make the program hold, in bytes of values and
// entries, a value counted each time the file refers to it.
inline constexpr uint64_t kMaxHeldBytes = uint64_t{256} << 20;

// Counts the bytes that one load makes the program hold.
class HeldBytes {
 public:
  explicit HeldBytes(uint64_t limit = kMaxHeldBytes) : limit_(limit) {}
  // Adds `bytes`, a cost from the functions below, before the allocation it
  // stands for. False once the total passes the limit; the total stays above it.
  bool Charge(uint64_t bytes) {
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
// allocator hands them out (its headers and rounding included), so that a
// charge is known before the allocation. A test holds each to what the
// allocator really gives the values the readers make.
uint64_t HeapBlockCost(uint64_t requested);  // one block of `requested` bytes
// A CFString of `utf16_units` units whose UTF-8 form takes `utf8_bytes`; a
// string holding U+0000 or a lone surrogate keeps no UTF-8 form: pass 0.
uint64_t StringCost(uint64_t utf16_units, uint64_t utf8_bytes);
// A CFString made from valid UTF-8 text (the XML reader's way), and one made
// from UTF-16 units (the binary reader's way).
uint64_t StringCost(std::string_view utf8);
uint64_t StringCost(const UniChar* units, uint64_t count);
// The same for `count` units that `unit_at(k)` gives one by one, so that a
// reader can cost a string where it lies in the file, before making it.
template <typename UnitAt>
uint64_t StringCostOfUnits(uint64_t count, const UnitAt& unit_at) {
  uint64_t bytes = 0;
  for (uint64_t k = 0; k < count; ++k) {
    const UniChar unit = unit_at(k);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && k + 1 < count && unit_at(k + 1) >= 0xDC00 && unit_at(k + 1) <= 0xDFFF) {
      bytes += 4;
      ++k;
    } else if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) {
      return StringCost(count, 0);
    } else {
      bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
  }
  return StringCost(count, bytes);
}
uint64_t DataCost(uint64_t bytes);        // a CFData of that many bytes
uint64_t NumberCost();                    // a CFNumber
uint64_t DateCost();                      // a CFDate
uint64_t ArrayCost(uint64_t count);       // an immutable CFArray of `count` values
uint64_t DictionaryCost(uint64_t count);  // an immutable CFDictionary of `count` pairs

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
