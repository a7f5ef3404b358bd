// A platform program for the benchmarks and tests: writes a registry file many
// times the size of a given one, as XML or as a binary property list. The
// root's children are repeated; the graphics accelerators stay in one copy
// only, the first or the last, so that a large registry still has one place
// where they sit.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdint.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keyed_hash.h"

namespace {

constexpr char kUsage[] =
    "usage: registry_scale IN.plist OUT.plist COPIES|--bytes N first|last [--binary]\n"
    "  COPIES     how many copies of the root's children to write\n"
    "  --bytes N  as many copies as keep the XML form within N bytes\n"
    "  --binary   write a binary property list (the same registry)\n";

// One property-list value as read from the XML input.
struct Value {
  // Containers use keys and items; scalars use text, and integers also use negative and magnitude.
  // Real and date keep their text as written and are parsed only when a binary file is written, so
  // the XML output repeats them unchanged.
  enum Kind { kDict, kArray, kString, kInteger, kReal, kDate, kData, kTrue, kFalse };
  Kind kind = kString;
  std::string text;  // string (UTF-8), data (decoded bytes), real and date (as written)
  bool negative = false;  // integer: sign and magnitude
  uint64_t magnitude = 0;
  std::vector<std::string> keys;  // dict: keys[i] names items[i]
  std::vector<Value> items;       // dict values, array elements
};

// Always returns false, so callers can write return Fail(...) or put it last in an || chain as the
// failing result.
bool Fail(const std::string& message) {
  fprintf(stderr, "registry_scale: %s\n", message.c_str());
  return false;
}

// xmlNodeGetContent joins all text and CDATA below the node. A null result becomes the empty
// string, and the libxml2 buffer is freed before returning.
std::string ContentOf(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// Drops only spaces, tabs, CR and LF from both ends. The view still points into the caller's text,
// so it must not outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && strchr(" \t\r\n", text.front())) text.remove_prefix(1);
  while (!text.empty() && strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  return text;
}

// Decimal or 0x-hexadecimal, with an optional sign, within 64 bits (unsigned
// up to 2^64-1, negative down to -2^63).
bool ParseInteger(std::string_view text, Value* value) {
  text = Trimmed(text);
  // The sign is recorded before it is stripped. A leading '+' is accepted and ignored.
  value->negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  unsigned base = 10;
  // The size > 2 test needs at least one digit after 0x, so a lone "0x" stays decimal and then
  // fails on the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  for (char c : text) {
    unsigned digit = c >= '0' && c <= '9'                ? c - '0'
                     : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                     : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : 99;
    // Any other character maps to 99, which is above every base, so it fails. The second test
    // rejects a step before it wraps: with base 10 and digit 6, magnitude may be at most
    // (UINT64_MAX - 6) / 10.
    if (digit >= base || magnitude > (UINT64_MAX - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  // A negative value may reach 2^63 in magnitude, the size of INT64_MIN. "-0" is stored as plain
  // 0, so it is written and shared like 0.
  if (value->negative && magnitude > uint64_t{1} << 63) return false;
  if (magnitude == 0) value->negative = false;
  value->magnitude = magnitude;
  return true;
}

bool DecodeBase64(std::string_view text, std::string* bytes) {
  // bits keeps the undelivered bits at its low end. At most 13 are pending at once, so the bits
  // shifted out of the 32 are never needed.
  uint32_t bits = 0;
  int held = 0;
  bool ended = false;
  for (char c : text) {
    int sextet = c >= 'A' && c <= 'Z'   ? c - 'A'
                 : c >= 'a' && c <= 'z' ? c - 'a' + 26
                 : c >= '0' && c <= '9' ? c - '0' + 52
                 : c == '+'             ? 62
                 : c == '/'             ? 63
                                        : -1;
    // Padding is not counted as a digit, and any digit after it fails at the ended test. A group
    // ended by one '=' holds 18 bits, gives two bytes and drops the 2 bits left over.
    if (c == '=') {
      ended = true;
      continue;
    }
    if (sextet < 0) {
      // Whitespace is skipped anywhere, so data split over indented lines decodes.
      if (strchr(" \t\r\n", c)) continue;
      return false;
    }
    if (ended) return false;
    bits = (bits << 6) | static_cast<uint32_t>(sextet);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes->push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes past the end count as zero. Each group of up to three bytes always yields four
    // characters, with '=' where only padding fills a digit: 2 bytes give 3 digits and one '='.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    text += kDigits[group >> 18];
    text += kDigits[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return text;
}

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counting years from March puts any leap day last, so day_of_year needs no leap test. January
  // is month 10 of the previous year, (153 * 10 + 2) / 5 = 306 days in, while March gives 0.
  year -= month <= 2;
  // Subtracting 399 makes the division round down for negative years. Year -1 falls in era -1, and
  // year_of_era stays within 0..399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  // Within a 400-year era a leap day comes every 4 years except every 100th; 146097 is the day
  // count of one era.
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 2001-01-01 00:00:00 UTC.
bool ParseDate(std::string_view text, double* seconds) {
  // The text is copied because sscanf needs a terminated string.
  std::string date(Trimmed(text));
  int year, month, day, hour, minute, second, used = 0;
  // %n records how far the match got and is not counted in the result of 6. Comparing used with
  // the length rejects anything after the Z.
  if (sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute,
             &second, &used) != 6 ||
      static_cast<size_t>(used) != date.size() || month < 1 || month > 12 || day < 1 ||
      day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  // Subtracting the reference day's count moves the origin. One day after it gives 86400, and
  // earlier dates give negative seconds.
  const int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(2001, 1, 1);
  *seconds = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
  return true;
}

// Whatever strtod accepts is allowed, provided it takes the whole trimmed text. An empty text
// fails even though strtod stops at once.
bool ParseReal(const std::string& text, double* real) {
  std::string trimmed(Trimmed(text));
  char* end = nullptr;
  errno = 0;
  *real = strtod(trimmed.c_str(), &end);
  return !trimmed.empty() && *end == '\0';
}

// Text, comment and other node kinds never match, whatever their name.
bool IsElement(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool ReadValue(xmlNode* node, Value* value) {
  const std::string name = reinterpret_cast<const char*>(node->name);
  // Containers read their element children in order and skip text and comment nodes between them.
  // In a dict the children must alternate key, value, key, value, which is checked before each
  // child.
  if (name == "dict" || name == "array") {
    value->kind = name == "dict" ? Value::kDict : Value::kArray;
    bool want_key = value->kind == Value::kDict;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      if (value->kind == Value::kDict && want_key != IsElement(child, "key")) {
        return Fail("a dictionary whose keys and values do not alternate");
      }
      if (want_key && value->kind == Value::kDict) {
        value->keys.push_back(ContentOf(child));
        want_key = false;
        continue;
      }
      value->items.emplace_back();
      if (!ReadValue(child, &value->items.back())) return false;
      want_key = value->kind == Value::kDict;
    }
    // A dict that ends on a key leaves keys one longer than items. Arrays have no keys to compare.
    return value->keys.size() == value->items.size() || value->kind == Value::kArray ||
           Fail("a dictionary key without a value");
  }
  // Every scalar first keeps its text. Integers, reals and dates are checked here so the writers
  // can rely on them, and data replaces the text with the decoded bytes.
  value->text = ContentOf(node);
  double real = 0;
  if (name == "string") {
    value->kind = Value::kString;
  } else if (name == "integer") {
    value->kind = Value::kInteger;
    if (!ParseInteger(value->text, value)) return Fail("integer out of range: " + value->text);
  } else if (name == "real") {
    value->kind = Value::kReal;
    if (!ParseReal(value->text, &real)) return Fail("not a number: " + value->text);
  } else if (name == "date") {
    value->kind = Value::kDate;
    if (!ParseDate(value->text, &real)) return Fail("not a date: " + value->text);
  } else if (name == "data") {
    value->kind = Value::kData;
    std::string bytes;
    if (!DecodeBase64(value->text, &bytes)) return Fail("data that is not base64");
    value->text = std::move(bytes);
  } else if (name == "true" || name == "false") {
    value->kind = name == "true" ? Value::kTrue : Value::kFalse;
  } else {
    // Any other element stops the read, including a <key> inside an array.
    return Fail("unknown element <" + name + ">");
  }
  return true;
}

bool ReadRegistry(const char* path, Value* root) {
  // XML_PARSE_NONET keeps libxml2 from fetching the DTD named in the doctype over the network.
  // XML_PARSE_HUGE lifts its limits on text size and depth for large files.
  xmlDoc* doc = xmlReadFile(path, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) return Fail(std::string("cannot read ") + path + " as XML");
  xmlNode* top = xmlDocGetRootElement(doc);
  xmlNode* first = nullptr;
  if (top != nullptr && IsElement(top, "plist")) {
    // The first element child of <plist> is the top value; later siblings are ignored.
    for (first = top->children; first && first->type != XML_ELEMENT_NODE;) first = first->next;
  }
  bool ok = first != nullptr && ReadValue(first, root);
  // The document is freed before the result is reported, because root holds its own strings.
  xmlFreeDoc(doc);
  if (!ok) return Fail(std::string(path) + " is no property list");
  return true;
}

// A linear search that returns the first match. The pointer stays valid only while the dict's
// items are not changed.
const Value* Find(const Value& dict, std::string_view key) {
  for (size_t i = 0; i < dict.keys.size(); ++i) {
    if (dict.keys[i] == key) return &dict.items[i];
  }
  return nullptr;
}

// A substring test, so any class containing Accelerator counts. Entries without a string class
// never count.
bool IsAccelerator(const Value& entry) {
  const Value* cls = Find(entry, "IOObjectClass");
  return cls != nullptr && cls->kind == Value::kString &&
         cls->text.find("Accelerator") != std::string::npos;
}

// One copy of the root's children: every registry entry ID moved by
// `id_offset` so that copies keep IDs apart, and the accelerators (with what
// hangs below them) left out unless `keep_accelerators`.
struct Copy {
  // Added to each non-negative IORegistryEntryID in the copy. EmitScaled passes the copy number
  // shifted left by 32, for example 2 << 32 for the third copy.
  uint64_t id_offset = 0;
  // False drops every accelerator dict found in an entry's IORegistryEntryChildren array, together
  // with its whole subtree.
  bool keep_accelerators = true;
};

// Sends a value to a writer: Scalar(value), Integer(negative, magnitude),
// Begin(kind), Key(text) and End() in document order. Entries of a copy get
// their IDs moved and lose their accelerator children.
template <typename Writer>
void Emit(const Value& value, const Copy* copy, Writer* out) {
  // Integers go to their own call, so the writers get sign and magnitude rather than the written
  // text.
  if (value.kind == Value::kInteger) {
    out->Integer(value.negative, value.magnitude);
    return;
  }
  if (value.kind != Value::kDict && value.kind != Value::kArray) {
    out->Scalar(value);
    return;
  }
  out->Begin(value.kind);
  for (size_t i = 0; i < value.items.size(); ++i) {
    const Value& item = value.items[i];
    if (value.kind == Value::kDict) {
      const std::string& key = value.keys[i];
      out->Key(key);
      // Only non-negative integer IDs are moved. ID 4294967808 in copy 2 becomes 4294967808 + (2
      // << 32) = 12884902400, so its high word goes from 1 to 3.
      if (copy != nullptr && key == "IORegistryEntryID" && item.kind == Value::kInteger &&
          !item.negative) {
        out->Integer(false, item.magnitude + copy->id_offset);
        continue;
      }
      // The children list is rewritten here instead of going through the generic path, so
      // accelerators can be skipped. Non-dict children are passed on unchanged and without the
      // copy.
      if (copy != nullptr && key == "IORegistryEntryChildren" && item.kind == Value::kArray) {
        out->Begin(Value::kArray);
        for (const Value& child : item.items) {
          if (child.kind != Value::kDict) {
            Emit(child, nullptr, out);
          } else if (copy->keep_accelerators || !IsAccelerator(child)) {
            Emit(child, copy, out);
          }
        }
        out->End();
        continue;
      }
    }
    // Array elements and all other dict values keep the same copy, so IDs inside nested dicts are
    // moved too.
    Emit(item, copy, out);
  }
  out->End();
}

// The scaled registry: the root as read, its children replaced by `copies`
// copies of them, the accelerators kept in copy `keeper` only.
template <typename Writer>
void EmitScaled(const Value& root, uint64_t copies, uint64_t keeper, Writer* out) {
  // The root itself is never a copy: its own keys and values are written once, unchanged.
  out->Begin(Value::kDict);
  for (size_t i = 0; i < root.keys.size(); ++i) {
    out->Key(root.keys[i]);
    if (root.keys[i] != "IORegistryEntryChildren") {
      Emit(root.items[i], nullptr, out);
      continue;
    }
    out->Begin(Value::kArray);
    // All copies follow one another in a single children array. copies is at most 2^31, so c << 32
    // stays below 2^63.
    for (uint64_t c = 0; c < copies; ++c) {
      const Copy copy{c << 32, c == keeper};
      for (const Value& child : root.items[i].items) {
        // A direct child of the root is never left out itself; filtering starts with the
        // IORegistryEntryChildren arrays inside it.
        Emit(child, child.kind == Value::kDict ? &copy : nullptr, out);
      }
    }
    out->End();
  }
  out->End();
}

// Writes XML in the layout `ioreg -a` uses: one element a line, tab indents.
class XmlWriter {
 public:
  // depth sets the starting indent; CopyBytes uses it to measure a copy at the indent that copy
  // has in the file.
  explicit XmlWriter(int depth = 0) : depth_(depth) {}

  // Open first writes any parent tag still pending. The new container's own tag waits for its
  // first member, so an empty container becomes <dict/> or <array/>.
  void Begin(Value::Kind kind) {
    Open();
    names_.push_back(kind == Value::kDict ? "dict" : "array");
    pending_ = true;
  }
  void End() {
    const char* name = names_.back();
    names_.pop_back();
    // Nothing was written inside, so the container is one self-closing line at the current depth,
    // which was never raised.
    if (pending_) {
      pending_ = false;
      Line({"<", name, "/>"});
      return;
    }
    --depth_;
    Line({"</", name, ">"});
  }
  void Key(const std::string& key) { Element("key", Escaped(key)); }
  void Integer(bool negative, uint64_t magnitude) {
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude);
    Element("integer", text);
  }
  // Real and date are written from their input text. Integers and containers never reach here,
  // because Emit routes them elsewhere.
  void Scalar(const Value& value) {
    switch (value.kind) {
      case Value::kString: Element("string", Escaped(value.text)); break;
      case Value::kReal: Element("real", Escaped(value.text)); break;
      case Value::kDate: Element("date", Escaped(value.text)); break;
      case Value::kData: Element("data", EncodeBase64(value.text)); break;
      // The comma operator runs Open and then Line as one statement.
      case Value::kTrue: Open(), Line({"<true/>"}); break;
      case Value::kFalse: Open(), Line({"<false/>"}); break;
      default: break;
    }
  }

  // The body only; main adds kXmlHead before it and kXmlTail after it.
  const std::string& text() const { return text_; }

 private:
  // Quotes need no escape in element text.
  static std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
      switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '\r': escaped += "&#13;"; break;  // a raw one would be read back as a line feed
        default: escaped += c;
      }
    }
    return escaped;
  }
  // Writes the opening tag of a container that turned out not to be empty.
  void Open() {
    // Called before every line written inside a container.
    if (!pending_) return;
    pending_ = false;
    Line({"<", names_.back(), ">"});
    ++depth_;
  }
  void Element(const char* name, const std::string& body) {
    Open();
    Line({"<", name, ">", body, "</", name, ">"});
  }
  // Indents by depth_ tabs and joins the pieces with no separator.
  void Line(std::initializer_list<std::string_view> pieces) {
    text_.append(static_cast<size_t>(depth_), '\t');
    for (std::string_view piece : pieces) text_ += piece;
    text_ += '\n';
  }

  std::string text_;
  // Names of the open containers, innermost last; End pops the name that Begin pushed.
  std::vector<const char*> names_;
  int depth_;
  // True between a Begin and the first member or End of that container.
  bool pending_ = false;
};

// sizeof counts the terminating null of these arrays, hence the - 1 where CopiesWithin measures
// them.
constexpr char kXmlHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr char kXmlTail[] = "</plist>\n";

// Writes a binary property list (bplist00): every object once in a table,
// equal scalars (strings and keys above all) shared, containers referring to
// their members by index, offsets and references as narrow as fit.
class BinaryWriter {
 public:
  // Members arrive as object indices in the order received; in a dict that order is key, value,
  // key, value.
  void Begin(Value::Kind kind) { frames_.push_back({kind == Value::kDict, {}}); }
  // Keys are string objects in the same table as string values, so a key and an equal string share
  // one object.
  void Key(const std::string& key) { Add(Unique(StringObject(key))); }
  void End() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    std::vector<uint32_t> members;
    if (frame.dict) {  // keys first, then values
      for (size_t i = 0; i < frame.members.size(); i += 2) members.push_back(frame.members[i]);
      for (size_t i = 1; i < frame.members.size(); i += 2) members.push_back(frame.members[i]);
    } else {
      members = std::move(frame.members);
    }
    // For a dict, count is the number of pairs. start points at the first of the container's
    // references, which are appended just below.
    const uint32_t count = static_cast<uint32_t>(frame.dict ? members.size() / 2 : members.size());
    objects_.push_back({frame.dict ? uint8_t{0xD0} : uint8_t{0xA0}, count,
                        static_cast<uint32_t>(references_.size())});
    references_.insert(references_.end(), members.begin(), members.end());
    // The container is numbered after all its members, so the root, ended last, is the last
    // object. Add does nothing when no frame is open.
    Add(static_cast<uint32_t>(objects_.size() - 1));
  }
  void Integer(bool negative, uint64_t magnitude) {
    std::string bytes;
    if (negative) {
      // Negative values always take the 8-byte form holding their two's complement: -1 becomes
      // eight 0xFF bytes.
      bytes = Marked(0x13, ~magnitude + 1, 8);
    } else if (magnitude > uint64_t{INT64_MAX}) {
      // A magnitude above INT64_MAX would read as negative in that 8-byte form. It therefore takes
      // 16 bytes (0x10 | 4): eight zero bytes, then the magnitude.
      bytes = Marked(0x14, 0, 8);
      AppendBigEndian(&bytes, magnitude, 8);
    } else {
      // Non-negative values up to INT64_MAX take the narrowest width: 255 takes one byte, 256
      // takes two.
      bytes = IntegerObject(magnitude);
    }
    Add(Unique(bytes));
  }
  void Scalar(const Value& value) {
    double real = 0;
    std::string bytes;
    switch (value.kind) {
      case Value::kString: bytes = StringObject(value.text); break;
      case Value::kData: bytes = Header(0x40, value.text.size()) + value.text; break;
      case Value::kTrue: bytes = "\x09"; break;
      case Value::kFalse: bytes = "\x08"; break;
      case Value::kReal:
      case Value::kDate:
        // ReadValue already checked these texts, so the results are not tested again here.
        if (value.kind == Value::kReal) {
          ParseReal(value.text, &real);
        } else {
          ParseDate(value.text, &real);
        }
        uint64_t bits;
        // The double's bits go big-endian after the marker. Date seconds use the same 8-byte form
        // as a real.
        memcpy(&bits, &real, sizeof bits);
        bytes = Marked(value.kind == Value::kReal ? 0x23 : 0x33, bits, 8);
        break;
      default: break;
    }
    Add(Unique(bytes));
  }

  // The whole file; the last object made (the root) is the top object.
  std::string Finish() const {
    const uint64_t count = objects_.size();
    // References are object indices, so they need the width of the highest index: 256 objects fit
    // one byte, 257 need two.
    const size_t reference_size = Width(count - 1);
    std::string file = "bplist00";
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& object : objects_) {
      // Offsets count from the start of the file, including the 8-byte magic.
      offsets.push_back(file.size());
      if (object.marker == 0) {
        file.append(scalars_, object.start, object.count);
        continue;
      }
      file += Header(object.marker, object.count);
      // A dict holds 2 * count references, keys first and then values, as End stored them.
      const size_t members = object.marker == 0xD0 ? 2 * size_t{object.count} : object.count;
      for (size_t i = 0; i < members; ++i) {
        AppendBigEndian(&file, references_[object.start + i], reference_size);
      }
    }
    const uint64_t table = file.size();
    // Offsets grow with each object, so the last one is the largest and sets the width.
    const size_t offset_size = Width(offsets.empty() ? 0 : offsets.back());
    for (uint64_t offset : offsets) AppendBigEndian(&file, offset, offset_size);
    // The 32-byte trailer holds six zero bytes, the two widths, the object count, the top object's
    // index and where the offset table starts.
    file.append(6, '\0');
    file += static_cast<char>(offset_size);
    file += static_cast<char>(reference_size);
    AppendBigEndian(&file, count, 8);
    // The top object is the root, which is last in the table.
    AppendBigEndian(&file, count - 1, 8);
    AppendBigEndian(&file, table, 8);
    return file;
  }

