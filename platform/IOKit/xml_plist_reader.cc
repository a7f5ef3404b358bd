// Reads the XML form of a property list into Core Foundation values: libxml2's
// push parser reports one element, end or piece of text at a time (no tree is
// built), and an explicit stack of the open containers turns them into
// immutable values, without recursion.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "keyed_hash.h"
#include "one_line_text.h"
#include "plist_reader.h"

namespace iokit {
namespace {

// Strings up to this many bytes are made once and shared by every key and
// value that holds the same text, up to kMaxSharedStrings distinct texts.
constexpr size_t kMaxSharedBytes = 64;
constexpr size_t kMaxSharedStrings = size_t{1} << 16;

// The most text one value may hold, as libxml2's tree builders allow.
constexpr size_t kMaxTextBytes = 10'000'000;

// How much of a value's text a fault quotes.
constexpr size_t kMaxQuoted = 40;

// The elements of a property list, in the order of kElementNames.
enum class Kind {
  kPlist,
  kDict,
  kArray,
  kKey,
  kString,
  kInteger,
  kReal,
  kTrue,
  kFalse,
  kDate,
  kData,
  kUnknown
};
constexpr const char* kElementNames[] = {"plist", "dict", "array", "key",  "string", "integer",
                                         "real",  "true", "false", "date", "data"};
constexpr size_t kElementCount = std::size(kElementNames);

bool IsXmlSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The first kMaxQuoted bytes or so of `text`, cut where a character starts.
std::string Cut(std::string_view text) {
  if (text.size() <= kMaxQuoted) return std::string(text);
  return std::string(text.substr(0, platform_text::CharacterStart(text, kMaxQuoted))) + "...";
}

// Appended, not prepended: GCC 12 warns falsely on a literal before a string.
std::string Quoted(std::string_view text) {
  return std::string("\"").append(Cut(Trimmed(text))).append("\"");
}

// A whole number in decimal or 0x hexadecimal with an optional sign and
// surrounding white space, from -2^63 to 2^64-1, as 128-bit high:low.
bool ParseInteger(std::string_view text, int64_t* high, uint64_t* low) {
  text = Trimmed(text);
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  uint64_t base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : UINT64_MAX;
  uint64_t magnitude = 0;
  for (char c : text) {
    const char lower = static_cast<char>(c | 0x20);
    const uint64_t digit = c >= '0' && c <= '9'           ? c - '0'
                           : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                          : base;
    if (digit >= base || __builtin_mul_overflow(magnitude, base, &magnitude) ||
        __builtin_add_overflow(magnitude, digit, &magnitude) || magnitude > limit) {
      return false;
    }
  }
  *low = negative ? 0 - magnitude : magnitude;
  *high = negative && magnitude != 0 ? -1 : 0;
  return true;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    if ((text[k] | 0x20) != lower[k]) return false;
  }
  return true;
}

// A decimal floating-point number (read the same in every locale), or nan,
// inf or infinity in any case, with an optional sign and surrounding space.
bool ParseReal(std::string_view text, double* value) {
  text = Trimmed(text);
  std::string_view body = text;
  const bool negative = !body.empty() && body[0] == '-';
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
  if (EqualsIgnoringCase(body, "nan")) {
    *value = negative ? -NAN : NAN;
    return true;
  }
  if (EqualsIgnoringCase(body, "inf") || EqualsIgnoringCase(body, "infinity")) {
    *value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // strtod would also take hexadecimal and "nan(...)": only digits pass here.
  if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.') ||
      (body.size() > 1 && (body[1] == 'x' || body[1] == 'X'))) {
    return false;
  }
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string whole(text);
  char* end = nullptr;
  *value = strtod_l(whole.c_str(), &end, c_locale);
  return end == whole.c_str() + whole.size();
}

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 0001-01-01 to the given day of the proleptic Gregorian calendar.
int64_t DaysSinceYearOne(int64_t year, int month, int day) {
  static constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int64_t past = year - 1;
  return past * 365 + past / 4 - past / 100 + past / 400 + kDaysBeforeMonth[month - 1] +
         (month > 2 && IsLeapYear(year) ? 1 : 0) + day - 1;
}

// A date as YYYY-MM-DDTHH:MM:SSZ (years 0001 to 9999), in seconds from
// 2001-01-01T00:00:00Z.
bool ParseDate(std::string_view text, CFAbsoluteTime* at) {
  text = Trimmed(text);
  static constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    if (kShape[k] == '0' ? text[k] < '0' || text[k] > '9' : text[k] != kShape[k]) return false;
  }
  auto field = [&](size_t from, size_t width) {
    int value = 0;
    for (size_t k = from; k < from + width; ++k) value = value * 10 + (text[k] - '0');
    return value;
  };
  const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  const int64_t days = DaysSinceYearOne(year, month, day) - DaysSinceYearOne(2001, 1, 1);
  *at = static_cast<CFAbsoluteTime>(days * 86400 + hour * 3600 + minute * 60 + second);
  return true;
}

