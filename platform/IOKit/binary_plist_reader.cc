// Reads the binary form of a property list ("bplist00") into immutable Core
// Foundation values shaped as trees, every offset, size and reference checked
// against the file, and every value charged, before it is used.
#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "plist_reader.h"

namespace iokit {
namespace {

constexpr std::string_view kHeader = "bplist00";
constexpr uint64_t kTrailerSize = 32;

// An object's kind: the high nibble of its marker byte.
enum Kind : uint8_t {
  kSimple = 0x0,  // null, false, true, fill
  kInteger = 0x1,
  kReal = 0x2,
  kDate = 0x3,
  kData = 0x4,
  kAscii = 0x5,
  kUtf16 = 0x6,
  kUid = 0x8,
  kArray = 0xA,
  kSet = 0xC,
  kDictionary = 0xD,
};
constexpr uint8_t kFalse = 0x08, kTrue = 0x09, kFill = 0x0F, kDateMarker = 0x33;

// Where an object's contents lie: `size` counts the elements of an array, the
// entries of a dictionary, the units of a string and the bytes of anything else.
struct Body {
  uint64_t at = 0;  // the marker's offset
  uint8_t marker = 0;
  uint64_t first = 0;
  uint64_t size = 0;
};

// The walk's record of one object of the table, one byte: files may hold
// millions of objects.
struct Slot {
  enum State : uint8_t { kUnseen, kOpen, kMade };
  uint8_t state : 2 = kUnseen;
  uint8_t holds_zero : 1 = 0;   // a string holding the character U+0000
  uint8_t offset_twin : 1 = 0;  // another object number has the same offset
};
static_assert(sizeof(Slot) == 1);

// A container whose elements are being made: its references lie at `first`,
// and the values made so far sit in the value stack from `base` on.
struct Frame {
  uint64_t object;
  uint64_t first;
  uint64_t references;  // a dictionary's keys and values together
  uint64_t next;
  size_t base;
  bool dictionary;
};

constexpr uint32_t kNoObject = UINT32_MAX;

// What a marker stands for, in the faults that name an object.
const char* KindName(uint8_t kind) {
  switch (kind) {
    case kSimple:
      return "a boolean";
    case kInteger:
      return "an integer";
    case kReal:
      return "a real";
    case kDate:
      return "a date";
    case kData:
      return "data";
    case kArray:
      return "an array";
    case kDictionary:
      return "a dictionary";
    case kAscii:
    case kUtf16:
      return "a string";
    default:
      return "an object";
  }
}

// Walks the objects from the top with a stack of open containers instead of
// recursion. Values come out as trees, as a registry hands them out: a scalar
// is made once and shared wherever it is referenced, but charged for every
// reference; a container is reached from one place only.
class Reader {
 public:
  Reader(std::string_view data, HeldBytes* held, std::string* fault)
      : bytes_(reinterpret_cast<const uint8_t*>(data.data())),
        size_(data.size()),
        data_(data),
        held_(held),
        fault_(fault) {}

  ~Reader() {
    for (CFTypeRef value : made_) {
      if (value != nullptr) CFRelease(value);
    }
  }

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The top object as a new reference, or nullptr with the fault set.
  CFTypeRef Read() {
    if (!ReadTrailer() || !Reserve(&made_, count_) || !Reserve(&slots_, count_)) return nullptr;
    made_.resize(count_);
    slots_.resize(count_);
    if (!FindOffsetTwins() || !Visit(top_, false)) return nullptr;
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == frame.references) {
        if (!Close()) return nullptr;
        continue;
      }
      const bool key = frame.dictionary && frame.next < frame.references / 2;
      const uint64_t child = NumberAt(frame.first + frame.next * reference_size_, reference_size_);
      ++frame.next;  // before Visit, which may grow frames_
      if (!Visit(child, key)) return nullptr;
    }
    return CFRetain(made_[top_]);
  }

