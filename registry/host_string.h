// Host strings built from bytes, UTF-16 and Core Foundation strings, and the
// adapter that reads any host string as NUL-terminated UTF-8.
#ifndef REGISTRY_HOST_STRING_H_
#define REGISTRY_HOST_STRING_H_

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "registry/host_api.h"

// A new host string of `length` bytes in `encoding`, or nil for null bytes or a
// length outside 1 to 2^31-1. Raises OutOfMemoryException when memory runs out.
DornString DornBuildUnicodeString(const void *bytes, int64_t length, uint32_t encoding);
// A new UTF-8 host string from `length` bytes of UTF-16, or nil.
DornString DornBuildUnicodeStringUTF16(const void *bytes, int32_t length);
// A new UTF-8 host string of a Core Foundation string; nil for null or empty.
DornString CFString2DNString(CFStringRef cf);

// The UTF-8 bytes of one host string, for as long as the adapter lives.
class dnText {
 public:
  explicit dnText(DornString s);
  ~dnText();
  dnText(const dnText &) = delete;
  dnText &operator=(const dnText &) = delete;

  // NUL-terminated UTF-8, never null; computed once.
  const char *GetUTF8();

 private:
  void Clear();

  DornString held_ = nullptr;
  DornString converted_ = nullptr;
  int32_t length_ = 0;
  const char *pointer_;
  char *heap_ = nullptr;
  DornStringDataRecord record_ = {};
  bool dispose_ = false;
  bool direct_ = false;
};

#endif  // REGISTRY_HOST_STRING_H_
