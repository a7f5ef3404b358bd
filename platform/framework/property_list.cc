// RuntimeMassPropertySetter: applies a serialized property list (name, space,
// value encoded by the declared type) to one object, entry by entry.
#include "framework/runtime_internal.h"

namespace dorn {
namespace {

// kNone marks declared types that a list cannot carry.
enum class ListType { kInteger, kBoolean, kColor, kString, kNone };

// The list encoding of a declared type; plug-in classes declare the long names.
ListType ListTypeOf(const std::string &type) {
  // Both the short codes and the long names are accepted; the long names are compared with
  // NamesEqual.
  if (type == "i4" || NamesEqual(type, "Integer")) return ListType::kInteger;
  if (type == "b" || NamesEqual(type, "Boolean")) return ListType::kBoolean;
  if (type == "c" || NamesEqual(type, "Color")) return ListType::kColor;
  if (type == "s" || NamesEqual(type, "String")) return ListType::kString;
  return ListType::kNone;
}

// Walks a private copy of the bytes with `pos_` only moving forward. `entry_` and `entry_start_`
// serve only the error messages.
class ListReader {
 public:
  ListReader(DornObject target, std::string bytes) : target_(target), bytes_(std::move(bytes)) {}

  // Entries are set in order, so a failure leaves the earlier entries already applied.
  void ApplyAll() {
    while (pos_ < bytes_.size()) ApplyEntry();
  }

 private:
  [[noreturn]] void Fail(const std::string &what) const {
    // A failure reads, for example, "Property list for C, entry 2 at byte 9: ..." — `entry_`
    // counts from 1.
    Raise("UnsupportedFormatException", "Property list for " + target_->cls->name + ", entry " +
                                            std::to_string(entry_) + " at byte " +
                                            std::to_string(entry_start_) + ": " + what);
  }

  // The next `n` bytes of the entry's value; fails when the list ends first.
  const unsigned char *Take(size_t n) {
    // Comparing the remaining size rather than pos_ + n avoids overflow for a huge string length.
    // `pos_` never passes the list's size.
    if (bytes_.size() - pos_ < n) Fail("the list ends inside the entry.");
    const auto *at = reinterpret_cast<const unsigned char *>(bytes_.data() + pos_);
    pos_ += n;
    return at;
  }

  static uint32_t BigEndian(const unsigned char *b) {
    // The bytes 00 00 01 2C give 300.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }

  void ApplyEntry() {
    ++entry_;
    entry_start_ = pos_;
    // A name runs up to the next space, so a list that ends without a space fails here.
    const size_t space = bytes_.find(' ', pos_);
    if (space == std::string::npos) Fail("the list ends inside the entry's name.");
    const std::string name = bytes_.substr(pos_, space - pos_);
    if (name.empty()) Fail("the entry has no name.");
    pos_ = space + 1;
    const Property *p = FindProperty(target_->cls, name);
    if (p == nullptr) Fail(target_->cls->name + " has no property \"" + name + "\".");
    int set = 0;
    switch (ListTypeOf(p->type)) {
      case ListType::kInteger:
        set = RuntimeSetPropertyInt32(target_, p->name.c_str(),
                                      static_cast<int32_t>(BigEndian(Take(4))));
        break;
      case ListType::kBoolean:
        // Any nonzero byte sets true.
        set = RuntimeSetPropertyInt32(target_, p->name.c_str(), *Take(1) != 0);
        break;
      case ListType::kColor: {
        const unsigned char *c = Take(3);
        set = RuntimeSetPropertyInt32(target_, p->name.c_str(),
                                      static_cast<int32_t>((c[0] << 16) | (c[1] << 8) | c[2]));
        break;
      }
      case ListType::kString: {
        // A 4-byte length and then that many UTF-8 bytes; Take fails when the length runs past the
        // list.
        const uint32_t length = BigEndian(Take(4));
        const char *text = reinterpret_cast<const char *>(Take(length));
        DornString value = RuntimeNewString(text, static_cast<int32_t>(length), kDornEncodingUTF8);
        // The new string is released before a raising setter's exception goes on, and also after a
        // normal return.
        try {
          set = RuntimeSetPropertyString(target_, p->name.c_str(), value);
        } catch (...) {
          RuntimeUnlockString(value);
          throw;
        }
        RuntimeUnlockString(value);
        break;
      }
      case ListType::kNone:
        Fail("the property \"" + p->name + "\" has the type \"" + p->type +
             "\", which a property list cannot carry.");
    }
    // A setter that reports 0 also ends the list with an UnsupportedFormatException.
    if (!set) Fail("the property \"" + p->name + "\" cannot be set.");
  }

  DornObject target_;
  std::string bytes_;
  size_t pos_ = 0;
  size_t entry_start_ = 0;
  int entry_ = 0;
};

}  // namespace
}  // namespace dorn

extern "C" void RuntimeMassPropertySetter(DornObject obj, DornString list) {
  // A nil target raises before any bytes are read.
  if (obj == nullptr) dorn::Raise("NilObjectException", "");
  dorn::ListReader(obj, dorn::StringBytes(list)).ApplyAll();
}