 private:
  struct Frame {
    bool dict;
    std::vector<uint32_t> members;
  };
  // A scalar's bytes in scalars_ (marker 0), or a container: its marker, its
  // member count and where its references start in references_.
  struct Object {
    uint8_t marker;
    uint32_t count;
    uint32_t start;
  };

  // Writes the low width bytes of value, most significant first; higher bytes are dropped.
  static void AppendBigEndian(std::string* bytes, uint64_t value, size_t width) {
    for (size_t i = width; i-- > 0;) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  // A marker byte followed by a big-endian number.
  static std::string Marked(uint8_t marker, uint64_t value, size_t width) {
    std::string bytes(1, static_cast<char>(marker));
    AppendBigEndian(&bytes, value, width);
    return bytes;
  }
  // The fewest bytes (1, 2, 4 or 8) that hold `value`.
  static size_t Width(uint64_t value) {
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
  }
  // The marker's low nibble holds the log2 of the width, so 1, 2, 4 and 8 bytes give 0x10 to 0x13.
  static std::string IntegerObject(uint64_t value) {
    const size_t width = Width(value);
    const uint8_t log2_width = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    return Marked(static_cast<uint8_t>(0x10 | log2_width), value, width);
  }
  // A marker with its count in the low nibble, or followed by an integer.
  static std::string Header(uint8_t marker, uint64_t count) {
    // Counts from 15 up put 0x0F in the nibble and write the count as a following integer object.
    // A 23-character ASCII string therefore starts 0x5F 0x10 0x17.
    if (count < 15) return std::string(1, static_cast<char>(marker | count));
    std::string header(1, static_cast<char>(marker | 0x0F));
    return header += IntegerObject(count);
  }
  // ASCII text as it is, other text as UTF-16BE (the input is valid UTF-8).
  static std::string StringObject(const std::string& text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (ascii) return Header(0x50, text.size()) + text;
    std::string units;
    for (size_t i = 0; i < text.size();) {
      const uint8_t lead = static_cast<uint8_t>(text[i]);
      // Leads below 0xE0 start two bytes, below 0xF0 three, and otherwise four. lead & (0x7F >>
      // length) keeps the lead's payload bits with mask 0x1F, 0x0F or 0x07.
      const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      uint32_t code = lead < 0x80 ? lead : lead & (0x7F >> length);
      if (lead < 0x80) {
        ++i;
      } else {
        // The loop stops at the text's end, so a cut-off last sequence still yields one unit.
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
          code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        }
        i += length;
      }
      // Code points beyond 16 bits become a surrogate pair: 0x10000 gives 0xD800 and then 0xDC00.
      if (code >= 0x10000) {
        code -= 0x10000;
        AppendBigEndian(&units, 0xD800 | (code >> 10), 2);
        code = 0xDC00 | (code & 0x3FF);
      }
      AppendBigEndian(&units, code, 2);
    }
    // The count is in 16-bit units, so a surrogate pair counts twice.
    return Header(0x60, units.size() / 2) + units;
  }

