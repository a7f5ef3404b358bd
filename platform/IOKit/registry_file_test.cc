// Tests of reading registry files: value types and number widths, bad files,
// the file named by PLATFORM_IOREGISTRY_FILE and reloading when it changes.
#include "registry_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binary_plist_test_writer.h"
#include "iokit_test_support.h"
#include "plist_reader.h"

namespace iokit_test {
namespace {

using bplist_test::Array;
using bplist_test::Ascii;
using bplist_test::BigEndian;
using bplist_test::BinaryPlist;
using bplist_test::Data;
using bplist_test::Dictionary;
using bplist_test::NestedArrays;
using bplist_test::Ref;
using bplist_test::Utf16;

// The root's properties in a fresh copy the caller releases.
CFMutableDictionaryRef RootProperties() {
  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  CFMutableDictionaryRef properties = nullptr;
  EXPECT_EQ(kIOReturnSuccess,
            IORegistryEntryCreateCFProperties(root, &properties, kCFAllocatorDefault, 0));
  IOObjectRelease(root);
  return properties;
}

int CountRootChildren() {
  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  io_iterator_t iterator = 0;
  EXPECT_EQ(kIOReturnSuccess, IORegistryEntryGetChildIterator(root, "IOService", &iterator));
  int count = static_cast<int>(DrainNames(iterator).size());
  IOObjectRelease(root);
  return count;
}

// One root-entry property "V" holding the given value.
std::string OneValue(const std::string& value_xml) { return Plist("<key>V</key>" + value_xml); }

std::string Repeated(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * times);
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// `depth` arrays, each holding the next, around a true, as XML.
std::string NestedArraysXml(int depth) {
  return Repeated("<array>", depth) + "<true/>" + Repeated("</array>", depth);
}

// A top dictionary with one key object (a whole object, marker included)
// holding true.
std::string OneKeyPlist(const std::string& key) {
  return BinaryPlist({"\xD1" + Ref(1) + Ref(2), key, "\x09"});
}

// A date of `seconds` since 2001, and a 16-byte integer, high half first.
std::string DateObject(double seconds) {
  uint64_t bits;
  memcpy(&bits, &seconds, sizeof bits);
  return "\x33" + BigEndian(bits, 8);
}
std::string Int128Object(uint64_t high, uint64_t low) {
  return "\x14" + BigEndian(high, 8) + BigEndian(low, 8);
}

// A binary registry whose root holds property "V": object 0 is the root, 1 the
// key "V", 2 the value; `more` follow as objects 3 on.
std::string BinaryValuePlist(const std::string& value, const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {Dictionary({1}, {2}), Ascii("V"), value};
  objects.insert(objects.end(), more.begin(), more.end());
  return BinaryPlist(objects);
}

// A binary registry with one child entry of class "C" whose `key` holds
// `value`: objects 0 to 7 are fixed, `more` follow as objects 8 on.
std::string BinaryEntryPlist(const std::string& key, const std::string& value,
                             const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {Dictionary({1}, {2}),
                                      Ascii("IORegistryEntryChildren"),
                                      Array({3}),
                                      Dictionary({4, 6}, {5, 7}),
                                      Ascii("IOObjectClass"),
                                      Ascii("C"),
                                      Ascii(key),
                                      value};
  objects.insert(objects.end(), more.begin(), more.end());
  return BinaryPlist(objects);
}

std::string Sized(int bits, const std::string& value) {
  return "<dict><key>IONumberBits</key><integer>" + std::to_string(bits) +
         "</integer><key>IONumberValue</key><integer>" + value + "</integer></dict>";
}

// An entry `name` of class "C" under the root whose place in `plane` has the
// name `name_there` (none when empty) and the parents at `parents`.
std::string InPlaneXml(const std::string& name, const std::string& plane,
                       const std::string& name_there, const std::vector<std::string>& parents) {
  std::string record = name_there.empty() ? ""
                                          : "<key>IORegistryEntryName</key><string>" +
                                                name_there + "</string>";
  record += "<key>IORegistryEntryParents</key><array>";
  for (const std::string& parent : parents) record += "<string>" + parent + "</string>";
  return EntryXml("C", name,
                  "<key>IORegistryEntryPlanes</key><dict><key>" + plane + "</key><dict>" +
                      record + "</array></dict></dict>");
}

using RegistryFileTest = IOKitTest;

TEST_F(RegistryFileTest, IntegersAreThirtyTwoBitsWhenTheyFitUnlessSized) {
  static const struct {
    std::string xml;
    CFNumberType type;
    int64_t value;
  } kCases[] = {
      {"<integer>1</integer>", kCFNumberSInt32Type, 1},
      {"<integer>-2147483648</integer>", kCFNumberSInt32Type, INT32_MIN},
      {"<integer>2147483647</integer>", kCFNumberSInt32Type, INT32_MAX},
      {"<integer>2147483648</integer>", kCFNumberSInt64Type, 2147483648LL},
      {"<integer>-2147483649</integer>", kCFNumberSInt64Type, -2147483649LL},
      {"<integer>370000000000</integer>", kCFNumberSInt64Type, 370000000000LL},
      {Sized(64, "370000000"), kCFNumberSInt64Type, 370000000},
      {Sized(64, "-1"), kCFNumberSInt64Type, -1},
      {Sized(32, "7"), kCFNumberSInt32Type, 7},
      {Sized(32, "4294967295"), kCFNumberSInt32Type, -1},  // cut to 32 bits
      {"<integer>9223372036854775807</integer>", kCFNumberSInt64Type, INT64_MAX},
      {"<integer>-9223372036854775808</integer>", kCFNumberSInt64Type, INT64_MIN},
      {"<integer> +0x7fffffff\n</integer>", kCFNumberSInt32Type, INT32_MAX},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(IOTestLoadRegistryXML(OneValue(c.xml).c_str())) << c.xml;
    CFMutableDictionaryRef properties = RootProperties();
    CFTypeRef value = CFDictionaryGetValue(properties, CFSTR("V"));
    ASSERT_NE(nullptr, value) << c.xml;
    ASSERT_EQ(CFNumberGetTypeID(), CFGetTypeID(value)) << c.xml;
    CFNumberRef number = static_cast<CFNumberRef>(value);
    EXPECT_EQ(c.type, CFNumberGetType(number)) << c.xml;
    int64_t read = 0;
    EXPECT_TRUE(CFNumberGetValue(number, kCFNumberSInt64Type, &read)) << c.xml;
    EXPECT_EQ(c.value, read) << c.xml;
    CFRelease(properties);
  }
}

TEST_F(RegistryFileTest, EveryPropertyListTypeLoads) {
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist("<key>Real</key><real>1.5</real>"
            "<key>Text</key><string>Gr\xc3\xbc\xc3\x9f"
            "e</string>"
            "<key>Data</key><data>AAEC</data>"
            "<key>Date</key><date>2001-01-02T00:00:00Z</date>"
            "<key>Yes</key><true/><key>No</key><false/>"
            "<key>List</key><array><integer>1</integer><string>x</string></array>"
            "<key>Dict</key><dict><key>Inner</key><dict/></dict>")
          .c_str()));
  CFMutableDictionaryRef properties = RootProperties();

