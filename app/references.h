// Owned references to host objects and strings for the program's routines,
// and the program's string constants, held in static string records.
#ifndef APP_REFERENCES_H_
#define APP_REFERENCES_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/framework.h"

struct ObjectReleaser {
  void operator()(DornObject obj) const { RuntimeUnlockObject(obj); }
};
struct StringReleaser {
  void operator()(DornString str) const { RuntimeUnlockString(str); }
};
// One reference, released when the owner goes (also when an exception passes).
using ObjectRef = std::unique_ptr<DornobjectStruct, ObjectReleaser>;
using StringRef = std::unique_ptr<DornstringStruct, StringReleaser>;

// A string constant of the program: the framework's static string record
// (word 1 = 1, the text block, 0, the length, UTF-8, 0) around its own text
// block of a length byte (255 for longer texts), the text and a NUL. Never
// freed; locking and unlocking it only counts. Define it constinit at
// namespace scope: the framework writes the record's reference count.
template <size_t N>
class StringConstant {
 public:
  constexpr explicit StringConstant(const std::array<char, N> &text)
      : block_(Block(text.data())), record_(Record(block_.data())) {}
  constexpr explicit StringConstant(const char (&text)[N + 1])
      : block_(Block(text)), record_(Record(block_.data())) {}
  StringConstant(const StringConstant &) = delete;
  StringConstant &operator=(const StringConstant &) = delete;

  constexpr DornString get() { return &record_; }

 private:
  static constexpr std::array<char, N + 2> Block(const char *text) {
    std::array<char, N + 2> block{};
    block[0] = static_cast<char>(std::min<size_t>(N, 255));
    std::copy(text, text + N, block.begin() + 1);
    return block;  // ends with the NUL of the zero fill
  }
  static constexpr DornstringStruct Record(char *block) {
    return {1, block, 0, static_cast<int32_t>(N), kDornEncodingUTF8, 0};
  }

  std::array<char, N + 2> block_;
  DornstringStruct record_;
};
template <size_t M>
StringConstant(const char (&)[M]) -> StringConstant<M - 1>;

#endif  // APP_REFERENCES_H_
