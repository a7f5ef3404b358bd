// Builds binary property lists object by object for the tests of the binary
// reader and of the registry loader: each function gives one whole object,
// marker included, and BinaryPlist puts them in a file.
#ifndef IOKIT_BINARY_PLIST_TEST_WRITER_H_
#define IOKIT_BINARY_PLIST_TEST_WRITER_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace bplist_test {

// `width` bytes of `value`, most significant first.
inline std::string BigEndian(uint64_t value, int width) {
  std::string out;
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>(value >> shift);
  }
  return out;
}

// A 4-byte reference to object number `object`.
inline std::string Ref(uint32_t object) { return BigEndian(object, 4); }

// A marker of `kind` with its size: in the low nibble below 15, else as an
// integer object that follows.
inline std::string Marker(int kind, uint64_t size) {
  if (size < 15) return std::string(1, static_cast<char>(kind << 4 | size));
  return std::string(1, static_cast<char>(kind << 4 | 0xF)) + "\x13" + BigEndian(size, 8);
}

inline std::string Ascii(const std::string& text) { return Marker(0x5, text.size()) + text; }

inline std::string Utf16(const std::u16string& units) {
  std::string out = Marker(0x6, units.size());
  for (char16_t unit : units) out += BigEndian(unit, 2);
  return out;
}

inline std::string Data(const std::string& bytes) { return Marker(0x4, bytes.size()) + bytes; }

// An integer object of 2^log_width bytes.
inline std::string Integer(int log_width, uint64_t value) {
  return static_cast<char>(0x10 | log_width) + BigEndian(value, 1 << log_width);
}

inline std::string Array(const std::vector<uint32_t>& objects) {
  std::string out = Marker(0xA, objects.size());
  for (uint32_t object : objects) out += Ref(object);
  return out;
}

inline std::string Dictionary(const std::vector<uint32_t>& keys,
                              const std::vector<uint32_t>& values) {
  std::string out = Marker(0xD, keys.size());
  for (uint32_t key : keys) out += Ref(key);
  for (uint32_t value : values) out += Ref(value);
  return out;
}

inline std::string Trailer(int offset_size, int ref_size, uint64_t count, uint64_t top,
                           uint64_t table) {
  return std::string(6, '\0') + static_cast<char>(offset_size) + static_cast<char>(ref_size) +
         BigEndian(count, 8) + BigEndian(top, 8) + BigEndian(table, 8);
}

// A binary property list of `objects`, object 0 on top, with 4-byte offsets
// and references.
inline std::string BinaryPlist(const std::vector<std::string>& objects) {
  std::string plist = "bplist00", offsets;
  for (const std::string& object : objects) {
    offsets += BigEndian(plist.size(), 4);
    plist += object;
  }
  const uint64_t table = plist.size();
  return plist + offsets + Trailer(4, 4, objects.size(), 0, table);
}

// `depth` arrays, each holding the next `width` times, around a true: past a
// width of 1 each array is reached from `width` places, as no writer does.
inline std::string NestedArrays(uint32_t depth, int width = 1) {
  std::vector<std::string> objects;
  for (uint32_t i = 0; i < depth; ++i) {
    objects.push_back(Array(std::vector<uint32_t>(width, i + 1)));
  }
  objects.push_back("\x09");
  return BinaryPlist(objects);
}

}  // namespace bplist_test

#endif  // IOKIT_BINARY_PLIST_TEST_WRITER_H_
