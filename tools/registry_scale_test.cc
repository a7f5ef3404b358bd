// Tests of registry_scale: what it writes, XML or binary, loads through the
// I/O Kit stand-in as the registry it was made from, scaled as asked.
#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include "IOKit/iokit_test_support.h"
#include "IOKit/registry_file.h"

namespace iokit_test {
namespace {

// Lets unique_ptr release a CF object when it goes out of scope; unique_ptr never calls the
// deleter for null, so CFRelease never gets null.
struct CFDeleter {
  void operator()(const void* object) const { CFRelease(object); }
};
using Snapshot = std::unique_ptr<std::remove_pointer_t<CFMutableArrayRef>, CFDeleter>;

// A registry with the values whose encodings differ most: integer widths and
// signs, reals, dates, data, text beyond ASCII, escapes, empty containers.
const std::string kEdgeRegistry = Plist(
    "<key>IOObjectClass</key><string>IORegistryEntry</string>"
    "<key>IORegistryEntryChildren</key><array>"
    "<dict><key>IOObjectClass</key><string>EdgeService</string>"
    "<key>IORegistryEntryID</key><integer>4294967552</integer>"
    "<key>Widths</key><array><integer>0</integer><integer>255</integer><integer>256</integer>"
    "<integer>65535</integer><integer>65536</integer><integer>4294967295</integer>"
    "<integer>4294967296</integer><integer>9223372036854775807</integer>"
    "<integer>-1</integer><integer>-9223372036854775808</integer></array>"
    "<key>Reals</key><array><real>0.5</real><real>-1e300</real><real>3</real></array>"
    "<key>Dates</key><array><date>2001-01-01T00:00:00Z</date>"
    "<date>2018-06-21T22:53:14Z</date><date>1969-07-20T20:17:40Z</date></array>"
    "<key>Data</key><array><data>AAECAwQFBgcICQoLDA0ODxAREhM=</data><data></data>"
    "<data>\n  TlZE\n  QQA=\n</data></array>"
    "<key>Text</key><array><string>Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80</string>"
    "<string>a &amp; b &lt;c&gt;</string><string>line&#13;end</string><string><![CDATA[<raw>]]></string><string></string>"
    "<string>abcdefghijklmnopqrstuvwxyz</string></array>"
    "<key>Sch\xC3\xB6n</key><true/><key>Off</key><false/>"
    "<key>Empty</key><dict/><key>None</key><array/>"
    "<key>IONumberBits</key><dict><key>IONumberBits</key><integer>64</integer>"
    "<key>IONumberValue</key><integer>7</integer></dict>"
    "</dict></array>");

// Every entry of the IOService plane, depth first: its path, class, ID and
// properties, as a CF array of dictionaries.
Snapshot TakeSnapshot() {
  // Entries are visited depth first with an explicit stack, starting at the root.
  Snapshot entries(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
  std::vector<io_registry_entry_t> pending{IORegistryGetRootEntry(kIOMasterPortDefault)};
  while (!pending.empty()) {
    io_registry_entry_t entry = pending.back();
    pending.pop_back();
    CFMutableDictionaryRef record = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    io_name_t class_name = "";
    IOObjectGetClass(entry, class_name);
    uint64_t id = 0;
    IORegistryEntryGetRegistryEntryID(entry, &id);
    // Path and class in one string identify the entry when CFEqual compares two loads.
    const std::string text = PathOf(entry, kIOServicePlane) + " " + class_name;
    CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(),
                                                 kCFStringEncodingUTF8);
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &id);
    CFDictionarySetValue(record, CFSTR("entry"), path);
    CFDictionarySetValue(record, CFSTR("id"), number);
    CFRelease(path);
    CFRelease(number);
    CFMutableDictionaryRef properties = nullptr;
    // A failure is recorded, but the walk goes on and that record then lacks properties.
    EXPECT_EQ(kIOReturnSuccess, IORegistryEntryCreateCFProperties(entry, &properties,
                                                                  kCFAllocatorDefault, 0));
    if (properties) {
      CFDictionarySetValue(record, CFSTR("properties"), properties);
      CFRelease(properties);
    }
    CFArrayAppendValue(entries.get(), record);
    CFRelease(record);
    io_iterator_t children = 0;
    if (IORegistryEntryGetChildIterator(entry, kIOServicePlane, &children) == kIOReturnSuccess) {
      std::vector<io_registry_entry_t> below;
      while (io_object_t child = IOIteratorNext(children)) below.push_back(child);
      // Children are pushed in reverse so they are popped in the iterator's order, which gives a
      // pre-order walk.
      pending.insert(pending.end(), below.rbegin(), below.rend());
      IOObjectRelease(children);
    }
    // Each entry, from the root down, is released once its record and children have been taken.
    IOObjectRelease(entry);
  }
  return entries;
}

// Loads a registry file and takes its snapshot; empty when it did not load.
Snapshot Load(const std::string& path) {
  // Returns null after recording a failure; callers check this with ASSERT_TRUE.
  if (!IOTestLoadRegistryFile(path.c_str())) {
    ADD_FAILURE() << path << " did not load";
    return nullptr;
  }
  Snapshot snapshot = TakeSnapshot();
  // The snapshot is taken while the loaded file is in use, and the default registry is restored
  // afterwards.
  IOTestUseDefaultRegistry();
  return snapshot;
}

// No type check is made, since the snapshot holds only the dictionaries that TakeSnapshot built.
CFDictionaryRef Record(const Snapshot& snapshot, CFIndex i) {
  return static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(snapshot.get(), i));
}

