// CFArray, CFDictionary, CFSet and CFBag: values held through caller-chosen
// callbacks. Dictionaries keep insertion order and hash once they grow.
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cf_internal.h"

using namespace cf_internal;

namespace {

const void *TypeRetain(CFAllocatorRef, const void *value) {
  return CFRetain(value);
}
void TypeRelease(CFAllocatorRef, const void *value) { CFRelease(value); }
// Hands the store a copy of a string key, so the dictionary holds its own string object rather
// than the caller's; any other key is only retained.
const void *CopyStringKey(CFAllocatorRef, const void *value) {
  return IsType(value, kStringTypeID)
             ? CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value))
             : CFRetain(value);
}

// A null retain callback stores the pointer as given, so the caller stays responsible for keeping
// the value alive.
template <typename Callbacks>
const void *RetainWith(const Callbacks &callbacks, const void *value) {
  return callbacks.retain != nullptr ? callbacks.retain(nullptr, value) : value;
}

template <typename Callbacks>
void ReleaseWith(const Callbacks &callbacks, const void *value) {
  if (callbacks.release != nullptr) callbacks.release(nullptr, value);
}

// Identical pointers count as equal without calling the callback; with no equal callback, only
// identical pointers match.
template <typename Callbacks>
bool EqualWith(const Callbacks &callbacks, const void *a, const void *b) {
  return a == b || (callbacks.equal != nullptr && callbacks.equal(a, b));
}

// A null callbacks pointer gives zero-initialised callbacks: no retain or release, equality by
// pointer identity and, in the keyed store, the key's address as its hash.
template <typename Callbacks>
Callbacks CallbacksOrNone(const Callbacks *callbacks) {
  return callbacks != nullptr ? *callbacks : Callbacks{};
}

// Values in a vector, each held through the callbacks: the store of arrays and
// bags.
template <typename Callbacks>
struct ValueList {
  explicit ValueList(const Callbacks &cb) : callbacks(cb) {}
  ~ValueList() { Clear(); }
  ValueList(const ValueList &) = delete;
  ValueList &operator=(const ValueList &) = delete;

  // index may be at most the current size, so passing the size appends; the value is retained
  // before it goes into the vector.
  void Insert(size_t index, const void *value) {
    values.insert(values.begin() + index, RetainWith(callbacks, value));
  }
  // The value is released before its slot is erased, so index must name an existing element.
  void Erase(size_t index) {
    ReleaseWith(callbacks, values[index]);
    values.erase(values.begin() + index);
  }
  void Clear() {
    for (const void *value : values) ReleaseWith(callbacks, value);
    values.clear();
  }
  // Elements are compared pairwise in order with this list's equal callback, so the same values in
  // another order are unequal.
  bool Equals(const ValueList &other) const {
    if (values.size() != other.values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      if (!EqualWith(callbacks, values[i], other.values[i])) return false;
    }
    return true;
  }

  Callbacks callbacks;
  std::vector<const void *> values;
};

// Key-value pairs in insertion order, found by the key callbacks' equality.
// Small stores are searched in order; larger ones keep an index by hash code,
// and removals there leave a gap that is squeezed out once gaps outnumber
// pairs.
class KeyedStore {
 public:
  using Index = std::unordered_multimap<CFHashCode, CFIndex>;
  KeyedStore(const CFDictionaryKeyCallBacks &keys,
             const CFDictionaryValueCallBacks &values)
      : keys_(keys), values_(values) {}
  ~KeyedStore() { Clear(); }
  KeyedStore(const KeyedStore &) = delete;
  KeyedStore &operator=(const KeyedStore &) = delete;

  const CFDictionaryKeyCallBacks &key_callbacks() const { return keys_; }
  const CFDictionaryValueCallBacks &value_callbacks() const { return values_; }
  size_t size() const { return size_; }

