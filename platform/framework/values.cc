// The framework's values: Variant, object arrays, Dictionary and Date.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "framework/runtime_internal.h"
#include "keyed_hash.h"

namespace dorn {
namespace {

struct VariantImpl : Impl {
  int type = kDornVariantNil;
  int64_t i = 0;
  double d = 0;
  DornString s = nullptr;
  ~VariantImpl() override {
    if (s != nullptr) RuntimeUnlockString(s);
  }
};

// An object array keeps its elements in an element store that the array
// object publishes at byte 28 (data byte 4).
struct ArrayData {
  int32_t element_type;  // data 0 (byte 24)
  DornObject *store;     // data 4 (byte 28): published element store, or 0
  int32_t count;         // data 8 (byte 32)
  int32_t capacity;      // data 12
  DornObject *elements;  // data 16: the store itself
};
static_assert(offsetof(ArrayData, store) == 4, "element store at byte 28 of an array");

// A Dictionary keeps its entries in the order they were added, with a hash of
// each key; past a few entries an open-addressed table of entry indexes finds
// a key without walking them all.
struct DictionaryEntry {
  DornObject key;    // one reference
  DornObject value;  // one reference
  uint32_t hash;
  // A text key whose bytes are not already UTF-8 keeps its UTF-8 form here
  // (rare, so held apart: entries stay small).
  std::unique_ptr<std::string> converted;
  // A text key whose bytes do not convert to UTF-8: it equals only keys of
  // its own encoding and bytes.
  bool unconverted = false;
};

struct DictionaryImpl : Impl {
  std::vector<DictionaryEntry> entries;
  std::vector<int32_t> slots;  // entry index, or -1; empty while the entries are few
  ~DictionaryImpl() override {
    for (auto &e : entries) {
      RuntimeUnlockObject(e.key);
      RuntimeUnlockObject(e.value);
    }
  }
};

struct DateImpl : Impl {
  int32_t year = 1904, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

RuntimeClass *g_variant_class = nullptr;
RuntimeClass *g_array_class = nullptr;
RuntimeClass *g_dictionary_class = nullptr;
bool g_hide_element_store = false;

VariantImpl *VariantOf(DornObject v) { return ImplOf<VariantImpl>(v); }

ArrayData *ArrayOf(DornObject a) {
  if (a == nullptr || !IsA(a, g_array_class)) return nullptr;
  return reinterpret_cast<ArrayData *>(reinterpret_cast<char *>(a) + kDornInstanceDataOffset);
}

// A new Variant of `type` holding `i`, `d` or `s` (a new reference to `s` is
// taken); nullptr when there is no memory. Its state is built in its own data
// at once, without the general init chain: values are made by the dozen.
DornObject NewVariant(int type, int64_t i, double d = 0, DornString s = nullptr) {
  if (g_variant_class == nullptr) EnsureBuiltins();
  DornObject v = AllocateObject(g_variant_class);
  if (v == nullptr) return nullptr;
  auto *impl = new (RuntimeInstanceData(v)) VariantImpl;
  impl->type = type;
  impl->i = i;
  impl->d = d;
  RuntimeLockString(s);
  impl->s = s;
  v->impl = static_cast<Impl *>(impl);
  return v;
}

bool Reserve(ArrayData *a, int32_t n) {
  if (n <= a->capacity) return true;
  // More elements than the address space holds: no array.
  constexpr int32_t kMaxElements = INT32_MAX / sizeof(DornObject);
  if (n < 0 || n > kMaxElements) return false;
  int32_t cap = a->capacity ? a->capacity : 4;
  while (cap < n) cap = cap > kMaxElements / 2 ? kMaxElements : cap * 2;
  auto *grown = static_cast<DornObject *>(realloc(a->elements, sizeof(DornObject) * cap));
  if (grown == nullptr) return false;
  memset(grown + a->capacity, 0, sizeof(DornObject) * (cap - a->capacity));
  a->elements = grown;
  a->capacity = cap;
  a->store = g_hide_element_store ? nullptr : grown;
  return true;
}

// Encodings in which bytes below 0x80 are ASCII, so that such bytes read the
// same as UTF-8.
bool AsciiCompatible(uint32_t encoding) {
  return encoding == kDornEncodingMacRoman || encoding == kDornEncodingWindowsLatin1 ||
         encoding == kDornEncodingASCII || encoding == kDornEncodingNone;
}

// The UTF-8 bytes by which a text key compares: strings are the same text when
// their characters are, whatever their encodings; letter case counts, as in
// the dictionaries that plug-ins convert. Bytes that are UTF-8 already are read
// in place; only other text is converted (into `converted`). Bytes that do not
// convert are kept as they are, marked `unconverted`.
struct KeyText {
  const char *data = "";
  size_t size = 0;
  std::unique_ptr<std::string> converted;
  bool unconverted = false;
};

void ReadKeyText(DornString s, KeyText *text) {
  if (s == nullptr || s->buffer == nullptr || s->length <= 0) return;
  const char *bytes = s->buffer + 1;
  const auto size = static_cast<size_t>(s->length);
  bool in_place = s->encoding == kDornEncodingUTF8;
  if (!in_place && AsciiCompatible(s->encoding)) {
    in_place = std::all_of(bytes, bytes + size, [](char c) { return (c & 0x80) == 0; });
  }
  if (in_place) {
    text->data = bytes;
    text->size = size;
    return;
  }
  auto converted = std::make_unique<std::string>();
  if (!ConvertBytes(std::string(bytes, size), s->encoding, kDornEncodingUTF8,
                    converted.get())) {
    text->data = bytes;
    text->size = size;
    text->unconverted = true;
    return;
  }
  text->converted = std::move(converted);
  text->data = text->converted->data();
  text->size = text->converted->size();
}

// A hash of the bytes under the process's random key: keys from a file
// cannot be made to share one.
uint32_t HashBytes(const void *bytes, size_t size) {
  return static_cast<uint32_t>(platform_hash::KeyedHash(bytes, size));
}

// A key as a lookup sees it: the object, its hash and, for text, its bytes.
struct Key {
  DornObject object = nullptr;
  VariantImpl *variant = nullptr;
  uint32_t hash = 0;
  KeyText text;
};

// Equal keys hash alike: text by its UTF-8 bytes; numbers and booleans by
// their value as a double, as a double meets any number (1, 1.0 and True may
// be equal keys, and so may 2^53 + 1 and 2^53); other objects by identity.
void ReadKey(DornObject object, Key *key) {
  key->object = object;
  key->variant = VariantOf(object);
  VariantImpl *v = key->variant;
  if (v == nullptr) {
    const auto address = reinterpret_cast<uintptr_t>(object);
    key->hash = HashBytes(&address, sizeof address);
  } else if (v->type == kDornVariantString) {
    ReadKeyText(v->s, &key->text);
    key->hash = HashBytes(key->text.data, key->text.size);
  } else {
    const double value = RuntimeVariantDouble(object) + 0.0;  // -0.0 as 0.0
    key->hash = HashBytes(&value, sizeof value);
  }
}

// The text bytes of a string, in its own encoding; empty for nil.
std::string_view OwnBytes(DornString s) {
  if (s == nullptr || s->buffer == nullptr || s->length <= 0) return {};
  return {s->buffer + 1, static_cast<size_t>(s->length)};
}

// Two keys are the same when they are the same object or equal values. Text
// keys of one encoding are the same when their bytes are; of two encodings,
// when both convert to the same UTF-8.
bool SameKey(const DictionaryEntry &e, const Key &key) {
  if (e.key == key.object) return true;
  if (e.hash != key.hash || key.variant == nullptr) return false;
  VariantImpl *a = VariantOf(e.key);
  VariantImpl *b = key.variant;
  if (a == nullptr) return false;
  if (a->type == kDornVariantString || b->type == kDornVariantString) {
    if (a->type != b->type) return false;
    const uint32_t encoding_a = a->s != nullptr ? a->s->encoding : uint32_t{kDornEncodingUTF8};
    const uint32_t encoding_b = b->s != nullptr ? b->s->encoding : uint32_t{kDornEncodingUTF8};
    if (encoding_a == encoding_b) return OwnBytes(a->s) == OwnBytes(b->s);
    if (e.unconverted || key.text.unconverted) return false;
    const std::string_view utf8 = e.converted ? std::string_view(*e.converted) : OwnBytes(a->s);
    return utf8 == std::string_view(key.text.data, key.text.size);
  }
  if (a->type == kDornVariantDouble || b->type == kDornVariantDouble) {
    return RuntimeVariantDouble(e.key) == RuntimeVariantDouble(key.object);
  }
  return RuntimeVariantInt64(e.key) == RuntimeVariantInt64(key.object) &&
         (a->type == kDornVariantBoolean) == (b->type == kDornVariantBoolean);
}

constexpr size_t kLinearEntries = 8;  // up to this many, a walk is quicker than a table

// Rebuilds the table for the current entries, twice their number or more.
void RebuildSlots(DictionaryImpl *d) {
  size_t size = 16;
  while (size < d->entries.size() * 2) size *= 2;
  d->slots.assign(size, -1);
  for (size_t i = 0; i < d->entries.size(); ++i) {
    size_t at = d->entries[i].hash & (size - 1);
    while (d->slots[at] >= 0) at = (at + 1) & (size - 1);
    d->slots[at] = static_cast<int32_t>(i);
  }
}

// The entry under `key`, or nullptr.
DictionaryEntry *FindEntry(DictionaryImpl *d, const Key &key) {
  if (d->slots.empty()) {
    for (DictionaryEntry &e : d->entries) {
      if (SameKey(e, key)) return &e;
    }
    return nullptr;
  }
  const size_t mask = d->slots.size() - 1;
  for (size_t at = key.hash & mask; d->slots[at] >= 0; at = (at + 1) & mask) {
    DictionaryEntry &e = d->entries[static_cast<size_t>(d->slots[at])];
    if (SameKey(e, key)) return &e;
  }
  return nullptr;
}

void DictionarySet(DornObject dict, DornObject key, DornObject value) {
  auto *d = ImplOf<DictionaryImpl>(dict);
  if (d == nullptr) return;
  Key k;
  ReadKey(key, &k);
  RuntimeLockObject(key);
  RuntimeLockObject(value);
  if (DictionaryEntry *e = FindEntry(d, k)) {
    RuntimeUnlockObject(e->key);
    RuntimeUnlockObject(e->value);
    e->key = key;
    e->value = value;
    e->converted = std::move(k.text.converted);
    e->unconverted = k.text.unconverted;
    return;
  }
  if (d->entries.empty()) d->entries.reserve(kLinearEntries * 2);
  d->entries.push_back({key, value, k.hash, std::move(k.text.converted), k.text.unconverted});
  if (d->entries.size() > kLinearEntries && d->entries.size() * 2 > d->slots.size()) {
    RebuildSlots(d);
  } else if (!d->slots.empty()) {
    const size_t mask = d->slots.size() - 1;
    size_t at = k.hash & mask;
    while (d->slots[at] >= 0) at = (at + 1) & mask;
    d->slots[at] = static_cast<int32_t>(d->entries.size() - 1);
  }
}

// The Dictionary setter "Value(key As Variant, Assigns _value As Variant)".
void DictionaryValueSetter(DornObject dict, DornObject key, DornObject value) {
  DictionarySet(dict, key, value);
}

// The Date constructor method that takes all six fields.
void DateConstructor(DornObject date, int32_t year, int32_t month, int32_t day, int32_t hour,
                     int32_t minute, int32_t second) {
  auto *d = ImplOf<DateImpl>(date);
  if (d == nullptr) return;
  *d = DateImpl();
  d->year = year;
  d->month = month;
  d->day = day;
  d->hour = hour;
  d->minute = minute;
  d->second = second;
}

Property DateField(const char *name, int32_t DateImpl::*field) {
  Property p;
  p.name = name;
  p.type = "Integer";
  p.get_int = [field](DornObject o) { return ImplOf<DateImpl>(o)->*field; };
  p.set_int = [field](DornObject o, int32_t v) { ImplOf<DateImpl>(o)->*field = v; };
  return p;
}

}  // namespace

void SetHideElementStore(bool hide) { g_hide_element_store = hide; }

DornObject NewObjectArray(int32_t element_type, int32_t upper_bound) {
  if (upper_bound < -1 || upper_bound == INT32_MAX) return nullptr;
  DornObject array = NewObject(g_array_class);
  ArrayData *a = ArrayOf(array);
  a->element_type = element_type;
  if (!Reserve(a, upper_bound + 1)) {
    RuntimeUnlockObject(array);
    return nullptr;
  }
  a->count = upper_bound + 1;
  return array;
}

void ArrayInsert(DornObject array, int32_t index, DornObject obj) {
  ArrayData *a = ArrayOf(array);
  if (a == nullptr || index < 0 || index > a->count) return;
  if (!Reserve(a, a->count + 1)) return;
  memmove(a->elements + index + 1, a->elements + index, sizeof(DornObject) * (a->count - index));
  RuntimeLockObject(obj);
  a->elements[index] = obj;
  ++a->count;
}

DornObject ArrayGet(DornObject array, int32_t index) {
  ArrayData *a = ArrayOf(array);
  if (a == nullptr || index < 0 || index >= a->count) return nullptr;
  RuntimeLockObject(a->elements[index]);
  return a->elements[index];
}

void ArraySet(DornObject array, DornObject obj, int32_t index) {
  ArrayData *a = ArrayOf(array);
  if (a == nullptr || index < 0 || index >= a->count) return;
  RuntimeLockObject(obj);
  RuntimeUnlockObject(a->elements[index]);
  a->elements[index] = obj;
}

void *DictionarySetterAddress() { return reinterpret_cast<void *>(&DictionaryValueSetter); }

void RegisterValueClasses() {
  auto variant = std::make_unique<RuntimeClass>();
  variant->name = "Variant";
  // A Variant's state lives in its own data: one allocation per value.
  variant->own_data_size = sizeof(VariantImpl);
  variant->init = [](DornObject o) {
    o->impl = static_cast<Impl *>(new (RuntimeInstanceData(o)) VariantImpl);
  };
  g_variant_class = RegisterClass(std::move(variant));
  ImplClass<VariantImpl>() = g_variant_class;

  auto array = std::make_unique<RuntimeClass>();
  array->name = "ObjectArray";
  array->own_data_size = sizeof(ArrayData);
  array->finalize = [](DornObject o) {
    ArrayData *a = ArrayOf(o);
    for (int32_t i = 0; i < a->count; ++i) RuntimeUnlockObject(a->elements[i]);
    free(a->elements);
    a->elements = nullptr;
    a->store = nullptr;
    a->count = 0;
  };
  g_array_class = RegisterClass(std::move(array));

  auto dict = std::make_unique<RuntimeClass>();
  dict->name = "Dictionary";
  // Its entries' bookkeeping lives in its own data too.
  dict->own_data_size = sizeof(DictionaryImpl);
  dict->init = [](DornObject o) {
    o->impl = static_cast<Impl *>(new (RuntimeInstanceData(o)) DictionaryImpl);
  };
  dict->methods.push_back({"Value(key As Variant, Assigns _value As Variant)",
                           reinterpret_cast<void *>(&DictionaryValueSetter)});
  g_dictionary_class = RegisterClass(std::move(dict));
  ImplClass<DictionaryImpl>() = g_dictionary_class;

  auto date = std::make_unique<RuntimeClass>();
  date->name = "Date";
  date->init = [](DornObject o) { o->impl = static_cast<Impl *>(new DateImpl); };
  date->methods.push_back({"Year as Integer, Month as Integer = 1, Day as Integer = 1, "
                           "hour as Integer = 0, minute as Integer = 0, second as Integer = 0",
                           reinterpret_cast<void *>(&DateConstructor)});
  date->properties.push_back(DateField("Year", &DateImpl::year));
  date->properties.push_back(DateField("Month", &DateImpl::month));
  date->properties.push_back(DateField("Day", &DateImpl::day));
  date->properties.push_back(DateField("Hour", &DateImpl::hour));
  date->properties.push_back(DateField("Minute", &DateImpl::minute));
  date->properties.push_back(DateField("Second", &DateImpl::second));
  ImplClass<DateImpl>() = RegisterClass(std::move(date));
}

}  // namespace dorn

using namespace dorn;

extern "C" {

DornObject RuntimeStringToVariant(DornString str) {
  return NewVariant(kDornVariantString, 0, 0, str);
}

DornObject RuntimeInt32ToVariant(int32_t value) { return NewVariant(kDornVariantInt32, value); }

DornObject RuntimeInt64ToVariant(int64_t value) { return NewVariant(kDornVariantInt64, value); }

DornObject RuntimeDoubleToVariant(double value) {
  return NewVariant(kDornVariantDouble, 0, value);
}

DornObject RuntimeBooleanToVariant(int value) {
  return NewVariant(kDornVariantBoolean, value ? 1 : 0);
}

int RuntimeVariantType(DornObject v) {
  if (v == nullptr) return kDornVariantNil;
  VariantImpl *impl = VariantOf(v);
  return impl ? impl->type : kDornVariantObject;
}

int64_t RuntimeVariantInt64(DornObject v) {
  VariantImpl *impl = VariantOf(v);
  if (impl == nullptr) return 0;
  if (impl->type == kDornVariantDouble) {
    // Truncated toward zero, clamped to the 64-bit range; NaN is 0.
    if (std::isnan(impl->d)) return 0;
    if (impl->d >= 9223372036854775807.0) return INT64_MAX;
    if (impl->d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(impl->d);
  }
  if (impl->type == kDornVariantString) return strtoll(RuntimeStringText(impl->s), nullptr, 10);
  return impl->i;
}

double RuntimeVariantDouble(DornObject v) {
  VariantImpl *impl = VariantOf(v);
  if (impl == nullptr) return 0;
  if (impl->type == kDornVariantDouble) return impl->d;
  if (impl->type == kDornVariantString) return strtod(RuntimeStringText(impl->s), nullptr);
  return static_cast<double>(impl->i);
}

int RuntimeVariantBoolean(DornObject v) {
  VariantImpl *impl = VariantOf(v);
  return impl != nullptr && impl->type == kDornVariantBoolean && impl->i != 0;
}

DornString RuntimeVariantString(DornObject v) {
  VariantImpl *impl = VariantOf(v);
  return impl != nullptr && impl->type == kDornVariantString ? impl->s : nullptr;
}

int32_t RuntimeArrayUBound(DornObject array) {
  ArrayData *a = ArrayOf(array);
  return a ? a->count - 1 : -1;
}

DornObject RuntimeArrayElement(DornObject array, int32_t index) { return ArrayGet(array, index); }

int32_t RuntimeDictionaryCount(DornObject dict) {
  auto *d = ImplOf<DictionaryImpl>(dict);
  return d ? static_cast<int32_t>(d->entries.size()) : 0;
}

DornObject RuntimeDictionaryValue(DornObject dict, DornObject key, int *found) {
  if (found) *found = 0;
  auto *d = ImplOf<DictionaryImpl>(dict);
  if (d == nullptr) return nullptr;
  Key k;
  ReadKey(key, &k);
  DictionaryEntry *e = FindEntry(d, k);
  if (e == nullptr) return nullptr;
  if (found) *found = 1;
  return e->value;
}

DornObject RuntimeDictionaryKeyAt(DornObject dict, int32_t i) {
  auto *d = ImplOf<DictionaryImpl>(dict);
  if (d == nullptr || i < 0 || i >= static_cast<int32_t>(d->entries.size())) return nullptr;
  return d->entries[i].key;
}

DornObject RuntimeDictionaryValueAt(DornObject dict, int32_t i) {
  auto *d = ImplOf<DictionaryImpl>(dict);
  if (d == nullptr || i < 0 || i >= static_cast<int32_t>(d->entries.size())) return nullptr;
  return d->entries[i].value;
}

}  // extern "C"

namespace dorn_test {

uint32_t HostDictionaryKeyHash(DornObject key) {
  dorn::Key k;
  dorn::ReadKey(key, &k);
  return k.hash;
}

}  // namespace dorn_test
