// Host strings: reference-counted text with an encoding, laid out as the
// framework's string record, and conversion between encodings.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/runtime_internal.h"

namespace dorn {

int32_t g_live_strings = 0;

namespace {

const char *IconvName(uint32_t encoding) {
  switch (encoding) {
    case kDornEncodingMacRoman:
      return "MACINTOSH";
    case kDornEncodingUTF16:
      return "UTF-16LE";
    case kDornEncodingWindowsLatin1:
      return "CP1252";
    case kDornEncodingASCII:
      return "ASCII";
    case kDornEncodingUTF8:
      return "UTF-8";
    case kDornEncodingUTF32:
      return "UTF-32LE";
    default:
      return nullptr;
  }
}

// Converts with iconv. With `substitute`, `in` is UTF-32 and a character
// that `to` lacks becomes '?' (for the one-byte encodings) instead of failing.
bool Iconv(const std::string &in, const char *from, const char *to, bool substitute,
           std::string *out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  std::string buf(in.size() * 4 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  size_t src_left = in.size();
  bool ok = true;
  while (src_left > 0) {
    char *dst = buf.data();
    size_t dst_left = buf.size();
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out->append(buf.data(), buf.size() - dst_left);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      if (errno == EILSEQ && substitute && src_left >= 4) {
        out->push_back('?');
        src += 4;
        src_left -= 4;
        continue;
      }
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

bool ConvertBytes(const std::string &in, uint32_t from, uint32_t to, std::string *out) {
  if (from == to || in.empty()) {
    *out = in;
    return true;
  }
  // Raw bytes without an encoding are taken as they stand.
  if (from == kDornEncodingNone) from = kDornEncodingMacRoman;
  if (to == kDornEncodingNone) to = kDornEncodingUTF8;
  const char *f = IconvName(from);
  const char *t = IconvName(to);
  if (f == nullptr || t == nullptr) return false;
  if (to == kDornEncodingUTF8 || to == kDornEncodingUTF16 || to == kDornEncodingUTF32) {
    return Iconv(in, f, t, false, out);
  }
  // Mac Roman, Windows Latin-1 and ASCII lack most characters: each one they
  // lack becomes '?'. Only input that cannot be read fails.
  std::string utf32;
  return Iconv(in, f, "UTF-32LE", false, &utf32) && Iconv(utf32, "UTF-32LE", t, true, out);
}

std::string StringBytes(DornString s) {
  if (s == nullptr || s->buffer == nullptr || s->length <= 0) return std::string();
  return std::string(s->buffer + 1, static_cast<size_t>(s->length));
}

}  // namespace dorn

using namespace dorn;

extern "C" {

DornString RuntimeNewString(const char *bytes, int32_t length, uint32_t encoding) {
  if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
  // The record and its text buffer in one block: the buffer follows the record.
  auto *s = static_cast<DornString>(
      AllocateBlock(sizeof(DornstringStruct) + static_cast<size_t>(length) + 2));
  if (s == nullptr) throw std::bad_alloc();
  char *buffer = reinterpret_cast<char *>(s + 1);
  buffer[0] = static_cast<char>(length > 255 ? 255 : length);
  if (length > 0) memcpy(buffer + 1, bytes, static_cast<size_t>(length));
  buffer[length + 1] = '\0';
  s->ref_count = 1;
  s->buffer = buffer;
  s->flags = kDornStringHeap;
  s->length = length;
  s->encoding = encoding;
  s->reserved = 0;
  ++g_live_strings;
  return s;
}

void RuntimeLockString(DornString str) {
  if (str != nullptr) ++str->ref_count;
}

void RuntimeUnlockString(DornString str) {
  if (str == nullptr) return;
  if (--str->ref_count > 0 || str->flags != kDornStringHeap) return;
  str->flags = 0;
  FreeBlock(str);
  --g_live_strings;
}

const char *RuntimeStringText(DornString str) {
  if (str == nullptr || str->buffer == nullptr) return "";
  return str->buffer + 1;
}

DornString RuntimeConvertString(DornString str, uint32_t encoding) {
  if (str == nullptr) return nullptr;
  std::string out;
  if (!ConvertBytes(StringBytes(str), str->encoding, encoding, &out)) return nullptr;
  return RuntimeNewString(out.data(), static_cast<int32_t>(out.size()), encoding);
}

}  // extern "C"