// Base64 with white space anywhere; every group of four is whole, and padding
// ("xx==", "xxx=") only ends the last one.
bool DecodeBase64(std::string_view text, std::vector<UInt8>* bytes) {
  static constexpr auto kSextets = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t k = 0; k < kAlphabet.size(); ++k) {
      table[static_cast<unsigned char>(kAlphabet[k])] = static_cast<int8_t>(k);
    }
    return table;
  }();
  bytes->clear();
  uint32_t bits = 0;
  int filled = 0, padding = 0;  // padding stays counted: nothing may follow it
  for (char c : text) {
    if (IsXmlSpace(c)) continue;
    if (c == '=') {
      if (filled < 2) return false;
      ++padding;
    } else {
      const int sextet = kSextets[static_cast<unsigned char>(c)];
      if (sextet < 0 || padding > 0) return false;
      bits |= static_cast<uint32_t>(sextet);
    }
    if (++filled < 4) {
      bits <<= 6;
      continue;
    }
    const UInt8 group[] = {static_cast<UInt8>(bits >> 16), static_cast<UInt8>(bits >> 8),
                           static_cast<UInt8>(bits)};
    bytes->insert(bytes->end(), group, group + 3 - padding);
    bits = 0;
    filled = 0;
  }
  return filled == 0;
}

// The line of the byte at `offset` of a document in an encoding that libxml2
// names: a newline is one unit of 0x0A, of two bytes in UTF-16 and four in
// UCS-4, in the named byte order (little-endian when none is named).
long LineAt(std::string_view text, size_t offset, std::string_view encoding) {
  const size_t width = encoding.find("16") != std::string_view::npos ? 2
                       : encoding.find("32") != std::string_view::npos ||
                               encoding.find("UCS-4") != std::string_view::npos ||
                               encoding.find("UCS4") != std::string_view::npos
                           ? 4
                           : 1;
  const size_t newline_at = encoding.find("BE") != std::string_view::npos ? width - 1 : 0;
  long line = 1;
  for (size_t unit = 0; unit + width <= std::min(offset, text.size()); unit += width) {
    bool newline = true;
    for (size_t k = 0; k < width; ++k) newline &= text[unit + k] == (k == newline_at ? '\n' : 0);
    line += newline;
  }
  return line;
}

// Quiets libxml2's process-wide error output on this thread while a document is
// read, sending what it reports to the reader; the previous handlers come back
// after.
class XmlErrorsTo {
 public:
  XmlErrorsTo(void* context, xmlStructuredErrorFunc handler)
      : structured_(xmlStructuredError),
        structured_context_(xmlStructuredErrorContext),
        generic_(xmlGenericError),
        generic_context_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(context, handler);
    xmlSetGenericErrorFunc(nullptr, Ignore);
  }
  ~XmlErrorsTo() {
    xmlSetStructuredErrorFunc(structured_context_, structured_);
    xmlSetGenericErrorFunc(generic_context_, generic_);
  }
  XmlErrorsTo(const XmlErrorsTo&) = delete;
  XmlErrorsTo& operator=(const XmlErrorsTo&) = delete;

 private:
  static void Ignore(void*, const char*, ...) {}

  xmlStructuredErrorFunc structured_;
  void* structured_context_;
  xmlGenericErrorFunc generic_;
  void* generic_context_;
};