  CFNumberRef real = static_cast<CFNumberRef>(CFDictionaryGetValue(properties, CFSTR("Real")));
  EXPECT_EQ(kCFNumberFloat64Type, CFNumberGetType(real));
  double number = 0;
  CFNumberGetValue(real, kCFNumberFloat64Type, &number);
  EXPECT_EQ(1.5, number);

  EXPECT_EQ(
      "Gr\xc3\xbc\xc3\x9f"
      "e",
      Text(CFDictionaryGetValue(properties, CFSTR("Text"))));
  EXPECT_EQ(5, CFStringGetLength(
                   static_cast<CFStringRef>(CFDictionaryGetValue(properties, CFSTR("Text")))));

  CFDataRef data = static_cast<CFDataRef>(CFDictionaryGetValue(properties, CFSTR("Data")));
  ASSERT_EQ(3, CFDataGetLength(data));
  EXPECT_EQ(2, CFDataGetBytePtr(data)[2]);

  CFDateRef date = static_cast<CFDateRef>(CFDictionaryGetValue(properties, CFSTR("Date")));
  EXPECT_EQ(86400.0, CFDateGetAbsoluteTime(date));

  EXPECT_EQ(kCFBooleanTrue, CFDictionaryGetValue(properties, CFSTR("Yes")));
  EXPECT_EQ(kCFBooleanFalse, CFDictionaryGetValue(properties, CFSTR("No")));

  CFArrayRef list = static_cast<CFArrayRef>(CFDictionaryGetValue(properties, CFSTR("List")));
  ASSERT_EQ(2, CFArrayGetCount(list));
  EXPECT_EQ("x", Text(CFArrayGetValueAtIndex(list, 1)));

  CFDictionaryRef dict =
      static_cast<CFDictionaryRef>(CFDictionaryGetValue(properties, CFSTR("Dict")));
  CFTypeRef inner = CFDictionaryGetValue(dict, CFSTR("Inner"));
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(CFDictionaryGetTypeID(), CFGetTypeID(inner));
  CFRelease(properties);
}

TEST_F(RegistryFileTest, ObjectKeysAreNotProperties) {
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist(ChildrenXml({EntryXml("IOService", "S",
                                  "<key>IORegistryEntryID</key><integer>4294967552</integer>"
                                  "<key>IOServiceState</key><integer>30</integer>"
                                  "<key>IOServiceBusyTime</key><integer>0</integer>"
                                  "<key>IOObjectRetainCount</key><integer>4</integer>"
                                  "<key>IORegistryEntryLocation</key><string>3</string>"
                                  "<key>Own</key><integer>1</integer>")}))
          .c_str()));
  io_registry_entry_t entry = IORegistryEntryFromPath(kIOMasterPortDefault, "IOService:/S@3");
  ASSERT_NE(0u, entry);
  CFMutableDictionaryRef properties = nullptr;
  ASSERT_EQ(kIOReturnSuccess,
            IORegistryEntryCreateCFProperties(entry, &properties, kCFAllocatorDefault, 0));
  EXPECT_EQ(1, CFDictionaryGetCount(properties));
  EXPECT_TRUE(CFDictionaryContainsKey(properties, CFSTR("Own")));
  uint64_t id = 0;
  EXPECT_EQ(kIOReturnSuccess, IORegistryEntryGetRegistryEntryID(entry, &id));
  EXPECT_EQ(4294967552ull, id);
  EXPECT_EQ(5u, IOObjectGetRetainCount(entry));
  CFRelease(properties);
  IOObjectRelease(entry);

  // The root lists every plane, also those only an entry names.
  CFMutableDictionaryRef root = RootProperties();
  CFDictionaryRef planes =
      static_cast<CFDictionaryRef>(CFDictionaryGetValue(root, CFSTR(kIORegistryPlanesKey)));
  ASSERT_NE(nullptr, planes);
  EXPECT_EQ(1, CFDictionaryGetCount(planes));
  EXPECT_TRUE(CFDictionaryContainsKey(planes, CFSTR("IOService")));
  CFRelease(root);
}

TEST_F(RegistryFileTest, NameDefaultsToTheClassName) {
  ASSERT_TRUE(
      IOTestLoadRegistryXML(Plist(ChildrenXml({"<dict><key>IOObjectClass</key><string>IOResources"
                                               "</string></dict>"}))
                                .c_str()));
  EXPECT_EQ(std::vector<std::string>{"IOResources"}, MatchNames("IOService"));
}

// Plane parents are found wherever the file places them: later entries, and
// paths through entries that get their own place in the plane later.
TEST_F(RegistryFileTest, PlaneParentsMayComeLaterInTheFile) {
  auto in_tree = [](const std::string& name, const std::string& parent) {
    return EntryXml("IOService", name,
                    "<key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key><dict>"
                    "<key>IORegistryEntryParents</key><array><string>" +
                        parent + "</string></array></dict></dict>");
  };
  ASSERT_TRUE(IOTestLoadRegistryXML(Plist(ChildrenXml({
                                              in_tree("e", "IOService:/a"),
                                              in_tree("c", "IODeviceTree:/a/b"),
                                              in_tree("b", "IODeviceTree:/a"),
                                              in_tree("a", "IODeviceTree:/"),
                                              in_tree("d", "IOService:/a"),
                                          }))
                                        .c_str()));
  static const struct {
    const char* entry;
    const char* path;
  } kCases[] = {
      {"IOService:/a", "IODeviceTree:/a"},
      {"IOService:/b", "IODeviceTree:/a/b"},
      {"IOService:/c", "IODeviceTree:/a/b/c"},
      {"IOService:/d", "IODeviceTree:/a/d"},
      {"IOService:/e", "IODeviceTree:/a/e"},  // waited for a to join the plane
  };
  for (const auto& c : kCases) {
    io_registry_entry_t entry = IORegistryEntryFromPath(kIOMasterPortDefault, c.entry);
    EXPECT_EQ(c.path, PathOf(entry, "IODeviceTree")) << c.entry;
    IOObjectRelease(entry);
  }
}

// Entries linked by their paths under a parent that keeps gaining children
// load in time linear in their number (a parent's children by name are kept
// up, not looked through again for every link): 20,000 pairs.
TEST_F(RegistryFileTest, ManyChildrenLinkUnderOneParentByTheirPaths) {
  auto in_tree = [](const std::string& name, const std::string& parent) {
    return EntryXml("IOService", name,
                    "<key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key><dict>"
                    "<key>IORegistryEntryParents</key><array><string>" +
                        parent + "</string></array></dict></dict>");
  };
  constexpr int kPairs = 20000;
  std::vector<std::string> entries{in_tree("P", "IODeviceTree:/")};
  for (int i = 0; i < kPairs; ++i) {
    // Appended, not prepended: GCC 12 warns falsely on a literal before a string.
    const std::string x = std::string("x").append(std::to_string(i));
    entries.push_back(in_tree(x, "IODeviceTree:/P"));
    entries.push_back(in_tree(std::string("y").append(std::to_string(i)),
                              std::string("IODeviceTree:/P/").append(x)));
  }
  ASSERT_TRUE(IOTestLoadRegistryXML(Plist(ChildrenXml(entries)).c_str()));
  for (int i : {0, kPairs / 2, kPairs - 1}) {
    const std::string y = "IOService:/y" + std::to_string(i);
    io_registry_entry_t entry = IORegistryEntryFromPath(kIOMasterPortDefault, y.c_str());
    EXPECT_EQ("IODeviceTree:/P/x" + std::to_string(i) + "/y" + std::to_string(i),
              PathOf(entry, "IODeviceTree"));
    IOObjectRelease(entry);
  }
}