 private:
  bool Fail(std::string text) {
    *fault_ = std::move(text);
    return false;
  }
  bool Malformed(const char* what) { return Fail(std::string("not a property list: ") + what); }
  bool WrongType(const std::string& what) { return Fail("wrong types: " + what); }

  // Counts bytes about to be held; false with the fault once too much is.
  bool Charge(uint64_t bytes) { return held_->Charge(bytes) || Fail(TooMuchHeld(*held_)); }

  // Makes room for `count` items, charging the new block before it is taken;
  // the room at least doubles, so that pushing one at a time stays linear.
  template <typename T>
  bool Reserve(std::vector<T>* items, uint64_t count) {
    if (count <= items->capacity()) return true;
    const uint64_t room = std::max<uint64_t>(count, 2 * uint64_t{items->capacity()});
    if (!Charge(HeapBlockCost(room * sizeof(T)))) return false;
    items->reserve(static_cast<size_t>(room));
    return true;
  }

  // Takes a value just made into the object's slot; a NULL one means memory ran out.
  bool Keep(uint64_t object, CFTypeRef value) {
    if (value == nullptr) return Fail("out of memory");
    made_[object] = value;
    slots_[object].state = Slot::kMade;
    return true;
  }

  // A big-endian unsigned number of `width` (at most 8) bytes; the caller has
  // checked that they lie in the file.
  uint64_t NumberAt(uint64_t at, uint64_t width) const {
    uint64_t value = 0;
    for (uint64_t k = 0; k < width; ++k) value = value << 8 | bytes_[at + k];
    return value;
  }

  uint64_t OffsetOf(uint64_t object) const {
    return NumberAt(table_ + object * offset_size_, offset_size_);
  }

  bool ReadTrailer() {
    if (size_ > INT32_MAX) return Fail("too large: the file passes 2 GiB");
    if (!data_.starts_with(kHeader)) return Malformed("it does not start with bplist00");
    if (size_ < kHeader.size() + kTrailerSize) return Malformed("too short");
    const uint64_t trailer = size_ - kTrailerSize;
    offset_size_ = bytes_[trailer + 6];
    reference_size_ = bytes_[trailer + 7];
    count_ = NumberAt(trailer + 8, 8);
    top_ = NumberAt(trailer + 16, 8);
    table_ = NumberAt(trailer + 24, 8);
    // Each object takes a byte at least, and an offset of its own.
    if (offset_size_ == 0 || offset_size_ > 8 || reference_size_ == 0 || reference_size_ > 8 ||
        table_ < kHeader.size() || table_ > trailer || count_ > (trailer - table_) / offset_size_ ||
        count_ > table_ - kHeader.size() || top_ >= count_) {
      return Malformed("its trailer is wrong");
    }
    return true;
  }

  // Marks the objects whose offset another object number has too, the only
  // ones that can be one object under two numbers, in two passes over the
  // offsets with a bit per byte of the objects. Writers never make such files:
  // the twins' bits and counts exist for hostile ones only.
  bool FindOffsetTwins() {
    const uint64_t words = table_ / 64 + 1;
    std::vector<uint64_t> seen;
    if (!Reserve(&seen, words)) return false;
    seen.resize(words);
    for (uint64_t object = 0; object < count_; ++object) {
      const uint64_t at = OffsetOf(object), bit = uint64_t{1} << (at % 64);
      if (at >= table_) continue;
      if ((seen[at / 64] & bit) == 0) {
        seen[at / 64] |= bit;
        continue;
      }
      if (twins_.empty()) {
        if (!Reserve(&twins_, words)) return false;
        twins_.resize(words);
      }
      twins_[at / 64] |= bit;
    }
    if (twins_.empty()) return true;
    if (!Reserve(&twins_before_, words)) return false;
    uint32_t twins = 0;
    for (uint64_t word : twins_) {
      twins_before_.push_back(twins);
      twins += static_cast<uint32_t>(std::popcount(word));
    }
    if (!Reserve(&first_at_twin_, twins)) return false;
    first_at_twin_.assign(twins, kNoObject);
    for (uint64_t object = 0; object < count_; ++object) {
      const uint64_t at = OffsetOf(object);
      slots_[object].offset_twin = at < table_ && (twins_[at / 64] >> (at % 64) & 1) != 0;
    }
    return true;
  }