// Short texts met so far and the one string made for each.
using SharedStrings =
    std::unordered_map<std::string, CFStringRef, platform_hash::KeyedTextHash, std::equal_to<>>;

class XmlPlistReader {
 public:
  XmlPlistReader(HeldBytes* held, std::string* fault) : held_(held), fault_(fault) {}
  ~XmlPlistReader() {
    for (const void* value : values_) CFRelease(value);
    for (const void* key : keys_) CFRelease(key);
    for (const auto& [text, string] : shared_) CFRelease(string);
    CFRelease(top_);
    if (parser_ != nullptr) {
      // The parser makes a document of its own to hold declared entities.
      if (parser_->myDoc != nullptr) xmlFreeDoc(parser_->myDoc);
      xmlFreeParserCtxt(parser_);
    }
  }
  XmlPlistReader(const XmlPlistReader&) = delete;
  XmlPlistReader& operator=(const XmlPlistReader&) = delete;

  CFTypeRef Read(std::string_view text) {
    if (text.size() > INT_MAX) return Refuse("too large: the file is over 2 GiB");
    if (Trimmed(text).empty()) return Refuse("not a property list: line 1: the file is empty");
    text_read_ = text;
    pushed_ = std::min<size_t>(text.size(), 4);
    static std::once_flag setup;
    std::call_once(setup, [] { xmlInitParser(); });
    XmlErrorsTo errors(this, OnXmlError);
    // Only the events a property list is made of, and every declaration of the
    // document type refused: no tree is built, and nothing is fetched or expanded.
    xmlSAXHandler events{};
    events.initialized = XML_SAX2_MAGIC;
    events.startElementNs = OnStart;
    events.endElementNs = OnEnd;
    events.characters = OnCharacters;
    events.ignorableWhitespace = OnCharacters;
    events.cdataBlock = OnCharacters;
    events.reference = OnReference;
    events.comment = OnComment;
    events.processingInstruction = OnProcessingInstruction;
    events.entityDecl = OnEntityDeclaration;
    events.elementDecl = OnElementDeclaration;
    events.attributeDecl = OnAttributeDeclaration;
    events.notationDecl = OnNotationDeclaration;
    events.unparsedEntityDecl = OnUnparsedEntityDeclaration;
    // The first bytes tell the encoding; the rest is pushed in pieces.
    parser_ =
        xmlCreatePushParserCtxt(&events, this, text.data(), static_cast<int>(pushed_), nullptr);
    if (parser_ == nullptr) return Refuse("out of memory");
    xmlCtxtUseOptions(parser_, XML_PARSE_NONET);
    for (size_t k = 0; k < kElementCount; ++k) {
      interned_names_[k] = xmlDictLookup(parser_->dict, BAD_CAST kElementNames[k], -1);
    }
    size_t at = pushed_;
    do {
      const size_t piece = NextPiece(text.size() - at);
      pushed_ = at + piece;
      xmlParseChunk(parser_, text.data() + at, static_cast<int>(piece), pushed_ == text.size());
      at = pushed_;
      if (!Stopped() && Unparsed() >= kMaxXmlMarkupBytes) {
        Fail(Where("not a property list", ParserLine()) +
             "a tag, comment or declaration longer than " + std::to_string(kMaxXmlMarkupBytes) +
             " bytes");
      }
    } while (at < text.size() && !Stopped());
    if (failed_) return nullptr;
    if (!xml_error_.empty()) return Refuse(xml_error_);
    // libxml2 keeps the bytes of a character that the file cuts short.
    if (parser_->input != nullptr && parser_->input->buf != nullptr &&
        parser_->input->buf->raw != nullptr && xmlBufUse(parser_->input->buf->raw) != 0) {
      return Refuse(Where("not a property list", ParserLine()) +
                    "the file ends inside a character");
    }
    if (!parser_->wellFormed) {
      return Refuse(Where("not a property list", ParserLine()) + "the XML parser stopped");
    }
    if (top_ == nullptr) return Refuse("wrong shape: the document holds no value");
    CFTypeRef top = top_;
    top_ = nullptr;
    return top;
  }