  // The map is keyed by the complete encoded bytes, marker included, so a string and an integer
  // never share an object. A body seen for the first time gets the next object index, and its
  // bytes are kept in scalars_.
  uint32_t Unique(const std::string& bytes) {
    auto [it, added] = shared_.emplace(bytes, static_cast<uint32_t>(objects_.size()));
    if (added) {
      objects_.push_back({0, static_cast<uint32_t>(bytes.size()),
                          static_cast<uint32_t>(scalars_.size())});
      scalars_ += bytes;
    }
    return it->second;
  }
  void Add(uint32_t index) {
    if (!frames_.empty()) frames_.back().members.push_back(index);
  }

  // Open containers, innermost last.
  std::vector<Frame> frames_;
  // Every object in file order. Scalars point into scalars_, containers into references_.
  std::vector<Object> objects_;
  std::vector<uint32_t> references_;
  std::string scalars_;
  // Scalar bodies, hashed under the process's key.
  std::unordered_map<std::string, uint32_t, platform_hash::KeyedTextHash, std::equal_to<>> shared_;
};

// The XML size of copy `c` of the root's children, indented as in the file.
uint64_t CopyBytes(const Value& children, uint64_t c, bool keeper) {
  // Indent 2 is where the root's children sit in the file: the root dict's members are at 1 and
  // the children array's items at 2.
  XmlWriter writer(2);
  // Moved IDs can gain digits, so each copy's size depends on c.
  const Copy copy{c << 32, keeper};
  for (const Value& child : children.items) {
    Emit(child, child.kind == Value::kDict ? &copy : nullptr, &writer);
  }
  return writer.text().size();
}