  // The object first reached at `at`, an offset that object numbers share;
  // `object` when it is the first. The twins' offsets are counted in order.
  uint64_t FirstAt(uint64_t at, uint64_t object) {
    const uint64_t below = twins_[at / 64] & ((uint64_t{1} << (at % 64)) - 1);
    uint32_t& first = first_at_twin_[twins_before_[at / 64] + std::popcount(below)];
    if (first == kNoObject) first = static_cast<uint32_t>(object);
    return first;
  }

  // Finds an object, reads its marker and size and checks that its contents
  // lie between the header and the offset table. Kinds that the registry
  // cannot hold are refused here.
  bool Locate(uint64_t object, Body* body) {
    const uint64_t at = body->at = OffsetOf(object);
    if (at < kHeader.size() || at >= table_) {
      return Malformed("an object's offset lies outside the objects");
    }
    const uint8_t marker = body->marker = bytes_[at];
    uint64_t first = at + 1, size = marker & 0xF, unit = 1;
    switch (marker >> 4) {
      case kSimple:
        if (marker == kFalse || marker == kTrue) {
          size = 0;
          break;
        }
        if (marker == 0x00) return WrongType("a null object, which the registry cannot hold");
        if (marker == kFill) return WrongType("a fill byte where an object should be");
        return Unknown(marker);
      case kInteger:
        if (size > 4) return WrongType("an integer of 32 bytes or more");
        size = uint64_t{1} << size;
        break;
      case kReal:
        if (size != 2 && size != 3) return Unknown(marker);
        size = uint64_t{1} << size;
        break;
      case kDate:
        if (marker != kDateMarker) return Unknown(marker);
        size = 8;
        break;
      case kUid:
        return WrongType("a UID, which the registry cannot hold");
      case kSet:
        return WrongType("a set, which the registry cannot hold");
      case kData:
      case kAscii:
      case kUtf16:
      case kArray:
      case kDictionary:
        if (size == 0xF && !ReadSize(&first, &size)) return false;
        unit = marker >> 4 == kUtf16        ? 2
               : marker >> 4 == kArray      ? reference_size_
               : marker >> 4 == kDictionary ? 2 * reference_size_
                                            : 1;
        break;
      default:
        return Unknown(marker);
    }
    if (size > (table_ - first) / unit) return Malformed("an object runs past the objects");
    body->first = first;
    body->size = size;
    return true;
  }