// Each bad file gives one line on stderr naming the file and the fault, then
// an empty registry.
TEST_F(RegistryFileTest, BadFilesGiveOneLineAndAnEmptyRegistry) {
  TempDir dir;
  mkdir((dir.path() + "/folder.plist").c_str(), 0755);
  mkfifo((dir.path() + "/fifo.plist").c_str(), 0644);  // no writer: reading must not wait
  symlink("/dev/zero", (dir.path() + "/endless.plist").c_str());
  const std::string kChild = EntryXml("IOService", "ok");
  static const struct {
    const char* label;
    std::string content;  // written to the file unless empty
    const char* fault;
  } kCases[] = {
      {"missing.plist", "", "cannot open: No such file or directory"},
      {"folder.plist", "", "cannot read: Is a directory"},
      {"empty.plist", "", "not a property list"},
      {"fifo.plist", "", "cannot read: not a regular file"},
      {"endless.plist", "", "cannot read: not a regular file"},
      {"garbage.plist", "this is not a property list", "not a property list"},
      {"truncated.plist", "<plist version=\"1.0\"><dict><key>a</key>", "not a property list"},
      {"array.plist", "<plist version=\"1.0\"><array/></plist>",
       "wrong shape: the top level is not a dictionary"},
      {"no_class.plist",
       Plist(ChildrenXml({"<dict><key>IORegistryEntryName</key><string>x"
                          "</string></dict>"})),
       "wrong shape: entry IOService:/, child 0: IOObjectClass is missing"},
      {"children_dict.plist", Plist("<key>IORegistryEntryChildren</key><dict/>"),
       "IORegistryEntryChildren is not an array"},
      {"child_string.plist", Plist(ChildrenXml({kChild, "<string/>"})),
       "wrong shape: entry IOService:/: child 1 is not a dictionary"},
      {"name_number.plist",
       Plist(ChildrenXml({"<dict><key>IOObjectClass</key><string>C</string>"
                          "<key>IORegistryEntryName</key><integer>1</integer>"
                          "</dict>"})),
       "IORegistryEntryName is not a string"},
      {"class_number.plist", Plist(ChildrenXml({"<dict><key>IOObjectClass</key><true/></dict>"})),
       "IOObjectClass is not a string"},
      {"busy_string.plist",
       Plist(ChildrenXml({EntryXml("C", "x",
                                   "<key>IOServiceBusyState</key>"
                                   "<string>0</string>")})),
       "wrong types: entry IOService:/x: IOServiceBusyState is not an integer"},
      // Format characters in a fault line, from a value and from an entry path.
      {"value_format.plist",
       OneValue("<integer>1\xC2\xAD"
                "2</integer>"),
       "\"1\\u{00AD}2\" is not an integer"},
      {"path_format.plist",
       Plist(ChildrenXml({EntryXml("C", "x\xF3\xA0\x80\x81",
                                   "<key>IOServiceBusyState</key><string>0</string>")})),
       "entry IOService:/x\\u{E0001}: IOServiceBusyState is not an integer"},
      {"superclasses_string.plist",
       Plist(ChildrenXml({EntryXml("C", "x",
                                   "<key>IOObjectSuperclasses</key>"
                                   "<string>IOService</string>")})),
       "IOObjectSuperclasses is not an array"},
      {"superclass_cycle.plist",
       Plist(ChildrenXml({EntryXml("A", "a",
                                   "<key>IOObjectSuperclasses</key><array><string>B</string>"
                                   "<string>A</string></array>")})),
       "the superclasses of class A form a cycle"},
      {"superclass_conflict.plist",
       Plist(ChildrenXml({EntryXml("A", "a",
                                   "<key>IOObjectSuperclasses</key><array><string>B</string>"
                                   "</array>"),
                          EntryXml("A", "b",
                                   "<key>IOObjectSuperclasses</key><array><string>C</string>"
                                   "</array>")})),
       "class A is declared with two different superclasses"},
      {"bits_16.plist", Plist("<key>V</key>" + Sized(16, "1")),
       "property \"V\": a sized number needs IONumberBits 32 or 64"},
      {"bits_extra.plist",
       Plist("<key>V</key><dict><key>IONumberBits</key><integer>64</integer>"
             "<key>IONumberValue</key><integer>1</integer><key>X</key>"
             "<true/></dict>"),
       "a sized number needs"},
      {"plane_parent_missing.plist",
       Plist(
           ChildrenXml({EntryXml("C", "x",
                                 "<key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key>"
                                 "<dict><key>IORegistryEntryParents</key><array>"
                                 "<string>IODeviceTree:/nowhere</string></array></dict></dict>")})),
       "entry IOService:/x: no parent IODeviceTree:/nowhere in plane "
       "IODeviceTree"},
      {"plane_without_parents.plist",
       Plist(ChildrenXml({EntryXml("C", "x",
                                   "<key>IORegistryEntryPlanes</key><dict><key>IOPower</key>"
                                   "<dict/></dict>")})),
       "plane IOPower: IORegistryEntryParents is missing"},
      {"plane_cycle.plist",
       Plist(
           ChildrenXml({EntryXml("C", "x",
                                 "<key>IORegistryEntryPlanes</key><dict><key>IOService</key><dict>"
                                 "<key>IORegistryEntryParents</key><array><string>IOService:/x/y"
                                 "</string></array></dict></dict>" +
                                     ChildrenXml({EntryXml("C", "y")}))})),
       "its parent IOService:/x/y in plane IOService makes a cycle"},
      {"root_with_parents.plist",
       Plist("<key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key><dict>"
             "<key>IORegistryEntryParents</key><array><string>IODeviceTree:/</string></array>"
             "</dict></dict>"),
       "wrong shape: the root entry has no parents"},
      {"root_planes_array.plist", Plist("<key>IORegistryPlanes</key><array/>"),
       "the root's IORegistryPlanes is not a dictionary"},
      // Values hidden from a scan, and texts that are no value of their kind.
      {"integer_beyond.plist", OneValue("<integer>18446744073709551616</integer>"),
       "wrong types: line 2: \"18446744073709551616\" is not an integer"},
      {"integer_below.plist", OneValue("<integer>-9223372036854775809</integer>"),
       "\"-9223372036854775809\" is not an integer"},
      {"integer_text.plist", OneValue("<integer>12abc</integer>"), "\"12abc\" is not an integer"},
      {"integer_empty.plist", OneValue("<integer/>"), "\"\" is not an integer"},
      {"integer_comment.plist", OneValue("<integer>5<!-- x -->99999999999999999999</integer>"),
       "is not an integer"},
      {"date_garbage.plist", OneValue("<date>garbage</date>"), "is not a date"},
      {"date_empty.plist", OneValue("<date></date>"), "is not a date"},
      {"date_out_of_range.plist", OneValue("<date>2020-13-45T99:99:99Z</date>"), "is not a date"},
      {"base64_bang.plist", OneValue("<data>!!!!</data>"), "is not base64"},
      {"base64_short.plist", OneValue("<data>QUJDRA</data>"), "is not base64"},
      {"integer_32_bytes.plist", BinaryValuePlist("\x15" + std::string(32, '\x01')),
       "wrong types: an integer of 32 bytes or more"},
      // Nesting: an attribute that looks like the end of an empty tag is only
      // an attribute.
      {"deep.plist", OneValue(Repeated("<array>", 200000) + Repeated("</array>", 200000)),
       "nested more than"},
      {"attribute_trick.plist",
       OneValue(Repeated("<array a=\"/>\">", 150000) + Repeated("</array>", 150000)),
       "nested more than"},
      {"deep_binary.plist", NestedArrays(200000, 1), "wrong shape: nested more than"},
      {"deep_property.plist", OneValue(NestedArraysXml(129)), "property \"V\": nested too deeply"},
      {"deep_empty_property.plist", OneValue(Repeated("<array>", 129) + Repeated("</array>", 129)),
       "property \"V\": nested too deeply"},
      {"key_newline.plist", Plist("<key>a\nb</key>" + Sized(16, "1")),
       "property \"a\\nb\": a sized number needs"},
      // Zero characters where the API's C strings cannot carry them.
      {"class_zero.plist",
       BinaryPlist({"\xD1" + Ref(1) + Ref(2), "\x5DIOObjectClass",
                    std::string("\x63\x00\x41\x00\x00\x00\x42", 7)}),
       "wrong types: the root entry: IOObjectClass holds the character U+0000"},
      {"location_zero.plist",
       BinaryEntryPlist("IORegistryEntryLocation", Utf16(std::u16string(u"1\0", 2))),
       "IORegistryEntryLocation holds the character U+0000"},
      {"superclass_zero.plist",
       BinaryEntryPlist("IOObjectSuperclasses", Array({8}), {Utf16(std::u16string(u"B\0", 2))}),
       "IOObjectSuperclasses holds the character U+0000"},
      {"parent_zero.plist",
       BinaryEntryPlist(
           "IORegistryEntryPlanes", Dictionary({8}, {9}),
           {Ascii("IODeviceTree"), Dictionary({10}, {11}), Ascii("IORegistryEntryParents"),
            Array({12}), Utf16(std::u16string(u"IODeviceTree:/\0", 15))}),
       "IORegistryEntryParents holds the character U+0000"},
      {"key_utf16_zero.plist", OneKeyPlist(std::string("\x62\x00\x61\x00\x00", 5)),
       "wrong types: a dictionary key holds the character U+0000"},
      {"key_utf16_late_zero.plist", OneKeyPlist(std::string("\x63\x00\x61\x00\x62\x00\x00", 7)),
       "wrong types: a dictionary key holds the character U+0000"},
      {"key_ascii_zero.plist", OneKeyPlist(std::string("\x52\x61\x00", 3)),
       "wrong types: a dictionary key holds the character U+0000"},
      {"key_not_utf8.plist", Plist("<key>a\xFF\xC3</key>" + Sized(16, "1")), "not a property list"},
      // Values are trees: an array in two places is refused, and a MiB of data
      // in 2,000 places is charged for each.
      {"doubling_arrays.plist", BinaryValuePlist(Array({3, 3}), {Array({4, 4}), "\x09"}),
       "wrong shape: an array (object 3) is reached from two places"},
      {"shared_mebibyte.plist",
       BinaryValuePlist(Array(std::vector<uint32_t>(2000, 3)), {Data(std::string(1 << 20, 'x'))}),
       "too large: the values would take more than 256 MiB"},
      // One entry dictionary standing for many entries.
      {"shared_entry.plist",
       BinaryPlist({Dictionary({1}, {2}), Ascii("IORegistryEntryChildren"), Array({3, 3}),
                    Dictionary({4}, {5}), Ascii("IOObjectClass"), Ascii("C")}),
       "wrong shape: a dictionary (object 3) is reached from two places"},
      // Malformed object tables.
      {"cycle.plist", BinaryPlist({"\xA1" + Ref(0)}), "not a property list"},
      {"reference_outside.plist", BinaryPlist({"\xA1" + Ref(1)}), "not a property list"},
      {"string_past_table.plist",
       OneKeyPlist("\x5F\x10\x7F"
                   "ab"),
       "not a property list"},
      {"trailer_only.plist", "bplist00" + std::string(32, '\xFF'), "not a property list"},
      {"short_binary.plist", "bplist00", "not a property list"},
      // A fault line stays short however long the names in it.
      {"long_parent.plist",
       Plist(ChildrenXml(
           {EntryXml("C", "x",
                     "<key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key>"
                     "<dict><key>IORegistryEntryParents</key><array><string>IODeviceTree:/" +
                         std::string(5000000, 'p') + "</string></array></dict></dict>")})),
       "bytes ...]"},
  };
  for (const auto& c : kCases) {
    std::string path = dir.path() + "/" + c.label;
    if (!c.content.empty() || std::string(c.label) == "empty.plist") {
      dir.Write(c.label, c.content);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(IOTestLoadRegistryFile(path.c_str())) << c.label;
    EXPECT_EQ(0, CountRootChildren()) << c.label;
    EXPECT_TRUE(MatchNames("IOService").empty()) << c.label;
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string prefix = "IOKit: registry file " + path + ": ";
    EXPECT_EQ(prefix, err.substr(0, prefix.size())) << c.label;
    EXPECT_NE(std::string::npos, err.find(c.fault)) << c.label << ": " << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << c.label << err;
    EXPECT_EQ('\n', err.back()) << c.label;
    EXPECT_LT(err.size(), 600u) << c.label;
  }
}

// The root property "V" of the registry loaded now, retained (NULL without).
CFTypeRef RootValue() {
  CFMutableDictionaryRef properties = RootProperties();
  CFTypeRef value = properties ? CFDictionaryGetValue(properties, CFSTR("V")) : nullptr;
  if (value) CFRetain(value);
  if (properties) CFRelease(properties);
  return value;
}

uint64_t BitsOf(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

// What a date, number or container holds, as a short text to compare.
std::string Describe(CFTypeRef value) {
  if (!value) return "null";
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFDateGetTypeID()) {
    return "date bits " +
           std::to_string(BitsOf(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value))));
  }
  if (type == CFNumberGetTypeID()) {
    CFSInt128Struct number{};
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt128Type, &number);
    return "number of " + std::to_string(CFNumberGetByteSize(static_cast<CFNumberRef>(value))) +
           " bytes " + std::to_string(number.high) + ":" + std::to_string(number.low);
  }
  if (type == CFArrayGetTypeID()) {
    CFArrayRef array = static_cast<CFArrayRef>(value);
    const CFIndex count = CFArrayGetCount(array);
    return "array of " + std::to_string(count) + " " +
           (count ? Describe(CFArrayGetValueAtIndex(array, count - 1)) : "");
  }
  if (type == CFDataGetTypeID()) {
    return "data of " + std::to_string(CFDataGetLength(static_cast<CFDataRef>(value))) + " bytes";
  }
  if (type == CFDictionaryGetTypeID()) {
    return "dictionary of " +
           std::to_string(CFDictionaryGetCount(static_cast<CFDictionaryRef>(value)));
  }
  if (type == CFStringGetTypeID()) return "string " + Text(value);
  return "other";
}

