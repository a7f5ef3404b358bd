// Host strings: building them from bytes in an encoding, from UTF-16, UTF-32
// and Core Foundation strings, and reading them back as UTF-8, with the calls
// and host-private reads that each host version needs.
#include "registry/host_string.h"

#include <cstring>
#include <new>

#include "registry/allocation.h"
#include "registry/host_exception.h"

namespace {

const char kEmpty[] = "";

// Host versions from which the host offers, or the library prefers, a call.
constexpr double kHostStringWithEncoding = 2012.0;  // builds with an encoding, LenB
constexpr double kHostConvertsUTF32 = 2013.0;
constexpr double kHostStringDataOnly = 2015.03;  // no more direct reads of UTF-8 text
constexpr double kHostStringContents = 2016.0;   // raw bytes through LenB and StringGetCString

// Inclusive, and false for a host version that is not a number.
bool HostAtLeast(double version) { return dnversion_dnversion >= version; }

// Bytes of a host string and their length.
struct Text {
  const char *bytes;
  int32_t length;
};

// The text of a host string read from the host-private layout of older hosts:
// buffer address at offset 4 (the text starts one byte in), length at 12.
Text LayoutText(DornString s) {
  static_assert(sizeof(void *) == 4, "the host-private string layout has 32-bit addresses");
  const char *record = reinterpret_cast<const char *>(s);
  uint32_t buffer;
  int32_t length;
  memcpy(&buffer, record + 4, 4);
  memcpy(&length, record + 12, 4);
  if (buffer == 0) return {nullptr, 0};
  return {reinterpret_cast<const char *>(static_cast<uintptr_t>(buffer)) + 1, length};
}

// The encoding word of the host-private layout (offset 16).
uint32_t LayoutEncoding(DornString s) {
  uint32_t encoding;
  memcpy(&encoding, reinterpret_cast<const char *>(s) + 16, 4);
  return encoding;
}

// The framework's LenB, fetched once as a global method into the second slot
// of DornGetStringContents; 0 when the host does not offer it.
int32_t LenB(DornString s) {
  if (gSlotLenB.address == nullptr) {
    gSlotLenB.address = DornLoadFrameworkMethod(nullptr, "LenB( s as string ) as integer");
  }
  return CallHost<int32_t>(gSlotLenB, s);
}

// The text as the host hands it out; null bytes when it lacks StringGetCString.
Text HostText(DornString s) {
  const int32_t length = LenB(s);
  return {DornGetStringContents(s), length};
}

// Takes a reference to `s`; false when the host cannot give one.
bool LockString(DornString s) {
  if (ResolveSlot(gSlotLockString) == nullptr) return false;
  DornLockString(s);
  return true;
}

bool AllAscii(const char *bytes, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

// Runs a build; an out-of-memory failure in it raises OutOfMemoryException and
// gives nil. The build's own buffers and strings are freed while unwinding.
template <typename Build>
DornString RaisingOutOfMemory(Build build) {
  try {
    return build();
  } catch (const std::bad_alloc &) {
    RaiseException("OutOfMemoryException", kStringOutOfMemoryMessage, kEncodingASCII, 0);
    return nullptr;
  }
}

DornString BuildFromUTF16(const void *bytes, int32_t length) {
  if (bytes == nullptr || length < 0) return nullptr;
  const char *text = static_cast<const char *>(bytes);
  DornString built;
  if (HostAtLeast(kHostStringWithEncoding)) {
    built = DornBuildStringWithEncoding(text, length, kEncodingUTF16);
  } else {
    built = originalDornBuildString(text, length);
    if (built != nullptr) DornSetStringEncoding(built, kEncodingUTF16);
  }
  ScopedDornString utf16(built);  // released also when the conversion throws
  if (utf16.get() == nullptr) return nullptr;
  return DornConvertString(utf16.get(), kEncodingUTF8);
}

// Older hosts cannot read UTF-32: the units go through UTF-16 here. Surrogates
// are dropped, values beyond U+10FFFF become U+FFFD, a 0 unit ends the text.
DornString BuildFromUTF32(const void *bytes, int32_t length) {
  if (HostAtLeast(kHostConvertsUTF32)) {
    ScopedDornString utf32(
        DornBuildStringWithEncoding(static_cast<const char *>(bytes), length, kEncodingUTF32));
    if (utf32.get() == nullptr) return nullptr;
    return DornConvertString(utf32.get(), kEncodingUTF8);
  }
  constexpr int32_t kLocalInputBytes = 799;
  const int32_t units = length / 4;  // 1 to 3 trailing bytes are ignored
  uint16_t local[(kLocalInputBytes / 4) * 2 + 1] = {};
  HeapBlock<uint16_t> heap;
  uint16_t *out = local;
  if (length > kLocalInputBytes) {
    heap.reset(static_cast<uint16_t *>(AllocateZeroed((int64_t{units} * 2 + 1) * 2)));
    if (heap == nullptr) return nullptr;
    out = heap.get();
  }
  const unsigned char *in = static_cast<const unsigned char *>(bytes);
  int32_t n = 0;
  for (int32_t i = 0; i < units; ++i) {
    uint32_t c;
    memcpy(&c, in + int64_t{i} * 4, 4);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c <= 0xFFFF) {
      out[n++] = static_cast<uint16_t>(c);
    } else if (c <= 0x10FFFF) {
      c -= 0x10000;
      out[n++] = static_cast<uint16_t>(0xD800 + (c >> 10));
      out[n++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out[n++] = 0xFFFD;
    }
  }
  out[n] = 0;
  return BuildFromUTF16(out, n * 2);
}

}  // namespace

DornString BuildUnicodeStringOrThrow(const void *bytes, int64_t length, uint32_t encoding) {
  if (bytes == nullptr || length < 1 || length > INT32_MAX) return nullptr;
  const char *text = static_cast<const char *>(bytes);
  const int32_t size = static_cast<int32_t>(length);
  switch (encoding) {
    case kEncodingMacRoman:
    case kEncodingWindowsLatin1:
    case kEncodingNone:
      if (AllAscii(text, size)) encoding = kEncodingASCII;
      break;
    case kEncodingUTF16:
      return BuildFromUTF16(text, size);
    case kEncodingUTF32:
      return BuildFromUTF32(text, size);
    default:
      break;
  }
  DornString s = originalDornBuildString(text, size);
  if (s == nullptr) return nullptr;
  DornSetStringEncoding(s, encoding);
  return s;
}

DornString DornBuildUnicodeString(const void *bytes, int64_t length, uint32_t encoding) {
  return RaisingOutOfMemory([&] { return BuildUnicodeStringOrThrow(bytes, length, encoding); });
}

DornString DornBuildUnicodeStringUTF16(const void *bytes, int32_t length) {
  return RaisingOutOfMemory([&] { return BuildFromUTF16(bytes, length); });
}

DornString CFString2DNString(CFStringRef cf) {
  if (cf == nullptr) return nullptr;
  const CFIndex length = CFStringGetLength(cf);
  if (length <= 0) return nullptr;
  // A UTF-16 unit takes at most 3 bytes of UTF-8: short strings fit the local
  // buffer, longer ones get 6 bytes a unit.
  char local[601] = {};
  char *buffer = local;
  CFIndex size = 600;
  HeapBlock<char> heap;
  if (length > 99) {
    const int64_t bytes = int64_t{length} * 6;
    heap.reset(static_cast<char *>(AllocateZeroed(bytes)));
    if (heap == nullptr) return nullptr;
    buffer = heap.get();
    size = static_cast<CFIndex>(bytes);
  }
  if (!CFStringGetCString(cf, buffer, size, kCFStringEncodingUTF8)) return nullptr;
  return DornBuildUnicodeString(buffer, static_cast<int64_t>(strnlen(buffer, size)), kEncodingUTF8);
}

dnText::dnText(DornString s) {
  Clear();
  if (s == nullptr) return;
  if (DornGetStringEncoding(s) != kEncodingNone) {
    held_ = s;
    held_owned_ = LockString(s);
    length_ = -1;
    return;
  }
  // Raw bytes: ASCII reads as UTF-8 as it stands; anything else is read as
  // Mac Roman through a rebuilt string.
  const bool temporary = LockString(s);
  Text raw = HostAtLeast(kHostStringContents) ? HostText(s) : LayoutText(s);
  if (raw.bytes == nullptr) raw.length = 0;
  if (raw.length <= 0 || AllAscii(raw.bytes, raw.length)) {
    held_ = s;
    held_owned_ = LockString(s);
    direct_ = true;
  } else if (int64_t{raw.length} + 4 <= INT32_MAX) {
    held_ = DornBuildUnicodeString(raw.bytes, raw.length, kEncodingMacRoman);
    held_owned_ = held_ != nullptr;
  }
  if (temporary) DornUnlockString(s);
  length_ = -1;
}

dnText::~dnText() {
  if (held_ != nullptr && held_owned_) DornUnlockString(held_);
  if (converted_ != nullptr) DornUnlockString(converted_);
  if (dispose_) DornDisposeStringData(&record_);
  free(heap_);
  Clear();
}

void dnText::Clear() {
  held_ = nullptr;
  held_owned_ = false;
  converted_ = nullptr;
  length_ = 0;
  pointer_ = kEmpty;
  heap_ = nullptr;
  record_ = {};
  dispose_ = false;
  direct_ = false;
}

const char *dnText::GetUTF8() {
  if (length_ >= 0) return pointer_;
  length_ = 0;
  pointer_ = kEmpty;
  if (held_ == nullptr) return pointer_;
  try {
    ComputeUTF8();
  } catch (const std::bad_alloc &) {
    // A conversion that runs out of memory reads as the empty string.
    length_ = 0;
    pointer_ = kEmpty;
  }
  return pointer_;
}

void dnText::ComputeUTF8() {
  if (direct_ && HostAtLeast(kHostStringWithEncoding)) {
    // The host's own NUL-terminated bytes.
    const Text text = HostText(held_);
    if (text.bytes == nullptr) return;
    pointer_ = text.bytes;
    length_ = text.length > 0 ? text.length : 0;
    return;
  }
  Text text = {nullptr, 0};
  if (direct_) {
    text = LayoutText(held_);
  } else if (!HostAtLeast(kHostStringDataOnly) &&
             (LayoutEncoding(held_) == kEncodingASCII || LayoutEncoding(held_) == kEncodingUTF8)) {
    text = LayoutText(held_);
  } else if (HostAtLeast(kHostStringWithEncoding)) {
    if (!DornGetStringData(held_, kEncodingUTF8, &record_)) return;
    dispose_ = true;
    text = {record_.data, record_.length};
  } else {
    converted_ = DornConvertString(held_, kEncodingUTF8);
    if (converted_ == nullptr) return;
    text = LayoutText(converted_);
  }
  pointer_ = text.bytes;
  length_ = text.length;
  Terminate();
}

void dnText::Terminate() {
  if (pointer_ == nullptr || length_ < 0) {
    pointer_ = kEmpty;
    length_ = 0;
    return;
  }
  if (pointer_[length_] == '\0') return;
  heap_ = static_cast<char *>(AllocateZeroed(int64_t{length_} + 4));
  if (heap_ == nullptr) {
    pointer_ = kEmpty;
    length_ = 0;
    return;
  }
  memcpy(heap_, pointer_, static_cast<size_t>(length_));
  pointer_ = heap_;
}