 private:
  struct Frame {
    bool dict;
    size_t values_from;
    size_t keys_from;
    bool key_waits;  // a dictionary's <key> came and its value not yet
    long line;       // where the container starts
  };

  static XmlPlistReader* Self(void* context) { return static_cast<XmlPlistReader*>(context); }

  // The bytes of text that libxml2 holds and has not parsed: the start of a
  // tag, comment or declaration that has not ended, or a little text. A CDATA
  // section is text, handed over a few hundred bytes at each push.
  size_t Unparsed() const {
    const xmlParserInputPtr input = parser_->input;
    if (input == nullptr || input->cur == nullptr || input->end == nullptr ||
        parser_->instate == XML_PARSER_CDATA_SECTION) {
      return 0;
    }
    return static_cast<size_t>(input->end - input->cur);
  }

  // How much of the `left` bytes to push next: never so much that libxml2
  // could see markup past the limit end within it. Converted text may take
  // up to three bytes for each byte of the file, in an encoding that the
  // parser uses or that the declaration not yet read may name.
  size_t NextPiece(size_t left) const {
    const size_t held = Unparsed();  // past the limit only in a refused document
    size_t room = held < kMaxXmlMarkupBytes ? kMaxXmlMarkupBytes - held : kMaxXmlMarkupBytes;
    const xmlParserInputPtr input = parser_->input;
    if (parser_->instate == XML_PARSER_START ||
        (input != nullptr && input->buf != nullptr && input->buf->encoder != nullptr)) {
      room = std::max<size_t>(1, room / 3);
    }
    return std::min(room, left);
  }

  // True once the document is refused: the parser is stopped and what it still
  // reports is passed over.
  bool Stopped() const { return failed_ || !xml_error_.empty(); }

  void Stop() {
    if (parser_ != nullptr) xmlStopParser(parser_);
  }

  static void OnXmlError(void* context, xmlErrorPtr error) {
    auto* self = Self(context);
    if (error == nullptr || error->level < XML_ERR_ERROR || self->Stopped()) return;
    std::string_view message = error->message != nullptr ? error->message : "malformed";
    message = Trimmed(message.substr(0, message.find('\n')));
    const std::string line =
        "line " + std::to_string(error->line != 0 ? error->line : self->ConversionLine()) + ": ";
    if (error->code == XML_ERR_DOCUMENT_EMPTY) {
      // libxml2's words for a file without markup, as an empty one is refused before.
      self->xml_error_ =
          "not a property list: " + line + "the file is neither XML nor a binary property list";
    } else if (error->code == XML_ERR_INTERNAL_ERROR && message.starts_with("Excessive depth")) {
      self->xml_error_ = NestedTooDeeply(line);
    } else if (error->code == XML_ERR_DOCUMENT_END && self->AtEnd(error->line, error->int2)) {
      // libxml2 says "extra content" too where a document is cut short.
      self->xml_error_ =
          "not a property list: " + line + "the document ends before its top element is whole";
    } else {
      self->xml_error_ = "not a property list: " + line + std::string(message.substr(0, 150));
    }
    // Not stopped from here: libxml2 halting its parser inside its own error
    // report (a failed encoding conversion, for one) reads freed input. A
    // fatal error keeps further events away, and no more text is pushed.
  }

  // The line of the bytes that the document's encoding cannot convert, when
  // libxml2 reports them without a line: its raw buffer starts at them then,
  // and ends where the text pushed so far ends.
  long ConversionLine() const {
    const xmlParserInputPtr input = parser_ != nullptr ? parser_->input : nullptr;
    if (input == nullptr || input->buf == nullptr || input->buf->raw == nullptr ||
        input->buf->encoder == nullptr) {
      return parser_ != nullptr ? ParserLine() : 1;
    }
    const size_t left = xmlBufUse(input->buf->raw);
    // Only past the first line does libxml2 take in all that is pushed at once.
    if (left > pushed_ ||
        memcmp(text_read_.data() + pushed_ - left, xmlBufContent(input->buf->raw), left) != 0) {
      return ParserLine();
    }
    return LineAt(text_read_, pushed_ - left, input->buf->encoder->name);
  }