std::string DateBits(double seconds) { return "date bits " + std::to_string(BitsOf(seconds)); }

// Values that hostile writers make and careless readers change load exactly,
// in both forms of the file; a binary file may share one scalar from many
// places.
TEST_F(RegistryFileTest, ValuesLoadExactly) {
  const std::string kMiB(1 << 20, 'x');
  static const struct {
    const char* label;
    std::string content;
    std::string expected;
  } kCases[] = {
      {"xml date year 1", OneValue("<date>0001-01-01T00:00:00Z</date>"), DateBits(-63113904000.0)},
      {"xml date 1900", OneValue("<date>1900-01-01T00:00:00Z</date>"), DateBits(-3187296000.0)},
      {"xml date 1901", OneValue("<date>1901-12-13T20:45:52Z</date>"), DateBits(-3125790848.0)},
      {"xml date 2038", OneValue("<date>2038-01-19T03:14:08Z</date>"), DateBits(1169176448.0)},
      {"xml date 2069", OneValue("<date>2069-07-20T20:17:40Z</date>"), DateBits(2163269860.0)},
      {"xml date 2100", OneValue("<date>2100-03-01T00:00:00Z</date>"), DateBits(3129235200.0)},
      {"xml date 9999", OneValue("<date>9999-12-31T23:59:59Z</date>"), DateBits(252423993599.0)},
      {"binary date NaN", BinaryValuePlist(DateObject(std::nan(""))), DateBits(std::nan(""))},
      {"binary date inf", BinaryValuePlist(DateObject(INFINITY)), DateBits(INFINITY)},
      {"binary date -inf", BinaryValuePlist(DateObject(-INFINITY)), DateBits(-INFINITY)},
      {"binary date -0.5", BinaryValuePlist(DateObject(-0.5)), DateBits(-0.5)},
      {"binary date 1e18", BinaryValuePlist(DateObject(1e18)), DateBits(1e18)},
      {"xml integer 2^64-1", OneValue("<integer>18446744073709551615</integer>"),
       "number of 16 bytes 0:18446744073709551615"},
      {"xml integer 2^63", OneValue("<integer>9223372036854775808</integer>"),
       "number of 16 bytes 0:9223372036854775808"},
      {"xml integer -2^63", OneValue("<integer>-9223372036854775808</integer>"),
       "number of 8 bytes -1:9223372036854775808"},
      {"binary integer 2^64", BinaryValuePlist(Int128Object(1, 0)), "number of 16 bytes 1:0"},
      {"binary integer 2^64-1", BinaryValuePlist(Int128Object(0, UINT64_MAX)),
       "number of 16 bytes 0:18446744073709551615"},
      // 100,000 references to one string, and one KiB of data shared 2,000 times.
      {"binary shared array",
       BinaryValuePlist(Array(std::vector<uint32_t>(100000, 3)), {Ascii("s")}),
       "array of 100000 string s"},
      {"binary shared data",
       BinaryValuePlist(Array(std::vector<uint32_t>(2000, 3)), {Data(kMiB.substr(0, 1024))}),
       "array of 2000 data of 1024 bytes"},
      // A key of one lone surrogate and an empty key are two keys.
      {"binary lone surrogate key",
       BinaryValuePlist(Dictionary({3, 4}, {5, 5}),
                        {Utf16(std::u16string(1, 0xD800)), Ascii(""), "\x09"}),
       "dictionary of 2"},
      {"xml nested to the limit", OneValue(NestedArraysXml(128)),
       Repeated("array of 1 ", 128) + "other"},
      {"xml empty arrays nested to the limit",
       OneValue(Repeated("<array>", 128) + Repeated("</array>", 128)),
       Repeated("array of 1 ", 127) + "array of 0 "},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    std::string path = dir.Write("values.plist", c.content);
    ASSERT_TRUE(IOTestLoadRegistryFile(path.c_str())) << c.label;
    CFTypeRef value = RootValue();
    EXPECT_EQ(c.expected, Describe(value)) << c.label;
    if (value) CFRelease(value);
  }

  // Lone surrogates are kept as they are.
  dir.Write("values.plist", BinaryValuePlist(Utf16(std::u16string{u'a', 0xDC00, u'b'})));
  ASSERT_TRUE(IOTestLoadRegistryFile((dir.path() + "/values.plist").c_str()));
  CFTypeRef text = RootValue();
  ASSERT_EQ(CFStringGetTypeID(), CFGetTypeID(text));
  UniChar units[3] = {};
  ASSERT_EQ(3, CFStringGetLength(static_cast<CFStringRef>(text)));
  CFStringGetCharacters(static_cast<CFStringRef>(text), CFRangeMake(0, 3), units);
  EXPECT_EQ(0xDC00, units[1]);
  CFRelease(text);

  // A UTF-16 key that is not ASCII loads under its own name.
  dir.Write("values.plist", BinaryPlist({Dictionary({1}, {2}), Utf16(u"\u00E9"), "\x09"}));
  ASSERT_TRUE(IOTestLoadRegistryFile((dir.path() + "/values.plist").c_str()));
  CFMutableDictionaryRef properties = RootProperties();
  EXPECT_EQ(kCFBooleanTrue, CFDictionaryGetValue(properties, CFSTR("\xC3\xA9")));
  CFRelease(properties);
}

