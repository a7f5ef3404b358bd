// CFURL: URL strings relative to an optional base, parsed as RFC 3986
// describes, and file URLs made from and turned back into POSIX paths.
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "cf_internal.h"

namespace {

struct UrlParts {
  std::string scheme;  // empty when the URL has none
  bool has_authority = false;
  std::string authority;
  std::string path;  // percent-encoded
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;
};

}  // namespace

// A URL object: string keeps the text as given, parts is that same text parsed but not resolved,
// and base_url is a retained reference or NULL, so the absolute form is worked out on demand from
// the chain of bases.
struct __CFURL {
  CFRuntimeBase base;
  CFStringRef string = nullptr;
  CFURLRef base_url = nullptr;
  UrlParts parts;
};

using namespace cf_internal;

namespace {

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Setting bit 0x20 lowercases a letter, so 'B' becomes 'b' and gives 11; callers check IsHex
// first, as other characters give meaningless values.
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

UrlParts Parse(const std::string &text) {
  UrlParts parts;
  size_t pos = 0;
  size_t colon = text.find(':');
  // A scheme counts only if it starts with a letter and the first character outside the scheme set
  // is the first colon, so "a/b:c" is a path, not scheme "a/b".
  if (colon != std::string::npos && colon > 0 && IsAlpha(text[0]) &&
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                             "XYZ0123456789+-.") == colon) {
    parts.scheme = text.substr(0, colon);
    pos = colon + 1;
  }
  if (text.compare(pos, 2, "//") == 0) {
    size_t end = text.find_first_of("/?#", pos + 2);
    if (end == std::string::npos) end = text.size();
    parts.has_authority = true;
    parts.authority = text.substr(pos + 2, end - pos - 2);
    pos = end;
  }
  size_t end = text.find_first_of("?#", pos);
  if (end == std::string::npos) end = text.size();
  parts.path = text.substr(pos, end - pos);
  pos = end;
  if (pos < text.size() && text[pos] == '?') {
    end = text.find('#', pos);
    if (end == std::string::npos) end = text.size();
    parts.has_query = true;
    parts.query = text.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  // Only '#' can be left here, because the path stopped at '?' or '#' and any query ran up to '#'.
  if (pos < text.size()) {
    parts.has_fragment = true;
    parts.fragment = text.substr(pos + 1);
  }
  return parts;
}

// Inverse of Parse: for text that Parse produced, Build(Parse(text)) gives the same text back.
std::string Build(const UrlParts &parts) {
  std::string text;
  if (!parts.scheme.empty()) text += parts.scheme + ":";
  if (parts.has_authority) text += "//" + parts.authority;
  text += parts.path;
  if (parts.has_query) text += "?" + parts.query;
  if (parts.has_fragment) text += "#" + parts.fragment;
  return text;
}

// True when every character may stand in a URL and every % starts an escape.
bool IsValidUrlText(const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Bytes 0x7F and above are rejected whether char is signed (they are then negative and caught
    // by c <= 0x20) or unsigned.
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
      return false;
    }
    if (c == '%' &&
        (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))) {
      return false;
    }
  }
  return true;
}

