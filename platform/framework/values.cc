// The framework's values: Variant, object arrays, Dictionary and Date.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/runtime_internal.h"

namespace dorn {
namespace {

struct VariantImpl : Impl {
  int type = kDornVariantNil;
  int64_t i = 0;
  double d = 0;
  DornString s = nullptr;
  ~VariantImpl() override { RuntimeUnlockString(s); }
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

struct DictionaryImpl : Impl {
  std::vector<std::pair<DornObject, DornObject>> entries;
  ~DictionaryImpl() override {
    for (auto &e : entries) {
      RuntimeUnlockObject(e.first);
      RuntimeUnlockObject(e.second);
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

DornObject NewVariant(int type) {
  DornObject v = NewObject(g_variant_class);
  VariantOf(v)->type = type;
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

// Strings are the same text when their characters are, whatever their
// encodings; letter case counts, as in the dictionaries that plug-ins convert.
bool SameText(DornString a, DornString b) {
  if (a != nullptr && b != nullptr && a->encoding == b->encoding) {
    return StringBytes(a) == StringBytes(b);
  }
  return Utf8Text(a) == Utf8Text(b);
}

// Two keys are the same when they are the same object or equal values.
bool KeysEqual(DornObject a, DornObject b) {
  if (a == b) return true;
  VariantImpl *va = VariantOf(a);
  VariantImpl *vb = VariantOf(b);
  if (va == nullptr || vb == nullptr) return false;
  if (va->type == kDornVariantString || vb->type == kDornVariantString) {
    return va->type == vb->type && SameText(va->s, vb->s);
  }
  if (va->type == kDornVariantDouble || vb->type == kDornVariantDouble) {
    return RuntimeVariantDouble(a) == RuntimeVariantDouble(b);
  }
  return RuntimeVariantInt64(a) == RuntimeVariantInt64(b) &&
         (va->type == kDornVariantBoolean) == (vb->type == kDornVariantBoolean);
}

void DictionarySet(DornObject dict, DornObject key, DornObject value) {
  auto *d = ImplOf<DictionaryImpl>(dict);
  if (d == nullptr) return;
  RuntimeLockObject(key);
  RuntimeLockObject(value);
  for (auto &e : d->entries) {
    if (KeysEqual(e.first, key)) {
      RuntimeUnlockObject(e.first);
      RuntimeUnlockObject(e.second);
      e = {key, value};
      return;
    }
  }
  d->entries.emplace_back(key, value);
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
  variant->init = [](DornObject o) { o->impl = static_cast<Impl *>(new VariantImpl); };
  g_variant_class = RegisterClass(std::move(variant));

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
  dict->init = [](DornObject o) { o->impl = static_cast<Impl *>(new DictionaryImpl); };
  dict->methods.push_back({"Value(key As Variant, Assigns _value As Variant)",
                           reinterpret_cast<void *>(&DictionaryValueSetter)});
  g_dictionary_class = RegisterClass(std::move(dict));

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
  RegisterClass(std::move(date));
}

}  // namespace dorn

using namespace dorn;

extern "C" {

DornObject RuntimeStringToVariant(DornString str) {
  EnsureBuiltins();
  DornObject v = NewVariant(kDornVariantString);
  RuntimeLockString(str);
  VariantOf(v)->s = str;
  return v;
}

DornObject RuntimeInt32ToVariant(int32_t value) {
  EnsureBuiltins();
  DornObject v = NewVariant(kDornVariantInt32);
  VariantOf(v)->i = value;
  return v;
}

DornObject RuntimeInt64ToVariant(int64_t value) {
  EnsureBuiltins();
  DornObject v = NewVariant(kDornVariantInt64);
  VariantOf(v)->i = value;
  return v;
}

DornObject RuntimeDoubleToVariant(double value) {
  EnsureBuiltins();
  DornObject v = NewVariant(kDornVariantDouble);
  VariantOf(v)->d = value;
  return v;
}

DornObject RuntimeBooleanToVariant(int value) {
  EnsureBuiltins();
  DornObject v = NewVariant(kDornVariantBoolean);
  VariantOf(v)->i = value ? 1 : 0;
  return v;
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
  for (auto &e : d->entries) {
    if (KeysEqual(e.first, key)) {
      if (found) *found = 1;
      return e.second;
    }
  }
  return nullptr;
}

DornObject RuntimeDictionaryKeyAt(DornObject dict, int32_t i) {
  auto *d = ImplOf<DictionaryImpl>(dict);
  if (d == nullptr || i < 0 || i >= static_cast<int32_t>(d->entries.size())) return nullptr;
  return d->entries[i].first;
}

DornObject RuntimeDictionaryValueAt(DornObject dict, int32_t i) {
  auto *d = ImplOf<DictionaryImpl>(dict);
  if (d == nullptr || i < 0 || i >= static_cast<int32_t>(d->entries.size())) return nullptr;
  return d->entries[i].second;
}

}  // extern "C"