  // Calls visit(key, value) for each pair in insertion order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].live) visit(entries_[i].key, entries_[i].value);
    }
  }

  // Returns the position of key, or -1.
  CFIndex Find(const void *key) const {
    // The key is hashed with the key callbacks either way; the ordered scan uses the hash only to
    // skip entries whose stored hash differs.
    const CFHashCode hash = Hash(key);
    return index_ == nullptr ? FindInOrder(key, hash) : FindIndexed(key, hash);
  }

  // Makes room for `count` pairs in all, the index's too when there will be
  // one, so that a store made whole takes what IndexedCost says.
  void Reserve(size_t count) {
    entries_.reserve(count);
    // The index is made up front only for a store that is still empty and will pass the threshold,
    // so each Put of CFDictionaryCreate adds to an index already sized for all pairs instead of
    // building one at the ninth pair.
    if (count > kIndexThreshold && index_ == nullptr && entries_.empty()) {
      index_ = std::make_unique<Index>();
      index_->reserve(count);
    }
  }

  // The heap that a store of `count` pairs made whole takes.
  static uint64_t Cost(uint64_t count) {
    // Entries take one block of count entries; stores of up to kIndexThreshold pairs have no
    // index, so eight pairs cost only that block.
    if (count == 0) return 0;
    uint64_t cost = _CFRuntimeHeapBlockCost(count * sizeof(Entry));
    if (count <= kIndexThreshold) return cost;
    // The index: its object, a bucket pointer per bucket (the count that the
    // container's own policy picks), and a node per pair.
    struct Node {
      void *next;
      Index::value_type value;
    };
    // The bucket count is the one the container's prime rehash policy picks for count elements,
    // which is what Reserve(count) asks of the index.
    const uint64_t buckets =
        std::__detail::_Prime_rehash_policy()._M_next_bkt(static_cast<size_t>(count));
    return cost + _CFRuntimeHeapBlockCost(sizeof(Index)) +
           _CFRuntimeHeapBlockCost(buckets * sizeof(void *)) +
           count * _CFRuntimeHeapBlockCost(sizeof(Node));
  }

  const void *ValueAt(CFIndex position) const {
    return entries_[position].value;
  }

  // Adds the pair, or when replace is set gives an existing key the new value.
  void Put(const void *key, const void *value, bool replace) {
    // The key is hashed once, to look and to add.
    const CFHashCode hash = Hash(key);
    // Only the live entries are searched: the index never holds a gap's position, and an ordered
    // store has no gaps because removals there erase.
    CFIndex found = index_ != nullptr ? FindIndexed(key, hash) : FindInOrder(key, hash);
    if (found >= 0) {
      if (!replace) return;
      // The new value is retained before the old is released, so storing the value already held
      // never drops it to zero in between; the existing key is kept, not the one passed.
      const void *old = entries_[found].value;
      entries_[found].value = RetainWith(values_, value);
      ReleaseWith(values_, old);
      return;
    }
    // The stored hash lets FindInOrder skip unequal keys cheaply and lets BuildIndex and Compact
    // rebuild the index without calling the hash callback again.
    entries_.push_back(
        {RetainWith(keys_, key), RetainWith(values_, value), hash, true});
    ++size_;
    // Once an index exists every new pair goes into it; otherwise the ninth pair, pushing entries
    // past kIndexThreshold, builds the index from all entries.
    if (index_ != nullptr) {
      index_->emplace(hash, static_cast<CFIndex>(entries_.size() - 1));
    } else if (entries_.size() > kIndexThreshold) {
      BuildIndex();
    }
  }

  // Takes every pair of `source`, an empty store with the same callbacks
  // taking a store whose keys are distinct already: nothing is searched or
  // hashed again.
  void CopyFrom(const KeyedStore &source) {
    // Gaps in the source are skipped, so the copy's positions are packed: a source entry at
    // position 5 after one gap lands at position 4.
    entries_.reserve(source.size_);
    for (const Entry &entry : source.entries_) {
      if (!entry.live) continue;
      entries_.push_back(
          {RetainWith(keys_, entry.key), RetainWith(values_, entry.value), entry.hash, true});
    }
    size_ = entries_.size();
    // The source index is reused only when the source has no gaps, because only then do its stored
    // positions match the packed copy; e.g. a source of 10 entries with one gap gives 9 entries
    // here and a freshly built index.
    if (source.index_ != nullptr && source.entries_.size() == source.size_) {
      index_ = std::make_unique<Index>(*source.index_);
    } else if (entries_.size() > kIndexThreshold) {
      BuildIndex();
    }
  }

  void Remove(const void *key) {
    CFIndex found = Find(key);
    if (found < 0) return;
    // The entry is copied out before its slot is cleared or erased, so its key and value can still
    // be released at the end.
    Entry entry = entries_[found];
    --size_;
    // Without an index the vector is erased in place, shifting later positions down by one;
    // nothing else records positions, so nothing goes stale.
    if (index_ == nullptr) {
      entries_.erase(entries_.begin() + found);
    } else {
      // Several keys can share a hash, so the node to drop is the one whose stored position is the
      // removed entry's.
      auto range = index_->equal_range(entry.hash);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == found) {
          index_->erase(it);
          break;
        }
      }
      // The slot becomes a gap so every other entry keeps the position the index records for it.
      entries_[found] = {nullptr, nullptr, 0, false};
      // Gaps are squeezed out once they outnumber live pairs: with 12 entries, removing the
      // seventh leaves 5 live and 7 gaps, so Compact packs the 5 and rebuilds the index.
      if (entries_.size() - size_ > size_) Compact();
    }
    // Releases come last, after the store no longer holds the pair, so a release callback never
    // sees a half-removed entry.
    ReleaseWith(keys_, entry.key);
    ReleaseWith(values_, entry.value);
  }

  void Clear() {
    // Entries are swapped out and the store emptied before any release callback runs, so such a
    // callback finds an empty, consistent store.
    std::vector<Entry> entries;
    entries.swap(entries_);
    index_.reset();
    size_ = 0;
    for (const Entry &entry : entries) {
      if (!entry.live) continue;
      ReleaseWith(keys_, entry.key);
      ReleaseWith(values_, entry.value);
    }
  }

  bool Equals(const KeyedStore &other) const {
    // Stores of different sizes differ outright; otherwise each key of this store must be found in
    // other by other's key callbacks and its value compared by this store's value callbacks.
    if (size_ != other.size_) return false;
    bool equal = true;
    ForEach([&](const void *key, const void *value) {
      CFIndex found = other.Find(key);
      equal = equal && found >= 0 &&
              EqualWith(values_, value, other.ValueAt(found));
    });
    return equal;
  }

 private:
  // One slot per inserted pair, in insertion order; removals from an indexed store leave the slot
  // in place as a gap.
  struct Entry {
    const void *key;
    const void *value;
    CFHashCode hash;  // of the key
    bool live;        // false for the gap a removal leaves
  };

  // Stores with at most this many entries are searched in order, without an index.
  static constexpr size_t kIndexThreshold = 8;

  // Equal keys hash alike: where the callbacks hash, only a key of the same
  // hash is compared.
  CFIndex FindInOrder(const void *key, CFHashCode hash) const {
    // With no hash callback the stored hash is the key's address, which equal keys need not share,
    // so every entry is then compared with the equal callback.
    for (size_t i = 0; i < entries_.size(); ++i) {
      if ((keys_.hash == nullptr || entries_[i].hash == hash) &&
          EqualWith(keys_, entries_[i].key, key)) {
        return static_cast<CFIndex>(i);
      }
    }
    return -1;
  }

  CFIndex FindIndexed(const void *key, CFHashCode hash) const {
    auto range = index_->equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
      if (EqualWith(keys_, entries_[it->second].key, key)) return it->second;
    }
    return -1;
  }

  // With no hash callback the key's address serves as the hash, which matches pointer identity,
  // the equality used when there is no equal callback.
  CFHashCode Hash(const void *key) const {
    return keys_.hash != nullptr
               ? keys_.hash(key)
               : static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(key));
  }

  void Compact() {
    // Removing the gaps shifts positions, so the index has to be rebuilt from scratch right after.
    std::erase_if(entries_, [](const Entry &entry) { return !entry.live; });
    BuildIndex();
  }

  void BuildIndex() {
    index_ = std::make_unique<Index>();
    // Room for twice the current entries, so the index can take that many more pairs before it has
    // to rehash.
    index_->reserve(entries_.size() * 2);
    for (size_t i = 0; i < entries_.size(); ++i) {
      index_->emplace(entries_[i].hash, static_cast<CFIndex>(i));
    }
  }

  CFDictionaryKeyCallBacks keys_;
  CFDictionaryValueCallBacks values_;
  std::vector<Entry> entries_;
  size_t size_ = 0;  // live pairs
  std::unique_ptr<Index> index_;
};