// Percent-encodes the bytes of a path or path component; '/' stays when
// keep_slash.
std::string EncodePath(const std::string &path, bool keep_slash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that UTF-8 bytes above 0x7F split into two hex digits: byte
  // 0xC3 gives "%C3", and a space gives "%20".
  for (unsigned char c : path) {
    if (IsAlpha(c) || IsDigit(c) ||
        std::strchr("-._~!$&'()*+,=:@", c) != nullptr ||
        (c == '/' && keep_slash)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Escapes become raw bytes, so "%2F" becomes '/'; a '%' not followed by two hex digits, as in
// "%G1", is kept literally.
std::string Decode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) &&
        IsHex(text[i + 2])) {
      out +=
          static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// RFC 3986 5.2.4: removes "." and ".." segments.
std::string RemoveDotSegments(std::string input) {
  std::string output;
  while (!input.empty()) {
    // Removing a leading "../" or "./" handles relative input; after Resolve the input usually
    // begins with '/'.
    if (input.compare(0, 3, "../") == 0) {
      input.erase(0, 3);
    } else if (input.compare(0, 2, "./") == 0) {
      input.erase(0, 2);
    } else if (input.compare(0, 3, "/./") == 0) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
      input = input.size() == 3 ? "/" : input.substr(3);
      size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // Copies one segment together with its leading '/' up to the next '/', which the next pass
      // handles.
      size_t next = input.find('/', 1);
      if (next == std::string::npos) next = input.size();
      output += input.substr(0, next);
      input.erase(0, next);
    }
  }
  return output;
}

// RFC 3986 5.2.2: the parts of reference resolved against base.
UrlParts Resolve(const UrlParts &base, const UrlParts &reference) {
  UrlParts target;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = RemoveDotSegments(reference.path);
    return target;
  }
  target.scheme = base.scheme;
  if (reference.has_authority) {
    target.has_authority = true;
    target.authority = reference.authority;
    target.path = RemoveDotSegments(reference.path);
    target.has_query = reference.has_query;
    target.query = reference.query;
  } else {
    target.has_authority = base.has_authority;
    target.authority = base.authority;
    // An empty reference path keeps the base's path, and the base's query too unless the reference
    // gives its own; so "#f" only swaps the fragment.
    if (reference.path.empty()) {
      target.path = base.path;
      target.has_query = reference.has_query || base.has_query;
      target.query = reference.has_query ? reference.query : base.query;
    } else {
      if (reference.path[0] == '/') {
        target.path = RemoveDotSegments(reference.path);
      } else if (base.has_authority && base.path.empty()) {
        target.path = RemoveDotSegments("/" + reference.path);
      } else {
        size_t last = base.path.rfind('/');
        std::string directory =
            last == std::string::npos ? "" : base.path.substr(0, last + 1);
        target.path = RemoveDotSegments(directory + reference.path);
      }
      target.has_query = reference.has_query;
      target.query = reference.query;
    }
  }
  target.has_fragment = reference.has_fragment;
  target.fragment = reference.fragment;
  return target;
}

const __CFURL *AsURL(CFURLRef url) { return As<__CFURL>(url, kURLTypeID); }

// Recurses up the chain of bases: the base is made absolute first, then this URL's parts are
// resolved against it. A URL with no base returns its own parts unchanged.
UrlParts AbsoluteParts(const __CFURL *url) {
  const __CFURL *base = AsURL(url->base_url);
  return base != nullptr ? Resolve(AbsoluteParts(base), url->parts)
                         : url->parts;
}