// A binary file that holds one array in two places is refused, however it
// does: its property values are trees to whoever walks them, and none nests
// past the limit wherever its parts are met.
TEST_F(RegistryFileTest, ContainersHeldInTwoPlacesAreRefused) {
  // 26 arrays, each holding the next twice: 2^26 paths through 27 objects.
  std::vector<std::string> doubling;
  for (uint32_t i = 0; i < 26; ++i) doubling.push_back(Array({i + 4, i + 4}));
  doubling.push_back("\x09");
  // Array 3 is met at depth 2 and again at depth 128 (under 126 arrays), where
  // the array it holds is the 129th.
  std::vector<std::string> deep = {Array({4}), Array({5}), "\x09"};
  for (uint32_t i = 0; i < 126; ++i) deep.push_back(Array({i + 1 < 126 ? i + 7 : 3}));
  static const struct {
    const char* label;
    std::string content;
  } kCases[] = {
      {"doubling arrays", BinaryValuePlist(Array({3, 3}), doubling)},
      {"met shallow, then deep", BinaryValuePlist(Array({3, 6}), deep)},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(IOTestLoadRegistryFile(dir.Write("shared.plist", c.content).c_str())) << c.label;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << c.label << ": " << err;
  }
}

// Entries of one class may each declare its superclass chain, as long as they
// agree.
TEST_F(RegistryFileTest, EntriesMayRepeatTheSameSuperclassChain) {
  const std::string chain =
      "<key>IOObjectSuperclasses</key><array><string>B</string><string>IOService</string></array>";
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist(ChildrenXml({EntryXml("A", "a1", chain), EntryXml("A", "a2", chain)})).c_str()));
  EXPECT_EQ((std::vector<std::string>{"a1", "a2"}), MatchNames("B"));
}

