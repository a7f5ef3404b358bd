// Host strings built from bytes, UTF-16 and Core Foundation strings, and the
// adapter that reads any host string as NUL-terminated UTF-8.
#ifndef REGISTRY_HOST_STRING_H_
#define REGISTRY_HOST_STRING_H_

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "registry/host_api.h"

// The message of the OutOfMemoryException raised when a string cannot be built.
inline constexpr char kStringOutOfMemoryMessage[] = "Failed to allocate memory for a string.";

// A new host string of `length` bytes in `encoding`, owned by the caller, or nil
// for null bytes, a length outside 1 to 2^31-1 or a host that cannot build it.
// Mac Roman, Windows Latin-1 and raw bytes that are all ASCII are marked ASCII;
// UTF-16 and UTF-32 input gives a UTF-8 string. When memory runs out it raises
// OutOfMemoryException and gives nil.
DornString DornBuildUnicodeString(const void *bytes, int64_t length, uint32_t encoding);
// As DornBuildUnicodeString, but an out-of-memory failure leaves as
// std::bad_alloc instead of being raised (for the raising code itself).
DornString BuildUnicodeStringOrThrow(const void *bytes, int64_t length, uint32_t encoding);
// A new UTF-8 host string from `length` bytes of UTF-16 in the processor's byte
// order, owned by the caller, or nil. Raises OutOfMemoryException as above.
DornString DornBuildUnicodeStringUTF16(const void *bytes, int32_t length);
// A new UTF-8 host string of a Core Foundation string, owned by the caller; nil
// for null, for an empty string and when the text cannot be converted.
DornString CFString2DNString(CFStringRef cf);

// The UTF-8 bytes of one host string, for as long as the adapter lives. A local
// object of the function that needs the bytes; it keeps whatever backs them.
class dnText {
 public:
  // Takes a reference of its own to `s` (or to a UTF-8-readable rebuild of
  // it); nil is allowed and reads as the empty string.
  explicit dnText(DornString s);
  // Drops every reference and buffer the adapter holds.
  ~dnText();
  dnText(const dnText &) = delete;
  dnText &operator=(const dnText &) = delete;

  // NUL-terminated UTF-8, never null (the empty string when the text cannot be
  // had). Computed on the first call; valid until the adapter is destroyed.
  const char *GetUTF8();

 private:
  void Clear();
  void ComputeUTF8();
  // Makes the bytes at pointer_ with length_ the result, copying them when the
  // host left them without a terminator.
  void Terminate();

  DornString held_ = nullptr;       // the string read, or nil
  bool held_owned_ = false;         // whether the adapter holds a reference to held_
  DornString converted_ = nullptr;  // owned UTF-8 conversion of held_ on old hosts
  int32_t length_ = 0;              // -1 until GetUTF8 has run
  const char *pointer_;             // the UTF-8 bytes
  char *heap_ = nullptr;            // owned terminated copy, or null
  DornStringDataRecord record_ = {};
  bool dispose_ = false;  // record_ must go back to the host
  bool direct_ = false;   // held_ is raw ASCII bytes, read as they stand
};

#endif  // REGISTRY_HOST_STRING_H_