// The length is checked against count minus location, which cannot overflow as location plus
// length could: for count 5, location 3 and length 2 pass, location 6 fails.
bool ValidRange(CFRange range, size_t count) {
  return range.location >= 0 && range.length >= 0 &&
         static_cast<size_t>(range.location) <= count &&
         static_cast<size_t>(range.length) <=
             count - static_cast<size_t>(range.location);
}

}  // namespace

struct __CFArray {
  explicit __CFArray(const CFArrayCallBacks &callbacks, bool is_mutable)
      : is_mutable(is_mutable), list(callbacks) {}
  CFRuntimeBase base;
  bool is_mutable;
  ValueList<CFArrayCallBacks> list;
};

struct __CFDictionary {
  __CFDictionary(const CFDictionaryKeyCallBacks &keys,
                 const CFDictionaryValueCallBacks &values, bool is_mutable)
      : is_mutable(is_mutable), store(keys, values) {}
  CFRuntimeBase base;
  bool is_mutable;
  KeyedStore store;
};

struct __CFSet {
  explicit __CFSet(const CFSetCallBacks &callbacks)
      : store(callbacks, CFDictionaryValueCallBacks{}) {}
  CFRuntimeBase base;
  KeyedStore store;  // each value is its own key
};

struct __CFBag {
  explicit __CFBag(const CFBagCallBacks &callbacks) : list(callbacks) {}
  CFRuntimeBase base;
  ValueList<CFBagCallBacks> list;
};