  bool Unknown(uint8_t marker) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return Malformed((std::string("an object has the unknown marker 0x") + kHex[marker >> 4] +
                      kHex[marker & 0xF])
                         .c_str());
  }

  // A size too large for the marker follows it as an integer object of 1 to
  // 8 bytes.
  bool ReadSize(uint64_t* first, uint64_t* size) {
    if (*first >= table_) return Malformed("an object runs past the objects");
    const uint8_t marker = bytes_[*first];
    if (marker >> 4 != kInteger || (marker & 0xF) > 3) {
      return Malformed("an object's size is not an integer of 1 to 8 bytes");
    }
    const uint64_t width = uint64_t{1} << (marker & 0xF);
    if (width > table_ - *first - 1) return Malformed("an object runs past the objects");
    *size = NumberAt(*first + 1, width);
    *first += 1 + width;
    return true;
  }

  // What one reference to a scalar costs: all of it, shared or not, so that
  // the budget bounds what any walker of the values visits.
  uint64_t ScalarCost(const Body& body) const {
    switch (body.marker >> 4) {
      case kSimple:
        return 0;  // the two booleans exist once per process
      case kInteger:
      case kReal:
        return NumberCost();
      case kDate:
        return DateCost();
      case kData:
        return DataCost(body.size);
      default: {  // the two kinds of string, costed where they lie
        const uint64_t unit = body.marker >> 4 == kUtf16 ? 2 : 1;
        return StringCostOfUnits(body.size, [&](uint64_t k) {
          return static_cast<UniChar>(NumberAt(body.first + k * unit, unit));
        });
      }
    }
  }

  // A container reached a second time: by its own number, or by another
  // number at the same offset (`first`).
  bool ReachedTwice(const Body& body, uint64_t object, uint64_t first) {
    const std::string which = first == object ? "object " + std::to_string(object)
                                              : "objects " + std::to_string(first) + " and " +
                                                    std::to_string(object) + " at one offset";
    return Fail(std::string("wrong shape: ") + KindName(body.marker >> 4) + " (" + which +
                ") is reached from two places");
  }

  // Reaches one object from its parent (or as the top): a container is
  // opened, a scalar made once and charged each time. Its value joins the
  // value stack once made.
  bool Visit(uint64_t object, bool key) {
    if (object >= count_) return Malformed("a reference lies outside its table");
    Slot& slot = slots_[object];
    if (slot.state == Slot::kOpen) return Malformed("an object holds itself");
    Body body;
    if (!Locate(object, &body)) return false;
    const uint8_t kind = body.marker >> 4;
    if (key && kind != kAscii && kind != kUtf16) {
      return WrongType(std::string("a dictionary key is ") + KindName(kind) + ", not a string");
    }
    const uint64_t first = slot.offset_twin ? FirstAt(body.at, object) : object;
    if (kind == kArray || kind == kDictionary) {
      if (slot.state == Slot::kMade || first != object) return ReachedTwice(body, object, first);
      return Open(object, body);
    }
    if (!Charge(ScalarCost(body))) return false;
    if (slot.state == Slot::kUnseen) {
      if (first != object) {
        slot.holds_zero = slots_[first].holds_zero;
        Keep(object, CFRetain(made_[first]));
      } else if (!Make(object, body)) {
        return false;
      }
    }
    if (key && slot.holds_zero) {
      return WrongType("a dictionary key holds the character U+0000");
    }
    return Push(made_[object]);
  }

  bool Push(CFTypeRef value) {
    if (!Reserve(&values_, values_.size() + 1)) return false;
    values_.push_back(value);
    return true;
  }

  // Starts a container: it and the room for its elements are charged now,
  // before any is made.
  bool Open(uint64_t object, const Body& body) {
    if (frames_.size() == static_cast<size_t>(kMaxNesting)) {
      return Fail("wrong shape: nested more than " + std::to_string(kMaxNesting) + " deep");
    }
    const bool dictionary = body.marker >> 4 == kDictionary;
    const uint64_t references = dictionary ? 2 * body.size : body.size;
    if (!Charge(dictionary ? DictionaryCost(body.size) : ArrayCost(body.size)) ||
        !Reserve(&frames_, frames_.size() + 1) ||
        !Reserve(&values_, values_.size() + references + 1)) {
      return false;
    }
    slots_[object].state = Slot::kOpen;
    frames_.push_back(Frame{object, body.first, references, 0, values_.size(), dictionary});
    return true;
  }

  // Makes the innermost open container from the values of its elements.
  bool Close() {
    const Frame frame = frames_.back();
    const void** values = values_.data() + frame.base;
    const auto count = static_cast<CFIndex>(values_.size() - frame.base);
    CFTypeRef made =
        frame.dictionary
            ? static_cast<CFTypeRef>(CFDictionaryCreate(
                  kCFAllocatorDefault, values, values + count / 2, count / 2,
                  &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks))
            : CFArrayCreate(kCFAllocatorDefault, values, count, &kCFTypeArrayCallBacks);
    if (!Keep(frame.object, made)) return false;
    frames_.pop_back();
    values_.resize(frame.base);
    values_.push_back(made);  // into the room that Open reserved
    return true;
  }

  // Makes a scalar, already charged.
  bool Make(uint64_t object, const Body& body) {
    const uint8_t* at = bytes_ + body.first;
    switch (body.marker >> 4) {
      case kSimple:
        return Keep(object, CFRetain(body.marker == kTrue ? kCFBooleanTrue : kCFBooleanFalse));
      case kInteger:
        return Keep(object, NewInteger(body));
      case kReal:
        return Keep(object, NewReal(body));
      case kDate:
        return Keep(object, CFDateCreate(kCFAllocatorDefault, DoubleAt(body.first)));
      case kData:
        return Keep(object, CFDataCreate(kCFAllocatorDefault, at, static_cast<CFIndex>(body.size)));
      default:  // the two kinds of string
        return Reserve(&units_, body.size) && Keep(object, NewString(object, body));
    }
  }

  // 1-, 2- and 4-byte integers are unsigned, 8-byte ones signed, and 16-byte
  // ones 128-bit two's complement, always kept at that width.
  CFNumberRef NewInteger(const Body& body) const {
    if (body.size == 16) {
      const CFSInt128Struct value{static_cast<int64_t>(NumberAt(body.first, 8)),
                                  NumberAt(body.first + 8, 8)};
      return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt128Type, &value);
    }
    const uint64_t low = NumberAt(body.first, body.size);
    const bool negative = body.size == 8 && static_cast<int64_t>(low) < 0;
    return NewIntegerNumber(negative ? -1 : 0, low);
  }

  double DoubleAt(uint64_t at) const {
    const uint64_t bits = NumberAt(at, 8);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Reals keep their width and their bits (NaN, infinities, -0.0).
  CFNumberRef NewReal(const Body& body) const {
    if (body.size == 8) {
      const double value = DoubleAt(body.first);
      return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value);
    }
    const auto bits = static_cast<uint32_t>(NumberAt(body.first, 4));
    float value;
    memcpy(&value, &bits, sizeof value);
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &value);
  }

  // Strings keep their UTF-16 units exactly, lone surrogates included. The
  // one-byte form is read as Latin-1: a byte above 0x7F, which writers never
  // put there, becomes the character of the same number.
  CFStringRef NewString(uint64_t object, const Body& body) {
    const uint64_t unit = body.marker >> 4 == kUtf16 ? 2 : 1;
    units_.resize(body.size);
    bool zero = false;
    for (uint64_t k = 0; k < body.size; ++k) {
      units_[k] = static_cast<UniChar>(NumberAt(body.first + k * unit, unit));
      zero |= units_[k] == 0;
    }
    slots_[object].holds_zero = zero;
    return CFStringCreateWithCharacters(kCFAllocatorDefault, units_.data(),
                                        static_cast<CFIndex>(body.size));
  }

  const uint8_t* bytes_;
  uint64_t size_;
  std::string_view data_;
  HeldBytes* held_;
  std::string* fault_;
  uint64_t offset_size_ = 0, reference_size_ = 0, count_ = 0, top_ = 0, table_ = 0;
  std::vector<CFTypeRef> made_;          // one per object of the table, owned once made
  std::vector<Slot> slots_;              // one per object of the table
  std::vector<Frame> frames_;            // the open containers, outermost first
  std::vector<const void*> values_;      // the values of open containers' elements, borrowed
  std::vector<UniChar> units_;           // a string's units while it is made
  std::vector<uint64_t> twins_;          // a bit for each offset that object numbers share
  std::vector<uint32_t> twins_before_;   // for each word of twins_, the twins before it
  std::vector<uint32_t> first_at_twin_;  // for each twin offset, the object first reached there
};

}  // namespace

CFTypeRef ReadBinaryPropertyList(std::string_view data, HeldBytes* held, std::string* fault) {
  try {
    Reader reader(data, held, fault);
    return reader.Read();
  } catch (const std::bad_alloc&) {
    *fault = "out of memory";
    return nullptr;
  }
}

}  // namespace iokit