  // True when line:column (in characters) is the end of the document.
  bool AtEnd(int line, int column) const {
    const size_t last_line = text_read_.rfind('\n') + 1;  // 0 when there is one line
    if (line != 1 + std::count(text_read_.begin(), text_read_.end(), '\n')) return false;
    return column == 1 + std::count_if(text_read_.begin() + last_line, text_read_.end(),
                                       [](char c) { return (c & 0xC0) != 0x80; });
  }

  static std::string NestedTooDeeply(const std::string& line) {
    return "wrong shape: " + line + "nested more than " + std::to_string(kMaxXmlNesting) + " deep";
  }

  // The line the parser has reached.
  long ParserLine() const { return xmlSAX2GetLineNumber(parser_); }

  static std::string Where(const char* kind, long line) {
    return std::string(kind) + ": line " + std::to_string(line) + ": ";
  }
  // The fault's start, at the line of the element the reader is on.
  std::string Where(const char* kind) const { return Where(kind, line_); }

  std::nullptr_t Refuse(std::string fault) {
    *fault_ = std::move(fault);
    return nullptr;
  }

  bool Fail(std::string fault) {
    *fault_ = std::move(fault);
    failed_ = true;
    Stop();
    return false;
  }

  // The element's tag for a fault; `name` tells an unknown one.
  static std::string Tag(Kind kind, const std::string& name = "") {
    return std::string("<")
        .append(kind == Kind::kUnknown ? Cut(name) : kElementNames[static_cast<int>(kind)])
        .append(">");
  }

  // The element that a local name without a prefix names: by address when it
  // comes from the parser's dictionary, else by its text.
  Kind KindNamed(const xmlChar* name) const {
    for (size_t k = 0; k < kElementCount; ++k) {
      if (name == interned_names_[k]) return static_cast<Kind>(k);
    }
    for (size_t k = 0; k < kElementCount; ++k) {
      if (xmlStrEqual(name, BAD_CAST kElementNames[k])) return static_cast<Kind>(k);
    }
    return Kind::kUnknown;
  }

  static void OnStart(void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar*,
                      int, const xmlChar**, int, int, const xmlChar**) {
    auto* self = Self(context);
    if (self->Stopped()) return;
    self->line_ = self->ParserLine();
    self->OnElement(prefix == nullptr ? self->KindNamed(name) : Kind::kUnknown, name, prefix);
  }