namespace {

Boolean ArrayEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFArray *>(a)->list.Equals(
      static_cast<const __CFArray *>(b)->list);
}
CFHashCode ArrayHash(CFTypeRef cf) {
  // Arrays hash to their count, which equal arrays share because Equals first requires equal
  // sizes.
  return static_cast<const __CFArray *>(cf)->list.values.size();
}

Boolean DictionaryEqual(CFTypeRef a, CFTypeRef b) {
  // Uses the first dictionary's value callbacks to compare values, through KeyedStore::Equals.
  return static_cast<const __CFDictionary *>(a)->store.Equals(
      static_cast<const __CFDictionary *>(b)->store);
}
CFHashCode DictionaryHash(CFTypeRef cf) {
  return static_cast<const __CFDictionary *>(cf)->store.size();
}

Boolean SetEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFSet *>(a)->store.Equals(
      static_cast<const __CFSet *>(b)->store);
}
CFHashCode SetHash(CFTypeRef cf) {
  return static_cast<const __CFSet *>(cf)->store.size();
}

const __CFArray *AsArray(CFArrayRef array) {
  return As<__CFArray>(array, kArrayTypeID);
}
// Type-checks as mutable and then rejects arrays made immutable by CFArrayCreate or
// CFArrayCreateCopy, so mutators on them do nothing.
__CFArray *AsMutableArray(CFMutableArrayRef array) {
  __CFArray *a = AsMutable<__CFArray>(array, kArrayTypeID);
  return a != nullptr && a->is_mutable ? a : nullptr;
}
const __CFDictionary *AsDictionary(CFDictionaryRef dict) {
  return As<__CFDictionary>(dict, kDictionaryTypeID);
}
__CFDictionary *AsMutableDictionary(CFMutableDictionaryRef dict) {
  __CFDictionary *d = AsMutable<__CFDictionary>(dict, kDictionaryTypeID);
  return d != nullptr && d->is_mutable ? d : nullptr;
}

// values is read only for count entries, so it may be null when count is 0; the vector is reserved
// to count first, which is the block ArrayHeapCost counts.
__CFArray *NewArray(const CFArrayCallBacks &callbacks, bool is_mutable,
                    const void *const *values, size_t count) {
  __CFArray *array = NewObject<__CFArray>(kArrayTypeID, callbacks, is_mutable);
  if (array == nullptr) return nullptr;
  array->list.values.reserve(count);
  for (size_t i = 0; i < count; ++i) array->list.Insert(i, values[i]);
  return array;
}

