// The value operations the program calls: Variant conversions, string joining
// and comparison, string references, and reading a Dictionary.
#include <cstdio>

#include "framework/runtime_internal.h"

namespace dorn {

// Returns the string's bytes converted from its recorded encoding to UTF-8, and the raw bytes
// unchanged when that conversion fails; nil gives an empty string.
std::string Utf8Text(DornString s) {
  std::string out;
  if (s == nullptr) return out;
  if (!ConvertBytes(StringBytes(s), s->encoding, kDornEncodingUTF8, &out)) out = StringBytes(s);
  return out;
}

// Returns a new reference that the caller must unlock.
DornString NewUtf8String(const std::string &text) {
  return RuntimeNewString(text.data(), static_cast<int32_t>(text.size()), kDornEncodingUTF8);
}

namespace {

// Reads the six Int32 properties by name into `f`, which starts at zero, so properties the object
// lacks print as zeros: an object with none of them gives "0000-00-00 00:00:00".
std::string DateText(DornObject date) {
  int32_t f[6] = {0, 0, 0, 0, 0, 0};
  const char *names[6] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  for (int i = 0; i < 6; ++i) RuntimeGetPropertyInt32(date, names[i], &f[i]);
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
  return text;
}

// The text of any value, for messages and VariantToString.
std::string ValueText(DornObject value) {
  // Int32 and Int64 Variants both print through RuntimeVariantInt64. Doubles use %.15g, so 0.25
  // gives "0.25". Objects give text only when they are a Date; any other object, and any other
  // type, gives an empty string.
  char text[64];
  switch (RuntimeVariantType(value)) {
    case kDornVariantString:
      return Utf8Text(RuntimeVariantString(value));
    case kDornVariantInt32:
    case kDornVariantInt64:
      snprintf(text, sizeof text, "%lld", static_cast<long long>(RuntimeVariantInt64(value)));
      return text;
    case kDornVariantDouble:
      snprintf(text, sizeof text, "%.15g", RuntimeVariantDouble(value));
      return text;
    case kDornVariantBoolean:
      return RuntimeVariantBoolean(value) ? "True" : "False";
    case kDornVariantObject:
      return RuntimeObjectIsaName(value, "Date") ? DateText(value) : std::string();
    default:
      return std::string();
  }
}

// Checks that `dict` is a Dictionary: NilObjectException for nil,
// IllegalCastException for another class.
void NeedDictionary(DornObject dict) {
  // The nil check comes before the cast check, so nil raises NilObjectException and not
  // IllegalCastException.
  if (dict == nullptr) RaiseNilObjectException();
  RuntimeCheckCast(dict, FindClass("Dictionary"));
}

}  // namespace
}  // namespace dorn

using namespace dorn;

extern "C" {

// `new_str` is the value being stored and `old_str` is the slot's previous value; the tests call
// this with nil on either side.
void RuntimeLockUnlockStrings(DornString new_str, DornString old_str) {
  RuntimeLockString(new_str);  // first, in case both are the same string
  RuntimeUnlockString(old_str);
}

// A nil string becomes a Variant of a fresh empty UTF-8 string. The temporary reference is dropped
// once the Variant is made.
DornObject StringToVariant(DornString str) {
  if (str != nullptr) return RuntimeStringToVariant(str);
  DornString empty = NewUtf8String("");
  DornObject v = RuntimeStringToVariant(empty);
  RuntimeUnlockString(empty);
  return v;
}

// Always returns an owned reference. A string Variant's own string is locked and returned as the
// same pointer. Every other type, and a string Variant holding nil, is rendered by ValueText into
// a new UTF-8 string.
DornString VariantToString(DornObject value) {
  if (RuntimeVariantType(value) == kDornVariantString) {
    DornString s = RuntimeVariantString(value);
    if (s != nullptr) {
      RuntimeLockString(s);
      return s;
    }
  }
  return NewUtf8String(ValueText(value));
}

int64_t VariantToInt64(DornObject value) { return RuntimeVariantInt64(value); }

double RuntimeCvtSInt64ToReal64(int64_t value) { return static_cast<double>(value); }

// nil and zero length both count as empty. Both empty gives a new empty UTF-8 string. When b is
// empty or the encodings match, the bytes are joined in a's encoding. When only a is empty, b's
// bytes keep b's encoding. Mixed encodings are both converted to UTF-8: "VRAM: " in UTF-8 plus
// four Latin 1 bytes gives a UTF-8 result.
DornString RuntimeAddString(DornString a, DornString b) {
  const bool a_empty = a == nullptr || a->length <= 0;
  const bool b_empty = b == nullptr || b->length <= 0;
  if (a_empty && b_empty) return NewUtf8String("");
  if (b_empty || (!a_empty && a->encoding == b->encoding)) {
    const std::string bytes = StringBytes(a) + StringBytes(b);
    return RuntimeNewString(bytes.data(), static_cast<int32_t>(bytes.size()), a->encoding);
  }
  if (a_empty) {
    const std::string bytes = StringBytes(b);
    return RuntimeNewString(bytes.data(), static_cast<int32_t>(bytes.size()), b->encoding);
  }
  return NewUtf8String(Utf8Text(a) + Utf8Text(b));
}

// Compares the UTF-8 texts byte by byte after tolower, and nil counts as empty. When one text is a
// prefix of the other, the shorter sorts first: "ab" against "abc" gives -1.
int32_t RuntimeStringCompare(DornString a, DornString b) {
  const std::string x = Utf8Text(a);
  const std::string y = Utf8Text(b);
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    const int cx = tolower(static_cast<unsigned char>(x[i]));
    const int cy = tolower(static_cast<unsigned char>(y[i]));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

// A missing key raises KeyNotFoundException naming the key's text. A found value is locked, so the
// caller owns the returned reference.
DornObject Dictionary_Value(DornObject dict, DornObject key) {
  NeedDictionary(dict);
  int found = 0;
  DornObject value = RuntimeDictionaryValue(dict, key, &found);
  if (!found) {
    Raise("KeyNotFoundException", "The key \"" + ValueText(key) + "\" is not in the dictionary.");
  }
  RuntimeLockObject(value);
  return value;
}

// The default is locked too, so the caller owns a reference whether the key was found or not.
DornObject Dictionary_Lookup(DornObject dict, DornObject key, DornObject default_value) {
  NeedDictionary(dict);
  int found = 0;
  DornObject value = RuntimeDictionaryValue(dict, key, &found);
  if (!found) value = default_value;
  RuntimeLockObject(value);
  return value;
}

}  // extern "C"