// With the address space nearly full (a 32-bit process holding much), a file
// whose values do not fit is refused as out of memory, wherever the
// allocation that fails lies: in the XML parser, the reader or the loader.
TEST_F(RegistryFileTest, OutOfAddressSpaceIsReportedAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory needs the whole address space";
#endif
  TempDir dir;
  std::string values;
  for (int i = 0; i < 1000000; ++i) values += "<integer>" + std::to_string(i) + "</integer>";
  const std::string xml = Plist("<key>V</key><array>" + values + "</array>");
  std::string path = dir.Write("many.plist", xml);
  // In a child: room for the file and a little more, not for its values.
  auto load_with_little_room = [&] {
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(2);
    fclose(statm);
    rlim_t room =
        static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + xml.size() + (rlim_t{16} << 20);
    const struct rlimit limit = {room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    _exit(IOTestLoadRegistryFile(path.c_str()) ? 1 : 0);
  };
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(load_with_little_room(), ::testing::ExitedWithCode(0),
              "registry file .*: out of memory; the registry is empty\n");
}

// The sample registry in binary form (a fuzz seed) loads as the XML sample
// does. Mutated in place so that one key turns into UTF-16 holding U+0000, it
// is refused instead of aborting the parser.
TEST_F(RegistryFileTest, BinarySampleLoadsAndAKeyHoldingZeroIsRefused) {
  std::ifstream in(IOKIT_SOURCE_DIR "/fuzz_seeds/sample_registry.bplist", std::ios::binary);
  std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(sample.starts_with("bplist00"));
  TempDir dir;
  std::string path = dir.Write("sample.plist", sample);
  ASSERT_TRUE(IOTestLoadRegistryFile(path.c_str()));
  std::vector<std::string> accelerators = MatchNames("IOAccelerator");
  EXPECT_FALSE(accelerators.empty());
  IOTestUseDefaultRegistry();
  EXPECT_EQ(MatchNames("IOAccelerator"), accelerators);

  // "CFBundleIdentifier": 18 ASCII bytes read as 9 UTF-16 characters, the
  // first of them U+0000.
  size_t at = sample.find(
      "\x5F\x10\x12"
      "CFBundleIdentifier");
  ASSERT_NE(std::string::npos, at);
  sample.replace(at, 5, std::string("\x6F\x10\x09\0\0", 5));
  dir.Write("sample.plist", sample);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(IOTestLoadRegistryFile(path.c_str()));
  EXPECT_EQ("IOKit: registry file " + path +
                ": wrong types: a dictionary key holds the character U+0000; the registry is "
                "empty\n",
            ::testing::internal::GetCapturedStderr());
}

// A long file path is cut in the middle, so that the line stays readable.
TEST_F(RegistryFileTest, AFaultLineCutsALongFilePath) {
  TempDir dir;
  const std::string path = dir.path() + "/" + std::string(200, 'p') + ".plist";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(IOTestLoadRegistryFile(path.c_str()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("IOKit: registry file " + dir.path())) << err;
  EXPECT_NE(std::string::npos, err.find(" bytes ...]ppp")) << err;
  EXPECT_TRUE(
      err.ends_with("pp.plist: cannot open: No such file or directory; the registry is "
                    "empty\n"))
      << err;
  EXPECT_LT(err.size(), 300u) << err;
}

// Files larger than the limit are refused from their size alone, before any
// byte is read: sparse files cost no disk. Sizes past 4 GiB must not wrap.
TEST_F(RegistryFileTest, LargeFilesAreRefusedUnread) {
  TempDir dir;
  static const uint64_t kSizes[] = {iokit::kMaxRegistryFileBytes + 1, uint64_t{3} << 29,
                                    (uint64_t{5} << 30) + 7};
  for (uint64_t size : kSizes) {
    std::string path = dir.Write("large.plist", "bplist00");
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(size))) << size;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(IOTestLoadRegistryFile(path.c_str())) << size;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("IOKit: registry file " + path + ": too large: " + std::to_string(size) +
                  " bytes, more than 64 MiB; the registry is empty\n",
              err);
    EXPECT_EQ(0, CountRootChildren()) << size;
  }
}

// A registry with one accelerator whose statistics hold "Load".
std::string RegistryWithLoad(const std::string& load) {
  return Plist(
      ChildrenXml({EntryXml("IOAccelerator", "gpu",
                            "<key>PerformanceStatistics</key><dict><key>Load</key><integer>" +
                                load + "</integer></dict>")}));
}

// The accelerator's "Load" as a refresh reads it now, or -1 without one.
int64_t LoadNow() {
  io_service_t gpu =
      IOServiceGetMatchingService(kIOMasterPortDefault, IOServiceMatching("IOAccelerator"));
  CFTypeRef stats =
      IORegistryEntryCreateCFProperty(gpu, CFSTR("PerformanceStatistics"), kCFAllocatorDefault, 0);
  IOObjectRelease(gpu);
  if (!stats) return -1;
  int64_t load = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(
                       CFDictionaryGetValue(static_cast<CFDictionaryRef>(stats), CFSTR("Load"))),
                   kCFNumberSInt64Type, &load);
  CFRelease(stats);
  return load;
}

// Wherever memory runs out while a registry is built, the fault line says so
// and nothing that was made stays alive.
TEST_F(RegistryFileTest, OutOfMemoryIsReportedAsSuch) {
  const std::string xml =
      Plist("<key>Root</key><string>r</string>" +
            ChildrenXml({EntryXml(
                "IOAccelerator", "gpu",
                "<key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key><dict>"
                "<key>IORegistryEntryParents</key><array><string>IODeviceTree:/</string></array>"
                "</dict></dict>"
                "<key>PerformanceStatistics</key><dict><key>Load</key><integer>5</integer>"
                "<key>Sized</key>" +
                    Sized(64, "7") +
                    "<key>List</key><array><real>1.5</real><data>AAEC</data>"
                    "<date>2001-01-02T00:00:00Z</date><true/></array></dict>")}));
  bool loaded = false;
  for (int allowed = 0; !loaded; ++allowed) {
    ASSERT_LT(allowed, 1000) << "the load never succeeded";
    CFTestFailAllocationsAfter(allowed);
    ::testing::internal::CaptureStderr();
    loaded = IOTestLoadRegistryXML(xml.c_str());
    CFTestFailAllocationsAfter(-1);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (loaded) {
      EXPECT_EQ("", err);
      EXPECT_EQ(5, LoadNow());
    } else {
      EXPECT_EQ(
          "IOKit: registry file (text given by the test): out of memory; the registry is "
          "empty\n",
          err)
          << allowed;
      EXPECT_EQ(0, CountRootChildren()) << allowed;
    }
  }
}