__CFDictionary *CopyDictionary(const __CFDictionary *source, bool is_mutable) {
  // A null source gives an empty dictionary with the CFType callbacks; a copy takes the source's
  // callbacks, so its keys and values are retained the same way.
  __CFDictionary *copy = NewObject<__CFDictionary>(
      kDictionaryTypeID,
      source != nullptr ? source->store.key_callbacks()
                        : kCFTypeDictionaryKeyCallBacks,
      source != nullptr ? source->store.value_callbacks()
                        : kCFTypeDictionaryValueCallBacks,
      is_mutable);
  if (copy == nullptr || source == nullptr) return copy;
  copy->store.CopyFrom(source->store);
  return copy;
}

}  // namespace

namespace cf_internal {
const CFRuntimeClass kArrayClass = {
    0, "CFArray", nullptr, nullptr, Destroy<__CFArray>, ArrayEqual, ArrayHash};
const CFRuntimeClass kDictionaryClass = {0,
                                         "CFDictionary",
                                         nullptr,
                                         nullptr,
                                         Destroy<__CFDictionary>,
                                         DictionaryEqual,
                                         DictionaryHash};
const CFRuntimeClass kSetClass = {
    0, "CFSet", nullptr, nullptr, Destroy<__CFSet>, SetEqual, SetHash};
const CFRuntimeClass kBagClass = {
    0, "CFBag", nullptr, nullptr, Destroy<__CFBag>, nullptr, nullptr};

// An array made whole reserves exactly its values.
uint64_t ArrayHeapCost(uint64_t count) {
  // The object's own block plus one block of count pointers, the size NewArray reserves; an empty
  // array reserves nothing.
  return _CFRuntimeHeapBlockCost(sizeof(__CFArray)) +
         (count > 0 ? _CFRuntimeHeapBlockCost(count * sizeof(const void *)) : 0);
}

uint64_t DictionaryHeapCost(uint64_t pairs) {
  return _CFRuntimeHeapBlockCost(sizeof(__CFDictionary)) + KeyedStore::Cost(pairs);
}
}  // namespace cf_internal

namespace {
// Dictionary copies still to fail, set by CFTestFailDictionaryCopies.
std::atomic<CFIndex> g_dictionary_copy_failures{0};
}  // namespace

extern "C" {

void CFTestFailDictionaryCopies(CFIndex count) {
  // Negative counts are stored as zero, which turns the injected failures off.
  g_dictionary_copy_failures.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, TypeRetain, TypeRelease,
                                                CFCopyDescription, CFEqual};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, TypeRetain, TypeRelease, CFCopyDescription, CFEqual, CFHash};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, CopyStringKey, TypeRelease, CFCopyDescription, CFEqual, CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
    0, TypeRetain, TypeRelease, CFCopyDescription, CFEqual};
const CFSetCallBacks kCFTypeSetCallBacks = {
    0, TypeRetain, TypeRelease, CFCopyDescription, CFEqual, CFHash};
const CFBagCallBacks kCFTypeBagCallBacks = {
    0, TypeRetain, TypeRelease, CFCopyDescription, CFEqual, CFHash};

// --- CFArray ---

CFTypeID CFArrayGetTypeID(void) { return kArrayTypeID; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex numValues,
                         const CFArrayCallBacks *callBacks) {
  // A negative count, or a null values pointer with a positive count, gives null rather than an
  // array.
  if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
  return NewArray(CallbacksOrNone(callBacks), false, values, numValues);
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
  const __CFArray *source = AsArray(theArray);
  if (source == nullptr) return nullptr;
  // The copy keeps the source's callbacks and retains each value again through them.
  return NewArray(source->list.callbacks, false, source->list.values.data(),
                  source->list.values.size());
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex,
                                       const CFArrayCallBacks *callBacks) {
  return NewArray(CallbacksOrNone(callBacks), true, nullptr, 0);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex,
                                           CFArrayRef theArray) {
  const __CFArray *source = AsArray(theArray);
  if (source == nullptr) {
    // An invalid source gives an empty mutable array with the CFType callbacks rather than null.
    return NewArray(kCFTypeArrayCallBacks, true, nullptr, 0);
  }
  return NewArray(source->list.callbacks, true, source->list.values.data(),
                  source->list.values.size());
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  const __CFArray *array = AsArray(theArray);
  return array != nullptr ? static_cast<CFIndex>(array->list.values.size()) : 0;
}

const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  const __CFArray *array = AsArray(theArray);
  if (array == nullptr || idx < 0 ||
      static_cast<size_t>(idx) >= array->list.values.size()) {
    return nullptr;
  }
  return array->list.values[idx];
}