  static void OnEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* self = Self(context);
    if (!self->Stopped()) self->OnEndElement();
  }

  static void OnCharacters(void* context, const xmlChar* text, int length) {
    auto* self = Self(context);
    if (self->Stopped()) return;
    self->OnText(std::string_view(reinterpret_cast<const char*>(text), length));
  }

  static void OnReference(void* context, const xmlChar*) {
    auto* self = Self(context);
    if (self->Stopped()) return;
    self->Fail(Where("not a property list", self->ParserLine()) +
               "an entity reference in a property list");
  }

  // Comments and processing instructions are passed over, except inside the
  // document type, where they are markup of its own.
  static void OnComment(void* context, const xmlChar*) { Self(context)->OnMarkup(); }
  static void OnProcessingInstruction(void* context, const xmlChar*, const xmlChar*) {
    Self(context)->OnMarkup();
  }
  void OnMarkup() {
    if (!Stopped() && parser_->inSubset != 0) Declares();
  }

  static void OnEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*,
                                  const xmlChar*, xmlChar*) {
    Self(context)->Declares();
  }
  static void OnElementDeclaration(void* context, const xmlChar*, int, xmlElementContentPtr) {
    Self(context)->Declares();
  }
  static void OnAttributeDeclaration(void* context, const xmlChar*, const xmlChar*, int, int,
                                     const xmlChar*, xmlEnumerationPtr values) {
    xmlFreeEnumeration(values);  // the handler owns them
    Self(context)->Declares();
  }
  static void OnNotationDeclaration(void* context, const xmlChar*, const xmlChar*,
                                    const xmlChar*) {
    Self(context)->Declares();
  }
  static void OnUnparsedEntityDeclaration(void* context, const xmlChar*, const xmlChar*,
                                          const xmlChar*, const xmlChar*) {
    Self(context)->Declares();
  }

  // Declarations of its own could bring in entities: none are read.
  void Declares() {
    if (Stopped()) return;
    // Only comments and processing instructions can come before the type.
    const size_t at = std::min(text_read_.find("<!DOCTYPE"), text_read_.size());
    Fail("not a property list: line " +
         std::to_string(1 + std::count(text_read_.begin(), text_read_.begin() + at, '\n')) +
         ": the document type declares entities or other markup of its own");
  }

  bool OnElement(Kind kind, const xmlChar* local_name, const xmlChar* prefix) {
    auto name = [&] {
      std::string whole = prefix != nullptr ? reinterpret_cast<const char*>(prefix) + std::string(":")
                                            : std::string();
      return whole.append(reinterpret_cast<const char*>(local_name));
    };
    if (scalar_ != Kind::kUnknown) {
      return Fail(Where("wrong types") + Tag(scalar_) + " holds an element " + Tag(kind, name()));
    }
    switch (kind) {
      case Kind::kUnknown:
        return Fail(Where("wrong types") + Tag(kind, name()) + " is not a property-list element");
      case Kind::kPlist:
        if (in_plist_ || top_ != nullptr || !frames_.empty()) {
          return Fail(Where("wrong shape") + "<plist> inside a property list");
        }
        in_plist_ = true;
        plist_line_ = line_;
        return true;
      case Kind::kDict:
      case Kind::kArray:
        if (frames_.size() >= static_cast<size_t>(kMaxXmlNesting)) {
          return Fail(NestedTooDeeply("line " + std::to_string(line_) + ": "));
        }
        frames_.push_back({kind == Kind::kDict, values_.size(), keys_.size(), false, line_});
        return true;
      default:
        scalar_ = kind;
        scalar_line_ = line_;
        text_.clear();
        return true;
    }
  }

  // Closes the element that ends; its faults name the line it starts on.
  bool OnEndElement() {
    if (scalar_ != Kind::kUnknown) {
      line_ = scalar_line_;
      return CloseScalar();
    }
    if (!frames_.empty()) {
      line_ = frames_.back().line;
      return CloseContainer();
    }
    line_ = plist_line_;
    if (top_ == nullptr) return Fail(Where("wrong shape") + "<plist> holds no value");
    in_plist_ = false;
    return true;
  }

  bool OnText(std::string_view text) {
    if (scalar_ != Kind::kUnknown) {
      if (text.size() > kMaxTextBytes - text_.size()) {
        return Fail(Where("too large", scalar_line_) + Tag(scalar_) + " holds more than " +
                    std::to_string(kMaxTextBytes) + " bytes of text");
      }
      text_.append(text);
      return true;
    }
    if (Trimmed(text).empty()) return true;
    return Fail(Where("wrong shape", ParserLine()) + "text " + Quoted(text) + " outside a value");
  }

  // Makes the value of the scalar element that just ended from its text.
  bool CloseScalar() {
    const Kind kind = scalar_;
    scalar_ = Kind::kUnknown;
    CFTypeRef value = nullptr;
    switch (kind) {
      case Kind::kKey:
      case Kind::kString:
        return AddString(kind == Kind::kKey);
      case Kind::kTrue:
      case Kind::kFalse:
        if (!Trimmed(text_).empty()) {
          return Fail(Where("wrong types") + Tag(kind) + " holds text " + Quoted(text_));
        }
        // The two booleans are constants that every value shares: nothing is made.
        return AddValue(CFRetain(kind == Kind::kTrue ? kCFBooleanTrue : kCFBooleanFalse), false);
      case Kind::kInteger: {
        int64_t high;
        uint64_t low;
        if (!ParseInteger(text_, &high, &low)) {
          return Fail(Where("wrong types") + Quoted(text_) + " is not an integer");
        }
        if (!Charge(NumberCost())) return false;
        value = NewIntegerNumber(high, low);
        break;
      }
      case Kind::kReal: {
        double real;
        if (!ParseReal(text_, &real)) {
          return Fail(Where("wrong types") + Quoted(text_) + " is not a real number");
        }
        if (!Charge(NumberCost())) return false;
        value = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &real);
        break;
      }
      case Kind::kDate: {
        CFAbsoluteTime at;
        if (!ParseDate(text_, &at)) {
          return Fail(Where("wrong types") + Quoted(text_) +
                      " is not a date (YYYY-MM-DDTHH:MM:SSZ)");
        }
        if (!Charge(DateCost())) return false;
        value = CFDateCreate(kCFAllocatorDefault, at);
        break;
      }
      case Kind::kData:
        if (!DecodeBase64(text_, &bytes_)) {
          return Fail(Where("wrong types") + Quoted(text_) + " is not base64");
        }
        if (!Charge(DataCost(bytes_.size()))) return false;
        value =
            CFDataCreate(kCFAllocatorDefault, bytes_.data(), static_cast<CFIndex>(bytes_.size()));
        break;
      default:
        return Fail(Where("wrong types") + "an element that holds no value");
    }
    if (value == nullptr) return Fail("out of memory");
    return AddValue(value, false);
  }

  // Adds what the next thing made costs; false (the load refused) past the limit.
  bool Charge(uint64_t bytes) { return held_->Charge(bytes) || Fail(TooMuchHeld(*held_)); }

  // Makes a key or string from the text, shared with the earlier ones of the
  // same text when it is short. Each reference is charged the whole string:
  // whoever walks the values meets it once for each.
  bool AddString(bool key) {
    if (!Charge(StringCost(std::string_view(text_)))) return false;
    CFStringRef string = nullptr;
    auto found =
        text_.size() <= kMaxSharedBytes ? shared_.find(std::string_view(text_)) : shared_.end();
    if (found != shared_.end()) {
      string = static_cast<CFStringRef>(CFRetain(found->second));
    } else {
      string =
          CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text_.data()),
                                  static_cast<CFIndex>(text_.size()), kCFStringEncodingUTF8, false);
      if (string == nullptr) return Fail("out of memory");
      if (text_.size() <= kMaxSharedBytes && shared_.size() < kMaxSharedStrings) {
        if (!Charge(SharedEntryCost(text_.size()))) {
          CFRelease(string);
          return false;
        }
        shared_.emplace(text_, static_cast<CFStringRef>(CFRetain(string)));
      }
    }
    return AddValue(string, key);
  }

  // What one entry of the table of shared strings takes: its node (the link,
  // the text, the string and the kept hash), the text's own block when it is
  // too long to sit in the node, and about one bucket.
  static uint64_t SharedEntryCost(size_t bytes) {
    static const size_t kInlineBytes = std::string().capacity();
    return HeapBlockCost(sizeof(void*) + sizeof(SharedStrings::value_type) + sizeof(size_t)) +
           (bytes > kInlineBytes ? HeapBlockCost(bytes + 1) : 0) + sizeof(void*);
  }

  // Closes the innermost container and makes its value from what it holds.
  bool CloseContainer() {
    const Frame frame = frames_.back();
    if (frame.key_waits) {
      return Fail(Where("wrong shape") + "the <key> " + KeyText(keys_.back()) + " has no value");
    }
    const auto count = static_cast<CFIndex>(values_.size() - frame.values_from);
    if (!Charge(frame.dict ? DictionaryCost(count) : ArrayCost(count))) return false;
    frames_.pop_back();
    CFTypeRef value = frame.dict
                          ? static_cast<CFTypeRef>(CFDictionaryCreate(
                                kCFAllocatorDefault, keys_.data() + frame.keys_from,
                                values_.data() + frame.values_from, count,
                                &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks))
                          : CFArrayCreate(kCFAllocatorDefault, values_.data() + frame.values_from,
                                          count, &kCFTypeArrayCallBacks);
    for (size_t k = frame.values_from; k < values_.size(); ++k) CFRelease(values_[k]);
    for (size_t k = frame.keys_from; k < keys_.size(); ++k) CFRelease(keys_[k]);
    values_.resize(frame.values_from);
    keys_.resize(frame.keys_from);
    if (value == nullptr) return Fail("out of memory");
    return AddValue(value, false);
  }

  // The start of a key's text, quoted, for a fault.
  static std::string KeyText(const void* key) {
    const auto string = static_cast<CFStringRef>(key);
    UInt8 text[kMaxQuoted * 3];
    CFIndex used = 0;
    const CFIndex length = CFStringGetLength(string);
    CFStringGetBytes(string, CFRangeMake(0, std::min<CFIndex>(length, kMaxQuoted)),
                     kCFStringEncodingUTF8, '?', false, text, sizeof text, &used);
    return Quoted(std::string(reinterpret_cast<const char*>(text), used) +
                  (length > static_cast<CFIndex>(kMaxQuoted) ? "..." : ""));
  }

  // Puts a new value (owned, released on a fault) where the document places it.
  bool AddValue(CFTypeRef value, bool key) {
    if (frames_.empty()) {
      if (key || top_ != nullptr) {
        CFRelease(value);
        return Fail(Where("wrong shape") +
                    (key ? "a <key> outside a <dict>" : "more than one value at the top"));
      }
      top_ = value;
      return true;
    }
    Frame& frame = frames_.back();
    if (key != (frame.dict && !frame.key_waits)) {
      CFRelease(value);
      return Fail(Where("wrong shape") +
                  (!frame.dict       ? "a <key> in an <array>"
                   : frame.key_waits ? "the <key> " + KeyText(keys_.back()) + " has no value"
                                     : "a value in a <dict> without its <key>"));
    }
    if (!RoomForOneMore(key ? &keys_ : &values_)) {
      CFRelease(value);
      return false;
    }
    if (frame.dict) frame.key_waits = key;
    (key ? keys_ : values_).push_back(value);
    return true;
  }

  // Makes room for one more pending value or key: the list's larger block is
  // charged before it grows (the old one is freed, so only the difference).
  bool RoomForOneMore(std::vector<const void*>* pending) {
    if (pending->size() < pending->capacity()) return true;
    const size_t more = std::max<size_t>(16, 2 * pending->capacity());
    const uint64_t was =
        pending->capacity() != 0 ? HeapBlockCost(pending->capacity() * sizeof(const void*)) : 0;
    if (!Charge(HeapBlockCost(more * sizeof(const void*)) - was)) return false;
    pending->reserve(more);
    return true;
  }

  HeldBytes* held_;
  std::string* fault_;
  std::string_view text_read_;  // the whole document
  size_t pushed_ = 0;           // how much of it is pushed to the parser
  xmlParserCtxtPtr parser_ = nullptr;
  std::string xml_error_;  // the first error libxml2 reported
  bool failed_ = false;    // the reader refused the document
  long line_ = 0;          // where the element being read or closed starts
  long plist_line_ = 0;    // where <plist> starts
  long scalar_line_ = 0;   // where the open scalar element starts
  // The open containers, innermost last; the values and keys they hold so far
  // (each owned) are kept together, innermost container's last.
  std::vector<Frame> frames_;
  std::vector<const void*> values_;
  std::vector<const void*> keys_;
  const xmlChar* interned_names_[kElementCount] = {};  // of kElementNames, in the parser's dictionary
  Kind scalar_ = Kind::kUnknown;  // the scalar element open now, if any
  std::string text_;              // its text so far
  std::vector<UInt8> bytes_;
  bool in_plist_ = false;
  CFTypeRef top_ = nullptr;
  SharedStrings shared_;
};

}  // namespace

CFTypeRef ReadXmlPropertyList(std::string_view text, HeldBytes* held, std::string* fault) {
  fault->clear();
  XmlPlistReader reader(held, fault);
  return reader.Read(text);
}

}  // namespace iokit