// A hostile file replacing the registry while the program runs costs one line
// and an empty registry; the next good file shows at the next refresh.
TEST_F(RegistryFileTest, AfterAHostileFileTheNextGoodOneShows) {
  TempDir dir;
  std::string path = dir.Write("registry.plist", RegistryWithLoad("1"));
  setenv("PLATFORM_IOREGISTRY_FILE", path.c_str(), 1);
  EXPECT_EQ(1, LoadNow());
  static const struct {
    const char* label;
    std::string content;  // empty: a sparse file past the size limit
  } kCases[] = {
      {"zero in a key", OneKeyPlist(std::string("\x62\x00\x61\x00\x00", 5))},
      {"doubling arrays", NestedArrays(22, 2)},
      {"too large", ""},
  };
  int64_t good = 2;
  for (const auto& c : kCases) {
    dir.Write("registry.plist", c.content.empty() ? "x" : c.content);
    if (c.content.empty()) {
      ASSERT_EQ(0, truncate(path.c_str(), (off_t{3} << 29)));
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, LoadNow()) << c.label;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << c.label << ": " << err;
    dir.Write("registry.plist", RegistryWithLoad(std::to_string(++good)));
    EXPECT_EQ(good, LoadNow()) << c.label;
  }
  unsetenv("PLATFORM_IOREGISTRY_FILE");
}

TEST_F(RegistryFileTest, NamedFileIsReadAgainWhenItChanges) {
  TempDir dir;
  auto registry_with = RegistryWithLoad;
  auto load_now = LoadNow;
  std::string path = dir.Write("registry.plist", registry_with("5"));
  setenv("PLATFORM_IOREGISTRY_FILE", path.c_str(), 1);
  EXPECT_EQ(5, load_now());
  // Different size, so the change shows even within one clock tick.
  dir.Write("registry.plist", registry_with("12345"));
  EXPECT_EQ(12345, load_now());

  // A bad version is reported once, not at every call, until it changes.
  dir.Write("registry.plist", "broken");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(-1, load_now());
  EXPECT_EQ(-1, load_now());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
  dir.Write("registry.plist", registry_with("7"));
  EXPECT_EQ(7, load_now());

  // Also a file dated past 2038, whose time a 32-bit stat cannot give.
  auto date = [&](time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
  };
  dir.Write("registry.plist", registry_with("8"));
  date(2240000000);
  EXPECT_EQ(8, load_now());
  dir.Write("registry.plist", registry_with("9"));
  date(2240000001);
  EXPECT_EQ(9, load_now());
  unsetenv("PLATFORM_IOREGISTRY_FILE");
}

}  // namespace
}  // namespace iokit_test

namespace iokit_test {
namespace {

// Paths still find entries after the root's IORegistryPlanes adds a plane that
// no entry is in, once links and path indexes exist.
TEST_F(RegistryFileTest, PathsFindEntriesAfterTheRootAddsPlanes) {
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist("<key>IORegistryPlanes</key><dict><key>IOPower</key><string>IOPower</string></dict>" +
            ChildrenXml({InPlaneXml("a", "IODeviceTree", "da", {"IODeviceTree:/"}),
                         InPlaneXml("b", "IODeviceTree", "db", {"IODeviceTree:/da"}),
                         InPlaneXml("c", "IODeviceTree", "dc", {"IODeviceTree:/da/db"})}))
          .c_str()));
  for (const char* path : {"IODeviceTree:/da", "IODeviceTree:/da/db", "IODeviceTree:/da/db/dc"}) {
    io_registry_entry_t entry = IORegistryEntryFromPath(kIOMasterPortDefault, path);
    EXPECT_NE(0u, entry) << path;
    EXPECT_EQ(path, PathOf(entry, "IODeviceTree"));
    IOObjectRelease(entry);
  }
}

// A root that names 2,000 planes beside 2,000 entries in none of them holds a
// record per plane that an entry is in, not one per plane for every entry.
TEST_F(RegistryFileTest, PlanesCostOnlyWhereEntriesAre) {
  constexpr int kCount = 2000;
  std::string planes, entries;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = std::string("P").append(std::to_string(i));
    planes += "<key>" + name + "</key><string>" + name + "</string>";
  }
  std::vector<std::string> children(kCount, EntryXml("C", "e"));
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist("<key>IORegistryPlanes</key><dict>" + planes + "</dict>" + ChildrenXml(children))
          .c_str()));
  EXPECT_LT(IOTestRegistryHeldBytes(), uint64_t{4} << 20);
  EXPECT_EQ(kCount, CountRootChildren());
}

// Many entries that name the end of a long chain as an extra parent, all
// through one path string of a binary file, hold that path once.
TEST_F(RegistryFileTest, OnePathNamedByManyEntriesIsHeldOnce) {
  constexpr uint32_t kChain = 400, kNaming = 2000;
  const std::string kLink = "chain-link";
  std::string path = "IOService:";
  for (uint32_t i = 0; i < kChain; ++i) path += "/" + kLink;
  // Objects 0 to 8 are the root, its children array, the keys, the class,
  // the link name and the path; the chain and the naming entries follow.
  enum : uint32_t { kChildren = 2, kClass, kName, kPlanes, kParents, kC, kLinkName };
  enum : uint32_t { kService = 9, kPath, kFirst };
  std::vector<std::string> objects = {Dictionary({1}, {2}),
                                      Ascii("IORegistryEntryChildren"),
                                      "",
                                      Ascii("IOObjectClass"),
                                      Ascii("IORegistryEntryName"),
                                      Ascii("IORegistryEntryPlanes"),
                                      Ascii("IORegistryEntryParents"),
                                      Ascii("C"),
                                      Ascii(kLink),
                                      Ascii("IOService"),
                                      Ascii(path)};
  std::vector<uint32_t> top{kFirst};
  // Chain entry i: a dictionary and the array of its one child.
  for (uint32_t i = 0; i < kChain; ++i) {
    const uint32_t at = static_cast<uint32_t>(objects.size());
    if (i + 1 < kChain) {
      objects.push_back(Dictionary({kClass, kName, 1}, {kC, kLinkName, at + 1}));
      objects.push_back(Array({at + 2}));
    } else {
      objects.push_back(Dictionary({kClass, kName}, {kC, kLinkName}));
    }
  }
  // Naming entry: its dictionary, planes, record and parents array.
  for (uint32_t i = 0; i < kNaming; ++i) {
    const uint32_t at = static_cast<uint32_t>(objects.size());
    top.push_back(at);
    objects.push_back(Dictionary({kClass, kPlanes}, {kC, at + 1}));
    objects.push_back(Dictionary({kService}, {at + 2}));
    objects.push_back(Dictionary({kParents}, {at + 3}));
    objects.push_back(Array({kPath}));
  }
  objects[kChildren] = Array(top);
  TempDir dir;
  ASSERT_TRUE(IOTestLoadRegistryFile(dir.Write("chain.plist", BinaryPlist(objects)).c_str()));
  // The reader charges the path string at every reference; beside that, the
  // entries cost less than one more copy of the path each would.
  EXPECT_LT(IOTestRegistryHeldBytes() - kNaming * iokit::StringCost(path), kNaming * path.size());
  io_registry_entry_t end = IORegistryEntryFromPath(kIOMasterPortDefault, path.c_str());
  io_iterator_t children = 0;
  ASSERT_EQ(kIOReturnSuccess, IORegistryEntryGetChildIterator(end, "IOService", &children));
  EXPECT_EQ(kNaming, DrainNames(children).size());
  IOObjectRelease(end);
}

}  // namespace
}  // namespace iokit_test