void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void **values) {
  const __CFArray *array = AsArray(theArray);
  if (array == nullptr || values == nullptr ||
      !ValidRange(range, array->list.values.size())) {
    return;
  }
  // Copies range.length values into values, which must have room for that many.
  for (CFIndex i = 0; i < range.length; ++i) {
    values[i] = array->list.values[range.location + i];
  }
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range,
                          CFArrayApplierFunction applier, void *context) {
  const __CFArray *array = AsArray(theArray);
  if (array == nullptr || applier == nullptr ||
      !ValidRange(range, array->list.values.size())) {
    return;
  }
  for (CFIndex i = range.location; i < range.location + range.length; ++i) {
    if (static_cast<size_t>(i) >= array->list.values.size()) break;
    applier(array->list.values[i], context);
  }
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value) {
  if (__CFArray *array = AsMutableArray(theArray)) {
    // Appends by inserting at the current size.
    array->list.Insert(array->list.values.size(), value);
  }
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx,
                               const void *value) {
  __CFArray *array = AsMutableArray(theArray);
  // idx may equal the count, which appends.
  if (array != nullptr && idx >= 0 &&
      static_cast<size_t>(idx) <= array->list.values.size()) {
    array->list.Insert(idx, value);
  }
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
  __CFArray *array = AsMutableArray(theArray);
  if (array != nullptr && idx >= 0 &&
      static_cast<size_t>(idx) < array->list.values.size()) {
    array->list.Erase(idx);
  }
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
  if (__CFArray *array = AsMutableArray(theArray)) array->list.Clear();
}

// --- CFDictionary ---

CFTypeID CFDictionaryGetTypeID(void) { return kDictionaryTypeID; }