// The most copies whose XML file stays within `limit` bytes, the accelerators
// in the first or the last copy; 0 when not even one fits.
uint64_t CopiesWithin(const Value& root, const Value& children, uint64_t limit, bool first) {
  XmlWriter one;
  EmitScaled(root, 1, 0, &one);
  // frame is the file without any copy: the whole one-copy file with head and tail, less copy 0
  // with its accelerators.
  const uint64_t frame = sizeof kXmlHead - 1 + one.text().size() + sizeof kXmlTail - 1 -
                         CopyBytes(children, 0, true);
  // `before`: the bytes of the copies ahead of the last one, in their final form.
  uint64_t copies = 0, before = 0;
  // Each turn asks whether one more copy fits as the last one. With last, the candidate is
  // measured with its accelerators; if the loop goes on it becomes a middle copy, so before adds
  // its size without them. With frame 1000, every copy 400 bytes and limit 1900, two copies fit
  // (1400, 1800), a third would make 2200, and 2 is returned.
  for (;;) {
    const bool keeper = first ? copies == 0 : true;
    const uint64_t last = CopyBytes(children, copies, keeper);
    if (frame + before + last > limit) return copies;
    before += keeper && !first ? CopyBytes(children, copies, false) : last;
    ++copies;
  }
}

// The two pieces are written back to back. A failing fopen, a short fwrite or a failing fclose all
// report the same error and return false.
bool WriteFile(const char* path, const std::string& first, const std::string& rest) {
  FILE* out = fopen(path, "wb");
  bool ok = out != nullptr && fwrite(first.data(), 1, first.size(), out) == first.size() &&
            fwrite(rest.data(), 1, rest.size(), out) == rest.size();
  if (out != nullptr && fclose(out) != 0) ok = false;
  return ok || Fail(std::string("cannot write ") + path);
}