namespace iokit_test {
namespace {

// Names of many three-byte characters load whole, past the small buffer that
// most names take; one lone surrogate refuses a name of any length.
TEST_F(RegistryFileTest, LongNamesLoadWholeAndLoneSurrogatesAreRefused) {
  for (int length : {85, 86, 128}) {
    std::string name;
    for (int i = 0; i < length; ++i) name += "\xE4\xB8\x80";  // U+4E00
    ASSERT_TRUE(IOTestLoadRegistryXML(Plist(ChildrenXml({EntryXml("C", name)})).c_str()))
        << length;
    io_registry_entry_t entry =
        IORegistryEntryFromPath(kIOMasterPortDefault, ("IOService:/" + name).c_str());
    EXPECT_NE(0u, entry) << length;
    EXPECT_EQ("IOService:/" + name, PathOf(entry, "IOService")) << length;
    IOObjectRelease(entry);
  }
  TempDir dir;
  for (size_t length : {10, 85, 86, 128}) {
    std::u16string name(length, u'\u4E00');
    name[length / 2] = 0xD800;
    const std::string path =
        dir.Write("surrogate.plist", BinaryEntryPlist("IORegistryEntryName", Utf16(name)));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(IOTestLoadRegistryFile(path.c_str())) << length;
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find(
                                     "IORegistryEntryName is not valid Unicode"))
        << length;
  }
}

// A parent named twice, or named again beside the parent whose children hold
// the entry, links once.
TEST_F(RegistryFileTest, AParentNamedAgainLinksOnce) {
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist(ChildrenXml(
                {EntryXml("C", "b"),
                 InPlaneXml("a", "IOService", "", {"IOService:/", "IOService:/b", "IOService:/b"}),
                 InPlaneXml("c", "IODeviceTree", "", {"IODeviceTree:/", "IODeviceTree:/"})}))
          .c_str()));
  static const struct {
    const char* path;
    const char* plane;
    std::vector<std::string> parents;
  } kCases[] = {{"IOService:/a", "IOService", {"Root", "b"}},
                {"IOService:/c", "IODeviceTree", {"Root"}}};
  for (const auto& c : kCases) {
    io_registry_entry_t entry = IORegistryEntryFromPath(kIOMasterPortDefault, c.path);
    io_iterator_t parents = 0;
    ASSERT_EQ(kIOReturnSuccess, IORegistryEntryGetParentIterator(entry, c.plane, &parents));
    EXPECT_EQ(c.parents, DrainNames(parents)) << c.path;
    IOObjectRelease(entry);
  }
}

// A file of exactly the size limit, read from disk, loads.
TEST_F(RegistryFileTest, AFileOfExactlyTheLimitLoads) {
  std::string xml = Plist(ChildrenXml({EntryXml("C", "last")}));
  const size_t end = xml.rfind("</plist>");
  ASSERT_LT(xml.size(), iokit::kMaxRegistryFileBytes);
  xml.insert(end, iokit::kMaxRegistryFileBytes - xml.size(), ' ');
  TempDir dir;
  ASSERT_TRUE(IOTestLoadRegistryFile(dir.Write("limit.plist", xml).c_str()));
  EXPECT_EQ(1, CountRootChildren());
}

// The root lists every plane, named by itself or by an entry, each mapped to
// its name; entries without IORegistryEntryID are numbered in file order from
// the root's 0x100000100.
TEST_F(RegistryFileTest, RootPlanesAndEntryIDs) {
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist("<key>IORegistryPlanes</key><dict><key>IOPower</key><string>x</string></dict>" +
            ChildrenXml({InPlaneXml("a", "IODeviceTree", "", {"IODeviceTree:/"}),
                         EntryXml("C", "b", ChildrenXml({EntryXml("C", "c")}))}))
          .c_str()));
  CFMutableDictionaryRef root = RootProperties();
  CFDictionaryRef planes =
      static_cast<CFDictionaryRef>(CFDictionaryGetValue(root, CFSTR(kIORegistryPlanesKey)));
  ASSERT_NE(nullptr, planes);
  EXPECT_EQ(3, CFDictionaryGetCount(planes));
  for (CFStringRef plane : {CFSTR("IOService"), CFSTR("IODeviceTree"), CFSTR("IOPower")}) {
    EXPECT_EQ(Text(plane), Text(CFDictionaryGetValue(planes, plane)));
  }
  CFRelease(root);
  static const struct {
    const char* path;
    uint64_t id;
  } kCases[] = {{"IOService:/", 0x100000100},
                {"IOService:/a", 0x100000101},
                {"IOService:/b", 0x100000102},
                {"IOService:/b/c", 0x100000103}};
  for (const auto& c : kCases) {
    io_registry_entry_t entry = IORegistryEntryFromPath(kIOMasterPortDefault, c.path);
    uint64_t id = 0;
    EXPECT_EQ(kIOReturnSuccess, IORegistryEntryGetRegistryEntryID(entry, &id)) << c.path;
    EXPECT_EQ(c.id, id) << c.path;
    IOObjectRelease(entry);
  }
}

// Of two children with one name, a path finds the first, in plane order.
TEST_F(RegistryFileTest, APathFindsTheFirstOfTwoChildrenOfOneName) {
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist(ChildrenXml({EntryXml("C", "twin", "<key>N</key><integer>1</integer>"),
                         EntryXml("C", "twin", "<key>N</key><integer>2</integer>"),
                         InPlaneXml("x", "IODeviceTree", "dt", {"IODeviceTree:/"}),
                         InPlaneXml("y", "IODeviceTree", "dt", {"IODeviceTree:/"})}))
          .c_str()));
  io_registry_entry_t in_tree = IORegistryEntryFromPath(kIOMasterPortDefault, "IODeviceTree:/dt");
  io_registry_entry_t x = IORegistryEntryFromPath(kIOMasterPortDefault, "IOService:/x");
  EXPECT_NE(0u, in_tree);
  EXPECT_TRUE(IOObjectIsEqualTo(in_tree, x));
  IOObjectRelease(in_tree);
  IOObjectRelease(x);
  io_registry_entry_t twin = IORegistryEntryFromPath(kIOMasterPortDefault, "IOService:/twin");
  CFTypeRef number = IORegistryEntryCreateCFProperty(twin, CFSTR("N"), kCFAllocatorDefault, 0);
  int value = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberIntType, &value);
  EXPECT_EQ(1, value);
  CFRelease(number);
  IOObjectRelease(twin);
}

}  // namespace
}  // namespace iokit_test