CFDictionaryRef CFDictionaryCreate(
    CFAllocatorRef, const void **keys, const void **values, CFIndex numValues,
    const CFDictionaryKeyCallBacks *keyCallBacks,
    const CFDictionaryValueCallBacks *valueCallBacks) {
  // Same argument checks as CFArrayCreate, with both keys and values required when numValues is
  // positive.
  if (numValues < 0 ||
      ((keys == nullptr || values == nullptr) && numValues > 0)) {
    return nullptr;
  }
  __CFDictionary *dict = NewObject<__CFDictionary>(
      kDictionaryTypeID, CallbacksOrNone(keyCallBacks),
      CallbacksOrNone(valueCallBacks), false);
  if (dict == nullptr) return nullptr;
  // Reserving numValues sizes the entries and, for more than eight pairs, the index too; duplicate
  // keys leave fewer pairs than reserved.
  dict->store.Reserve(static_cast<size_t>(numValues));
  for (CFIndex i = 0; i < numValues; ++i) {
    // replace is set, so when a key repeats the last value given for it wins.
    dict->store.Put(keys[i], values[i], true);
  }
  return dict;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef,
                                       CFDictionaryRef theDict) {
  // Takes one pending failure if any: compare_exchange_weak reloads failures when another thread
  // changed the count, and the loop ends once the decrement lands or nothing is left.
  CFIndex failures = g_dictionary_copy_failures.load(std::memory_order_relaxed);
  while (failures > 0 && !g_dictionary_copy_failures.compare_exchange_weak(
                             failures, failures - 1, std::memory_order_relaxed)) {
  }
  // A positive failures means this call took one, so it fails; with the count set to 2 the next
  // two copies return null and the third proceeds.
  if (failures > 0) return nullptr;
  const __CFDictionary *source = AsDictionary(theDict);
  return source != nullptr ? CopyDictionary(source, false) : nullptr;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(
    CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks *keyCallBacks,
    const CFDictionaryValueCallBacks *valueCallBacks) {
  return NewObject<__CFDictionary>(kDictionaryTypeID,
                                   CallbacksOrNone(keyCallBacks),
                                   CallbacksOrNone(valueCallBacks), true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex,
                                                     CFDictionaryRef theDict) {
  // Mutable copies do not consume injected failures, and an invalid source still gives an empty
  // mutable dictionary.
  return CopyDictionary(AsDictionary(theDict), true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  const __CFDictionary *dict = AsDictionary(theDict);
  return dict != nullptr ? static_cast<CFIndex>(dict->store.size()) : 0;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void *key,
                                      const void **value) {
  const __CFDictionary *dict = AsDictionary(theDict);
  CFIndex found = dict != nullptr ? dict->store.Find(key) : -1;
  if (found < 0) return false;
  // value is optional, so CFDictionaryContainsKey can pass null.
  if (value != nullptr) *value = dict->store.ValueAt(found);
  return true;
}

const void *CFDictionaryGetValue(CFDictionaryRef theDict, const void *key) {
  // A missing key and a key stored with a null value both yield null here; only
  // CFDictionaryGetValueIfPresent tells them apart.
  const void *value = nullptr;
  CFDictionaryGetValueIfPresent(theDict, key, &value);
  return value;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void *key) {
  return CFDictionaryGetValueIfPresent(theDict, key, nullptr);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void **keys,
                                  const void **values) {
  const __CFDictionary *dict = AsDictionary(theDict);
  if (dict == nullptr) return;
  // Both arrays, when given, must have room for the dictionary's count; pairs fill them in
  // insertion order.
  size_t i = 0;
  dict->store.ForEach([&](const void *key, const void *value) {
    if (keys != nullptr) keys[i] = key;
    if (values != nullptr) values[i] = value;
    ++i;
  });
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict,
                               CFDictionaryApplierFunction applier,
                               void *context) {
  const __CFDictionary *dict = AsDictionary(theDict);
  if (dict == nullptr || applier == nullptr) return;
  dict->store.ForEach([&](const void *key, const void *value) {
    applier(key, value, context);
  });
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void *key,
                          const void *value) {
  if (__CFDictionary *dict = AsMutableDictionary(theDict)) {
    // Adds the pair, or replaces the value of an equal key that is already there.
    dict->store.Put(key, value, true);
  }
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void *key,
                          const void *value) {
  if (__CFDictionary *dict = AsMutableDictionary(theDict)) {
    // Adds the pair only when no equal key is present; an existing value is left alone.
    dict->store.Put(key, value, false);
  }
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void *key) {
  if (__CFDictionary *dict = AsMutableDictionary(theDict)) {
    dict->store.Remove(key);
  }
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
  if (__CFDictionary *dict = AsMutableDictionary(theDict)) dict->store.Clear();
}

// --- CFSet and CFBag ---

CFTypeID CFSetGetTypeID(void) { return kSetTypeID; }

CFSetRef CFSetCreate(CFAllocatorRef, const void **values, CFIndex numValues,
                     const CFSetCallBacks *callBacks) {
  if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
  // The set callbacks act as key callbacks and the value callbacks are empty, so each value is
  // retained once, as a key.
  __CFSet *set = NewObject<__CFSet>(kSetTypeID, CallbacksOrNone(callBacks));
  if (set == nullptr) return nullptr;
  for (CFIndex i = 0; i < numValues; ++i) {
    // replace is off, so among equal values the first given stays in the set.
    set->store.Put(values[i], values[i], false);
  }
  return set;
}

CFIndex CFSetGetCount(CFSetRef theSet) {
  const __CFSet *set = As<__CFSet>(theSet, kSetTypeID);
  return set != nullptr ? static_cast<CFIndex>(set->store.size()) : 0;
}

Boolean CFSetContainsValue(CFSetRef theSet, const void *value) {
  const __CFSet *set = As<__CFSet>(theSet, kSetTypeID);
  return set != nullptr && set->store.Find(value) >= 0;
}

CFTypeID CFBagGetTypeID(void) { return kBagTypeID; }

CFBagRef CFBagCreate(CFAllocatorRef, const void **values, CFIndex numValues,
                     const CFBagCallBacks *callBacks) {
  if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
  __CFBag *bag = NewObject<__CFBag>(kBagTypeID, CallbacksOrNone(callBacks));
  if (bag == nullptr) return nullptr;
  // Bags keep every value given, duplicates included, in the order given.
  for (CFIndex i = 0; i < numValues; ++i) bag->list.Insert(i, values[i]);
  return bag;
}

CFIndex CFBagGetCount(CFBagRef theBag) {
  const __CFBag *bag = As<__CFBag>(theBag, kBagTypeID);
  return bag != nullptr ? static_cast<CFIndex>(bag->list.values.size()) : 0;
}

}  // extern "C"