bool EqualsIgnoringCase(const std::string &a, const char *b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// The URL's own scheme, else its base's.
std::string SchemeOf(const __CFURL *url) {
  // Walks the chain of bases, so a relative URL with no scheme of its own reports its nearest
  // base's scheme.
  for (; url != nullptr; url = AsURL(url->base_url)) {
    if (!url->parts.scheme.empty()) return url->parts.scheme;
  }
  return std::string();
}

// The decoded POSIX path of a file URL (or one without a scheme), without a
// trailing "/" except for the root; nothing for other schemes.
std::optional<std::string> FileSystemPath(const __CFURL *url, bool resolve) {
  if (url == nullptr) return std::nullopt;
  std::string scheme = SchemeOf(url);
  // A URL with no scheme anywhere in its chain is treated as a file path; the scheme check ignores
  // case, so "FILE:" is accepted too.
  if (!scheme.empty() && !EqualsIgnoringCase(scheme, "file")) {
    return std::nullopt;
  }
  std::string path =
      Decode(resolve ? AbsoluteParts(url).path : url->parts.path);
  // "/tmp/" becomes "/tmp", but "/" stays as it is.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Makes a URL that owns text and retains base_url; NULL on failure.
CFURLRef NewURL(const std::string &text, CFURLRef base_url) {
  // The string is made first and released if making the object fails, so on failure nothing stays
  // alive; on success the URL owns both the string and a retain on base_url.
  CFStringRef string = CreateStringFromUTF8(text);
  if (string == nullptr) return nullptr;
  __CFURL *url = NewObject<__CFURL>(kURLTypeID);
  if (url == nullptr) {
    CFRelease(string);
    return nullptr;
  }
  url->string = string;
  url->base_url = static_cast<CFURLRef>(CFRetain(base_url));
  url->parts = Parse(text);
  return url;
}

CFURLRef NewFileURL(const std::string &path, bool is_directory) {
  if (path.empty()) return nullptr;
  std::string encoded = EncodePath(path, true);
  // The trailing '/' marks the URL as a directory for CFURLHasDirectoryPath; encoded is not empty
  // here because path is not.
  if (is_directory && encoded.back() != '/') encoded += '/';
  if (path[0] == '/') return NewURL("file://" + encoded, nullptr);
  // A relative path is relative to the working directory, as on Apple's
  // systems.
  char cwd[4096];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return nullptr;
  CFURLRef base = NewFileURL(cwd, true);
  size_t first_slash = encoded.find('/');
  // A colon before any slash would make Parse read a scheme, so "a:b" becomes "./a:b". With
  // neither a colon nor a slash, both finds give npos and the test is false.
  if (encoded.find(':') < first_slash) {
    encoded = "./" + encoded;  // not a scheme
  }
  CFURLRef url = base != nullptr ? NewURL(encoded, base) : nullptr;
  // The new URL holds its own retain on base, so the reference from the recursive call is dropped
  // here.
  CFRelease(base);
  return url;
}

CFStringRef CreateDecodedString(const std::string &encoded) {
  return CreateStringFromUTF8(Decode(encoded));
}

void URLFinalize(CFTypeRef cf) {
  const __CFURL *url = static_cast<const __CFURL *>(cf);
  CFRelease(url->string);
  CFRelease(url->base_url);
  Destroy<__CFURL>(cf);
}

Boolean URLEqual(CFTypeRef a, CFTypeRef b) {
  const __CFURL *ua = static_cast<const __CFURL *>(a);
  const __CFURL *ub = static_cast<const __CFURL *>(b);
  // Comparing the pointers first covers two NULL bases; URLs with equal text but different bases
  // are unequal.
  return CFEqual(ua->string, ub->string) &&
         (ua->base_url == ub->base_url || CFEqual(ua->base_url, ub->base_url));
}

// Hashing only the text is consistent with URLEqual, because equal URLs always have equal text.
CFHashCode URLHash(CFTypeRef cf) {
  return CFHash(static_cast<const __CFURL *>(cf)->string);
}

}  // namespace

namespace cf_internal {
const CFRuntimeClass kURLClass = {0,           "CFURL",  nullptr, nullptr,
                                  URLFinalize, URLEqual, URLHash};
}  // namespace cf_internal

extern "C" {

CFTypeID CFURLGetTypeID(void) { return kURLTypeID; }

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString,
                               CFURLRef baseURL) {
  if (!IsType(URLString, kStringTypeID)) return nullptr;
  std::string text = StringToUTF8(URLString);
  if (!IsValidUrlText(text)) return nullptr;
  // A baseURL that is not a URL is dropped rather than stored.
  return NewURL(text, AsURL(baseURL) != nullptr ? baseURL : nullptr);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath,
                                       CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  if (pathStyle != kCFURLPOSIXPathStyle || !IsType(filePath, kStringTypeID)) {
    return nullptr;
  }
  return NewFileURL(StringToUTF8(filePath), isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef,
                                                 const UInt8 *buffer,
                                                 CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (buffer == nullptr || bufLen <= 0) return nullptr;
  // Exactly bufLen bytes are copied, whether or not a NUL comes before them.
  std::string path(reinterpret_cast<const char *>(buffer), bufLen);
  CFStringRef checked =
      CreateStringFromUTF8(path);  // refuses bytes that are not UTF-8
  if (checked == nullptr) return nullptr;
  CFRelease(checked);
  return NewFileURL(path, isDirectory);
}

CFStringRef CFURLGetString(CFURLRef anURL) {
  const __CFURL *url = AsURL(anURL);
  return url != nullptr ? url->string : nullptr;
}

CFURLRef CFURLGetBaseURL(CFURLRef anURL) {
  const __CFURL *url = AsURL(anURL);
  return url != nullptr ? url->base_url : nullptr;
}

// A URL with no base is returned retained as itself; otherwise a new URL with no base is built
// from the resolved parts.
CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
  const __CFURL *url = AsURL(relativeURL);
  if (url == nullptr) return nullptr;
  if (url->base_url == nullptr) {
    return static_cast<CFURLRef>(CFRetain(relativeURL));
  }
  return NewURL(Build(AbsoluteParts(url)), nullptr);
}

CFStringRef CFURLCopyScheme(CFURLRef anURL) {
  std::string scheme = SchemeOf(AsURL(anURL));
  return scheme.empty() ? nullptr : CreateStringFromUTF8(scheme);
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef anURL) {
  const __CFURL *url = AsURL(anURL);
  if (url == nullptr) return nullptr;
  std::string path = AbsoluteParts(url).path;
  // Trimming first makes "/a/b/" give "b" as "/a/b" does; the root alone gives "/".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return CreateStringFromUTF8("/");
  return CreateDecodedString(path.substr(path.rfind('/') + 1));
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef,
                                                  CFURLRef anURL) {
  const __CFURL *url = AsURL(anURL);
  if (url == nullptr) return nullptr;
  // Works on this URL's own unresolved parts and keeps its base, so a relative URL stays relative.
  UrlParts parts = url->parts;
  std::string path = parts.path;
  std::string trimmed = path.size() > 1 && path.back() == '/'
                            ? path.substr(0, path.size() - 1)
                            : path;
  size_t last_slash = trimmed.rfind('/');
  std::string last =
      trimmed.substr(last_slash == std::string::npos ? 0 : last_slash + 1);
  // Cases: "/a/b/" gives "/a/"; "a" gives "./"; "/" and paths ending in "." or ".." get "../"
  // appended; an empty path climbs with "../", or "/../" when there is an authority.
  if (path.empty()) {
    path = parts.has_authority ? "/../" : "../";
  } else if (path == "/" || last == "." || last == "..") {
    path +=
        path.back() == '/' ? "../" : "/../";  // nothing to drop: climb instead
  } else {
    path = last_slash == std::string::npos ? "./"
                                           : trimmed.substr(0, last_slash + 1);
  }
  parts.path = path;
  parts.has_query = parts.has_fragment = false;
  return NewURL(Build(parts), url->base_url);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef anURL,
                                               CFStringRef pathComponent,
                                               Boolean isDirectory) {
  const __CFURL *url = AsURL(anURL);
  if (url == nullptr || !IsType(pathComponent, kStringTypeID)) return nullptr;
  UrlParts parts = url->parts;
  if (parts.path.empty() ? parts.has_authority : parts.path.back() != '/') {
    parts.path += '/';
  }
  // keep_slash is true, so any slashes in the component stay as separators and are not escaped.
  parts.path += EncodePath(StringToUTF8(pathComponent), true);
  if (isDirectory && parts.path.back() != '/') parts.path += '/';
  parts.has_query = parts.has_fragment = false;
  return NewURL(Build(parts), url->base_url);
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
  const __CFURL *url = AsURL(anURL);
  if (url == nullptr) return false;
  // Only a URL with an empty path of its own takes its directory status from the resolved path.
  std::string path =
      url->parts.path.empty() ? AbsoluteParts(url).path : url->parts.path;
  return !path.empty() && path.back() == '/';
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  if (pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  // Uses only this URL's own path, not resolved against its base, unlike
  // CFURLGetFileSystemRepresentation when asked to resolve.
  std::optional<std::string> path = FileSystemPath(AsURL(anURL), false);
  return path ? CreateStringFromUTF8(*path) : nullptr;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url,
                                         Boolean resolveAgainstBase,
                                         UInt8 *buffer, CFIndex maxBufLen) {
  std::optional<std::string> path =
      FileSystemPath(AsURL(url), resolveAgainstBase);
  // The buffer must also hold the NUL terminator, so "/tmp" needs maxBufLen of at least 5.
  if (!path || buffer == nullptr ||
      maxBufLen < static_cast<CFIndex>(path->size()) + 1) {
    return false;
  }
  std::memcpy(buffer, path->c_str(), path->size() + 1);
  return true;
}

}  // extern "C"