// The digit test rejects a sign or leading space that strtoull would accept. errno catches
// overflow, and zero is refused, so 0 copies or 0 bytes is a usage error.
bool ParseCount(const char* text, uint64_t* count) {
  char* end = nullptr;
  errno = 0;
  *count = strtoull(text, &end, 10);
  return *text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && *count > 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> positional;
  bool binary = false;
  uint64_t byte_limit = 0;
  // --bytes is taken only once and only with a valid count after it. Otherwise the word falls into
  // the positional list, which then has the wrong length.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--binary") == 0) {
      binary = true;
    } else if (strcmp(argv[i], "--bytes") == 0 && i + 1 < argc && byte_limit == 0 &&
               ParseCount(argv[i + 1], &byte_limit)) {
      ++i;
    } else {
      positional.push_back(argv[i]);
    }
  }
  uint64_t copies = 0;
  // With --bytes there are three positional words (IN, OUT, first|last); without it there are
  // four, with COPIES third.
  const size_t wanted = byte_limit ? 3 : 4;
  // The 2^31 bound keeps c << 32 within 64 bits for every copy. Exit status 2 marks a usage error,
  // and 1 a failure while reading or writing.
  if (positional.size() != wanted || (!byte_limit && !ParseCount(positional[2], &copies)) ||
      copies > (uint64_t{1} << 31) ||
      (strcmp(positional.back(), "first") != 0 && strcmp(positional.back(), "last") != 0)) {
    fputs(kUsage, stderr);
    return 2;
  }
  const bool first = strcmp(positional.back(), "first") == 0;

  Value root;
  if (!ReadRegistry(positional[0], &root)) return 1;
  // The input must be a dict with an IORegistryEntryChildren array, because that list is what gets
  // repeated.
  const Value* children = root.kind == Value::kDict ? Find(root, "IORegistryEntryChildren") : nullptr;
  if (children == nullptr || children->kind != Value::kArray) {
    Fail(std::string(positional[0]) + " is no registry with children");
    return 1;
  }
  if (byte_limit) {
    // Copies are counted against the XML size even when --binary is set, so both forms hold the
    // same entries.
    copies = CopiesWithin(root, *children, byte_limit, first);
    if (copies == 0) {
      Fail("not one copy of the registry fits in " + std::to_string(byte_limit) + " bytes");
      return 1;
    }
  }
  // copies is at least 1 here, so the last copy is copies - 1. With one copy, both first and last
  // pick copy 0.
  const uint64_t keeper = first ? 0 : copies - 1;
  bool ok;
  if (binary) {
    BinaryWriter writer;
    EmitScaled(root, copies, keeper, &writer);
    ok = WriteFile(positional[1], writer.Finish(), "");
  } else {
    XmlWriter writer;
    EmitScaled(root, copies, keeper, &writer);
    // The head is written before the body and the tail after it.
    ok = WriteFile(positional[1], kXmlHead, writer.text() + kXmlTail);
  }
  return ok ? 0 : 1;
}