// Reads the id number that TakeSnapshot stored with the record.
uint64_t IdOf(CFDictionaryRef record) {
  uint64_t id = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(record, CFSTR("id"))),
                   kCFNumberSInt64Type, &id);
  return id;
}

// Runs registry_scale with `arguments`; its exit status, or -1.
int Scale(const std::string& arguments) {
  // stderr is discarded, so refused runs stay quiet. A run that does not exit normally counts as
  // -1.
  int status = system((std::string(REGISTRY_SCALE) + " " + arguments + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads width bytes starting at at, most significant first, the order registry_scale uses for its
// trailer and tables.
uint64_t BigEndian(const std::string& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// dir_ gives each test a directory for its outputs, and its Write returns the path of the file it
// creates.
class RegistryScaleTest : public IOKitTest {
 protected:
  TempDir dir_;
};

TEST_F(RegistryScaleTest, OneCopyLoadsAsTheSource) {
  struct Case {
    const char* name;
    std::string source;
  };
  // Both the sample and the edge registry go through each form. The edge values reach every
  // integer width and sign, both string encodings, counts that need the long header, CR escapes
  // and empty containers.
  const Case cases[] = {
      {"sample", SAMPLE_REGISTRY},
      {"edge values", dir_.Write("edge.plist", kEdgeRegistry)},
  };
  for (const Case& c : cases) {
    Snapshot source = Load(c.source);
    ASSERT_TRUE(source) << c.name;
    for (const char* form : {"", "--binary"}) {
      SCOPED_TRACE(std::string(c.name) + " " + form);
      const std::string out = dir_.path() + "/out";
      // One copy with the accelerators in copy 0 moves no ID and drops nothing, so the result must
      // load exactly as the source.
      ASSERT_EQ(0, Scale(c.source + " " + out + " 1 first " + form));
      // Only the --binary run may start with the binary magic.
      EXPECT_EQ(*form != 0, Contents(out).rfind("bplist00", 0) == 0);
      Snapshot scaled = Load(out);
      ASSERT_TRUE(scaled);
      // The snapshot must hold more than the root alone, which shows the children were read.
      EXPECT_GT(CFArrayGetCount(scaled.get()), 1);
      EXPECT_TRUE(CFEqual(source.get(), scaled.get()));
    }
  }
}

TEST_F(RegistryScaleTest, CopiesKeepIDsApartAndTheAcceleratorsInOneCopy) {
  // Five entries below the root, two of them the accelerator and its client.
  const std::string source = dir_.Write("ids.plist", Plist(ChildrenXml({
      EntryXml("IOPCIBridge", "bridge",
               "<key>IORegistryEntryID</key><integer>4294967808</integer>" +
                   ChildrenXml({EntryXml("nvAccelerator", "nvAccelerator",
                                         "<key>IORegistryEntryID</key><integer>4294968064</integer>" +
                                             ChildrenXml({EntryXml("IOAccelerationUserClient", "client",
                                                                   "<key>IORegistryEntryID</key>"
                                                                   "<integer>4294968320</integer>")})),
                                EntryXml("IOFramebuffer", "display",
                                         "<key>IORegistryEntryID</key><integer>4294968576</integer>")})),
      EntryXml("IOUSBHostDevice", "usb",
               "<key>IORegistryEntryID</key><integer>4294968832</integer>")})));
  struct Case {
    const char* arguments;
    uint64_t keeper;  // the copy that holds the accelerators
    CFIndex entries;
  };
  // Entry counts are the root, a full copy of 5 for the keeper, and 3 for every other copy, which
  // lacks the accelerator and its client. With "1 last" the keeper is copy 0, the only one.
  const Case cases[] = {
      {"3 first", 0, 1 + 5 + 3 + 3},
      {"3 last", 2, 1 + 3 + 3 + 5},
      {"1 last", 0, 1 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string xml = dir_.path() + "/scaled.plist", binary = dir_.path() + "/scaled.bplist";
    ASSERT_EQ(0, Scale(source + " " + xml + " " + c.arguments));
    ASSERT_EQ(0, Scale(source + " " + binary + " " + c.arguments + " --binary"));
    // The XML and binary outputs must describe the same registry.
    Snapshot from_xml = Load(xml), from_binary = Load(binary);
    ASSERT_TRUE(from_xml && from_binary);
    EXPECT_TRUE(CFEqual(from_xml.get(), from_binary.get()));
    ASSERT_EQ(c.entries, CFArrayGetCount(from_xml.get()));
    std::set<uint64_t> ids;
    int accelerators = 0;
    // Record 0 is the root, whose ID is not moved.
    for (CFIndex i = 1; i < c.entries; ++i) {
      CFDictionaryRef record = Record(from_xml, i);
      const uint64_t id = IdOf(record);
      ids.insert(id);
      // Source IDs have 1 in their high word and copy c adds c, so no high word exceeds the copy
      // count, read from the first digit of the arguments.
      EXPECT_LE(id >> 32, static_cast<uint64_t>(c.arguments[0] - '0')) << id;
      const std::string entry =
          Text(CFDictionaryGetValue(record, CFSTR("entry")));
      // Both the accelerator and its client contain this text in their class, and both must sit in
      // the keeper's copy, whose high word is keeper + 1.
      if (entry.find("Accelerat") != std::string::npos) {
        ++accelerators;
        EXPECT_EQ(c.keeper + 1, id >> 32) << entry;
      }
    }
    // Every non-root entry has its own ID across all copies.
    EXPECT_EQ(static_cast<size_t>(c.entries - 1), ids.size()) << "IDs shared between entries";
    EXPECT_EQ(2, accelerators);
  }
}

TEST_F(RegistryScaleTest, BytesFillsTheLimitWithWholeCopies) {
  const std::string sample = Contents(SAMPLE_REGISTRY);
  struct Case {
    uint64_t limit;
    const char* where;
    int status;
  };
  // Two cases fill a limit from either end, one leaves room for a few copies kept last, and one is
  // too small for even a single copy, which exits with status 1.
  const Case cases[] = {
      {500000, "first", 0},
      {500000, "last", 0},
      {3 * sample.size(), "last", 0},
      {sample.size() / 2, "first", 1},
  };
  for (const Case& c : cases) {
    const std::string arguments =
        "--bytes " + std::to_string(c.limit) + " " + c.where;
    SCOPED_TRACE(arguments);
    const std::string xml = dir_.path() + "/bytes.plist", binary = dir_.path() + "/bytes.bplist";
    ASSERT_EQ(c.status, Scale(std::string(SAMPLE_REGISTRY) + " " + xml + " " + arguments));
    if (c.status != 0) continue;
    const uint64_t size = Contents(xml).size();
    // The XML must stay within the limit, and one more copy, no larger than the sample file, must
    // not have fit.
    EXPECT_LE(size, c.limit);
    EXPECT_GT(size + sample.size(), c.limit) << "room for one more copy left";
    // --binary with the same limit writes the copy count chosen by XML size, so both outputs load
    // alike.
    ASSERT_EQ(0, Scale(std::string(SAMPLE_REGISTRY) + " " + binary + " --binary " + arguments));
    Snapshot from_xml = Load(xml), from_binary = Load(binary);
    ASSERT_TRUE(from_xml && from_binary);
    EXPECT_TRUE(CFEqual(from_xml.get(), from_binary.get()));
  }
}

// A dump of realistic density just under the file size limit loads, in both
// forms: the loader's other limits bind hostile files only.
TEST_F(RegistryScaleTest, ADumpAsLargeAsTheFileLimitLoads) {
  const std::string bytes = std::to_string(iokit::kMaxRegistryFileBytes);
  for (const char* form : {"", " --binary"}) {
    SCOPED_TRACE(form);
    const std::string path = dir_.path() + "/largest.plist";
    // The limit is the loader's own maximum file size, so the XML is as large as a file may be.
    ASSERT_EQ(0, Scale(std::string(SAMPLE_REGISTRY) + " " + path + form + " --bytes " + bytes +
                       " last"));
    ::testing::internal::CaptureStderr();
    const bool loaded = IOTestLoadRegistryFile(path.c_str());
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(loaded);
    // The accelerators live in the last copy alone, so only the expected two are found.
    EXPECT_EQ(2u, MatchNames("IOAccelerator").size());
    IOTestUseDefaultRegistry();
    // The file is large, so it is removed before the next form is written.
    unlink(path.c_str());
  }
}

// Equal strings are written once, and references and offsets take the fewest
// bytes that hold them.
TEST_F(RegistryScaleTest, BinaryFormSharesStringsAndKeepsWidthsNarrow) {
  // One copy and forty copies give different object counts and so may need different widths.
  for (const char* copies : {"1", "40"}) {
    SCOPED_TRACE(copies);
    const std::string out = dir_.path() + "/shared.bplist";
    ASSERT_EQ(0, Scale(std::string(SAMPLE_REGISTRY) + " " + out + " " + copies + " first --binary"));
    const std::string file = Contents(out);
    ASSERT_GT(file.size(), 40u);
    for (const char* text : {"IOObjectClass", "IORegistryEntryChildren", "IOService"}) {
      const size_t length = strlen(text);
      // Built the way StringObject builds an ASCII string: a length under 15 in the marker's low
      // nibble, otherwise 0x5F and a one-byte integer object.
      const std::string object =
          (length < 15 ? std::string(1, static_cast<char>(0x50 | length))
                       : std::string("\x5F\x10") + static_cast<char>(length)) +
          text;
      size_t found = file.find(object);
      EXPECT_NE(std::string::npos, found) << text;
      // A second match would mean the string was not shared.
      EXPECT_EQ(std::string::npos, file.find(object, found + 1)) << text << " written twice";
    }
    // The trailer is the last 32 bytes: the widths sit at 6 and 7, the object count at 8 and the
    // offset table's position at 24.
    const size_t trailer = file.size() - 32;
    const uint64_t offset_size = BigEndian(file, trailer + 6, 1);
    const uint64_t reference_size = BigEndian(file, trailer + 7, 1);
    const uint64_t objects = BigEndian(file, trailer + 8, 8);
    const uint64_t table = BigEndian(file, trailer + 24, 8);
    // Uses the same thresholds as Width in registry_scale.
    auto fewest = [](uint64_t value) -> uint64_t {
      return value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x100000000 ? 4 : 8;
    };
    EXPECT_EQ(fewest(objects - 1), reference_size);
    // The offset table runs from its start right up to the trailer.
    EXPECT_EQ(table + objects * offset_size, trailer);
    const uint64_t last_offset = BigEndian(file, table + (objects - 1) * offset_size, offset_size);
    // The last object's offset is the largest, so it decides the offset width.
    EXPECT_EQ(fewest(last_offset), offset_size);
  }
}

TEST_F(RegistryScaleTest, RefusesWhatItCannotScale) {
  struct Case {
    const char* what;
    std::string arguments;
    int status;
  };
  const std::string out = dir_.path() + "/refused";
  // Status 2 is expected for arguments refused before reading: zero copies, a place other than
  // first or last, or a count given with --bytes. Status 1 is expected for inputs that fail to
  // read, lack a children array, or hold an integer above 2^64 - 1.
  const Case cases[] = {
      {"no copies", std::string(SAMPLE_REGISTRY) + " " + out + " 0 first", 2},
      {"no place", std::string(SAMPLE_REGISTRY) + " " + out + " 2 middle", 2},
      {"both counts", std::string(SAMPLE_REGISTRY) + " " + out + " 2 --bytes 9000000 first", 2},
      {"missing input", dir_.path() + "/none.plist " + out + " 2 first", 1},
      {"no children", dir_.Write("bare.plist", Plist("<key>a</key><string>b</string>")) + " " +
                          out + " 2 first", 1},
      {"integer beyond 64 bits",
       dir_.Write("wide.plist", Plist("<key>IORegistryEntryChildren</key><array><dict>"
                                      "<key>n</key><integer>18446744073709551616</integer>"
                                      "</dict></array>")) + " " + out + " 2 first", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, Scale(c.arguments)) << c.what << ": " << c.arguments;
  }
}

}  // namespace
}  // namespace iokit_test
