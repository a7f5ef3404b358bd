// The window's nine property lists: their records, their exact bytes read by
// the declared types, and what they set on the framework's objects.
#include "app/property_lists.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/app_test_support.h"

namespace tamsel_test {
namespace {

using PropertyListsTest = TamselTest;

// The declared type of every property the lists name, by lower-case name.
const std::map<std::string, char> &DeclaredTypes() {
  // Built once, on the first call. The map is never deleted, so the reference stays valid for the
  // whole run. Each lower-case name maps to a type letter: 'i' is a four-byte integer, 'b' one
  // byte, 'c' a three-byte colour, 's' a counted string.
  static const auto *types = [] {
    auto *m = new std::map<std::string, char>;
    const std::pair<char, const char *> groups[] = {
        {'i',
         "placement width height minwidth minheight maxwidth maxheight frame macprocid "
         "index tabpanelindex left top tabindex textalign mode period"},
        {'b',
         "composite hasbackcolor visible fullscreen menubarvisible closebutton resizeable "
         "liveresize maximizebutton minimizebutton fullscreenbutton lockleft "
         "locktop lockright lockbottom tabstop autodeactivate enabled usefocusring "
         "acceptfocus accepttabs doublebuffer erasebackground transparent multiline "
         "selectable bold italic underline"},
        {'c', "backcolor textcolor"},
        {'s', "title name helptag initialparent text textfont datasource datafield"}};
    // Splits each group at blanks. A name is stored at each blank and also at the final NUL, so
    // the last name in a group, which has no blank after it, is stored too.
    for (const auto &[type, names] : groups) {
      std::string name;
      for (const char *p = names;; ++p) {
        if (*p == ' ' || *p == '\0') {
          (*m)[name] = type;
          name.clear();
          if (*p == '\0') break;
        } else {
          name += *p;
        }
      }
    }
    return m;
  }();
  return *types;
}

struct Entry {
  // Keeps the spelling used in the list, such as "MacProcID", while the type lookup uses
  // "macprocid".
  std::string name;  // as spelled in the list
  char type;
  std::string value;  // the value's bytes (a string's text without its count)
};

uint32_t BigEndian(const std::string &b, size_t at) {
  // Casts each byte to uint8_t before shifting, so bytes at or above 0x80 do not sign-extend: 80
  // 00 00 00 reads as 0x80000000. The caller must make sure four bytes exist from `at`.
  return (uint32_t{static_cast<uint8_t>(b[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(b[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(b[at + 2])} << 8) | static_cast<uint8_t>(b[at + 3]);
}

// Reads the list by the declared types; false (with a test failure) when a
// name is unknown or the list ends inside an entry.
bool ReadList(const std::string &bytes, std::vector<Entry> *entries) {
  size_t at = 0;
  while (at < bytes.size()) {
    // The name ends at the first blank after `at`. Values are skipped by their size and never
    // searched, so a value byte equal to a blank (0x20) cannot end a name.
    const size_t space = bytes.find(' ', at);
    // A trailing name with no blank returns false without a failure message, and the caller's
    // EXPECT_TRUE reports it.
    if (space == std::string::npos) return false;
    Entry e{bytes.substr(at, space - at), 0, ""};
    std::string lower;
    // Lowers each character so the lookup ignores case: "TabIndex" finds "tabindex".
    for (char c : e.name) lower += static_cast<char>(tolower(c));
    auto type = DeclaredTypes().find(lower);
    if (type == DeclaredTypes().end()) {
      ADD_FAILURE() << "undeclared property " << e.name;
      return false;
    }
    e.type = type->second;
    at = space + 1;
    // A string first reads its four-byte count, so its first size is 4, the same as an integer's.
    size_t size = e.type == 'i' ? 4 : e.type == 'b' ? 1 : e.type == 'c' ? 3 : 4;
    // `space` lies below bytes.size(), so `at` is at most bytes.size() and this subtraction cannot
    // wrap. A list cut short inside a value returns false.
    if (bytes.size() - at < size) return false;
    if (e.type == 's') {
      // The count replaces the size. For Title, 00 00 00 06 means six text bytes follow.
      size = BigEndian(bytes, at);
      at += 4;
      if (bytes.size() - at < size) return false;
    }
    // For strings, only the text is kept, since `at` has already moved past the count.
    e.value = bytes.substr(at, size);
    at += size;
    entries->push_back(e);
  }
  return true;
}

std::string ListBytes(DornString list) {
  // Skips buffer[0], the length byte, and takes `length` bytes. Lists over 255 bytes, whose length
  // byte stops at 255, are therefore read whole.
  return std::string(list->buffer + 1, static_cast<size_t>(list->length));
}

// The entries as "Name=value" joined by blanks: integers in decimal, Booleans
// as True or False, colours in hex, strings quoted.
std::string Render(const std::vector<Entry> &entries) {
  std::string out;
  for (const Entry &e : entries) {
    if (!out.empty()) out += ' ';
    out += e.name + '=';
    char colour[8];
    switch (e.type) {
      case 'i':
        // The cast back to int32_t restores negative values: Index's 80 00 00 00 renders as
        // -2147483648, which Head expects.
        out += std::to_string(static_cast<int32_t>(BigEndian(e.value, 0)));
        break;
      case 'b':
        // Any byte other than 1 or 0 renders as "?", so a bad Boolean shows up in the comparison
        // text.
        out += e.value == std::string(1, '\1')   ? "True"
               : e.value == std::string(1, '\0') ? "False"
                                                 : "?";
        break;
      case 'c':
        // Six hex digits and a NUL fit in the eight-byte buffer: 33 33 33 renders as 333333.
        snprintf(colour, sizeof colour, "%02X%02X%02X", static_cast<uint8_t>(e.value[0]),
                 static_cast<uint8_t>(e.value[1]), static_cast<uint8_t>(e.value[2]));
        out += colour;
        break;
      default:
        // Strings are quoted without escaping, which is enough for texts that contain no quotes.
        out += '"' + e.value + '"';
    }
  }
  return out;
}

// The entries every control list but the timer's begins with.
std::string Head(const std::string &name, int left, int top, int width, int height, int tab) {
  // The expected rendering of ControlHead's twelve entries, so each case below only has to spell
  // out the entries after them.
  return "Name=\"" + name + "\" Index=-2147483648 Left=" + std::to_string(left) +
         " Top=" + std::to_string(top) + " Width=" + std::to_string(width) +
         " Height=" + std::to_string(height) +
         " LockLeft=True LockTop=True LockRight=False LockBottom=False TabPanelIndex=0 TabIndex=" +
         std::to_string(tab);
}

std::string LabelTail(const std::string &text, const char *colour, const char *multiline,
                      const char *bold) {
  // The expected rendering of LabelList's entries after the control head, with the colour written
  // as six hex digits.
  return " Text=\"" + text + "\" TextAlign=0 TextColor=" + colour + " Multiline=" + multiline +
         " Enabled=True Visible=True Selectable=False Transparent=False HelpTag=\"\" "
         "AutoDeactivate=True TextFont=\"System\" Bold=" +
         bold + " Italic=False Underline=False DataSource=\"\" DataField=\"\" InitialParent=\"\"";
}

TEST_F(PropertyListsTest, EachListIsAStaticRecordWithItsEntriesInOrder) {
  // For each list: its enum value, a trace name, the record length in bytes, and the expected
  // rendering.
  const struct {
    Window1Design design;
    const char *name;
    int32_t bytes;
    std::string entries;
  } kLists[] = {
      {Window1Design::kWindow, "window", 291,
       "Placement=0 Width=594 Height=181 MinWidth=64 MinHeight=64 MaxWidth=32000 "
       "MaxHeight=32000 Frame=0 Composite=False HasBackColor=False BackColor=FFFFFF "
       "Title=\"Tamsel\" Visible=True FullScreen=False MenuBarVisible=True CloseButton=True "
       "Resizeable=True LiveResize=True MaximizeButton=False MinimizeButton=True "
       "FullScreenButton=False MacProcID=0"},
      {Window1Design::kCanvas1, "Canvas1", 293,
       Head("Canvas1", 11, 27, 137, 134, 0) +
           " TabStop=True Visible=True HelpTag=\"\" AutoDeactivate=True Enabled=True "
           "UseFocusRing=True AcceptFocus=False AcceptTabs=False DoubleBuffer=False "
           "EraseBackground=True Transparent=True InitialParent=\"\""},
      {Window1Design::kDriver, "Driver", 353,
       Head("Driver", 160, 9, 414, 27, 1) + LabelTail("Driver: ", "333333", "True", "True")},
      {Window1Design::kMetaldriver, "Metaldriver", 364,
       Head("Metaldriver", 160, 48, 414, 27, 2) +
           LabelTail("Metal Driver: ", "333333", "True", "True")},
      {Window1Design::kVRAM, "VRAM", 349,
       Head("VRAM", 160, 87, 139, 27, 3) + LabelTail("VRAM: ", "191919", "False", "True")},
      {Window1Design::kVRAM_free, "VRAM_free", 359,
       Head("VRAM_free", 360, 87, 188, 27, 4) +
           LabelTail("VRAM free: ", "191919", "False", "True")},
      {Window1Design::kGPUload, "GPUload", 358,
       Head("GPUload", 160, 126, 188, 27, 5) +
           LabelTail("GPU load %: ", "191919", "False", "True")},
      {Window1Design::kTimer1, "Timer1", 20, "Mode=2 Period=700"},
      {Window1Design::kLabel1, "Label1", 353,
       Head("Label1", 61, 165, 64, 9, 6) + LabelTail("by tovan", "000000", "False", "False")},
  };
  for (const auto &c : kLists) {
    SCOPED_TRACE(c.name);
    DornString list = Window1PropertyList(c.design);
    ASSERT_NE(nullptr, list);
    // Checks the record fields as StringConstant::Record fills them: count 1, flags 0, UTF-8 and
    // the reserved 0.
    EXPECT_EQ(1, list->ref_count);
    EXPECT_EQ(0u, list->flags);
    EXPECT_EQ(c.bytes, list->length);
    EXPECT_EQ(static_cast<uint32_t>(kDornEncodingUTF8), list->encoding);
    EXPECT_EQ(0, list->reserved);
    // The length byte stops at 255: the window list (291 bytes) stores 255, while the timer list
    // (20 bytes) stores 20.
    EXPECT_EQ(c.bytes > 255 ? 255 : c.bytes, static_cast<uint8_t>(list->buffer[0]));
    // The NUL sits at bytes + 1 because buffer[0] holds the length byte ahead of the text.
    EXPECT_EQ('\0', list->buffer[c.bytes + 1]);
    std::vector<Entry> entries;
    EXPECT_TRUE(ReadList(ListBytes(list), &entries));
    // Comparing the whole rendering shows any wrong, missing or reordered entry as one readable
    // difference.
    EXPECT_EQ(c.entries, Render(entries));
  }
}

TEST_F(PropertyListsTest, TimerListIsModeThenPeriod) {
  // The length 20 is given explicitly because the expected bytes contain NULs. 02 is Mode 2, and
  // 02 BC is Period 700.
  EXPECT_EQ(std::string("Mode \0\0\0\x02Period \0\0\x02\xBC", 20),
            ListBytes(Window1PropertyList(Window1Design::kTimer1)));
}

// A framework object of `class_name` with the list applied.
Object Applied(const char *class_name, Window1Design design) {
  // Makes a fresh object of the named class and applies the whole list in one call to
  // RuntimeMassPropertySetter. The Object owns the new reference.
  Object obj(RuntimeNewObject(RuntimeFindClass(class_name)));
  RuntimeMassPropertySetter(obj.get(), Window1PropertyList(design));
  return obj;
}

int32_t BoolOf(DornObject obj, const char *name) {
  // Starts at -1, so a failed getter leaves a value that matches neither 0 nor 1.
  int value = -1;
  EXPECT_TRUE(RuntimeGetPropertyBoolean(obj, name, &value)) << name;
  return value;
}

TEST_F(PropertyListsTest, WindowListSetsTheWindowsLooks) {
  Object window(Applied("Window", Window1Design::kWindow));
  const struct {
    const char *property;
    int32_t value;
  } kInts[] = {{"Width", 594},      {"Height", 181},        {"MinWidth", 64}, {"MinHeight", 64},
               {"MaxWidth", 32000}, {"MaxHeight", 32000},   {"Placement", 0}, {"Frame", 0},
               {"MacProcId", 0},    {"BackColor", 0xFFFFFF}};
  // BackColor's three FF bytes read back as the integer 0xFFFFFF.
  for (const auto &c : kInts) {
    EXPECT_EQ(c.value, program_test::IntOf(window.get(), c.property)) << c.property;
  }
  const struct {
    const char *property;
    int value;
  } kBools[] = {{"Composite", 0},      {"HasBackColor", 0},    {"Visible", 1},
                {"FullScreen", 0},     {"MenuBarVisible", 1},  {"CloseButton", 1},
                {"Resizeable", 1},     {"LiveResize", 1},      {"MaximizeButton", 0},
                {"MinimizeButton", 1}, {"FullScreenButton", 0}};
  for (const auto &c : kBools) {
    EXPECT_EQ(c.value, BoolOf(window.get(), c.property)) << c.property;
  }
  EXPECT_EQ("Tamsel", program_test::TextProperty(window.get(), "Title"));
  // Closes the window through its virtual Close slot before the test ends.
  RuntimeCallVirtual<void>(window.get(), kWindowSlotClose);
}

TEST_F(PropertyListsTest, LabelListsSetEachLabelsDesign) {
  const struct {
    Window1Design design;
    const char *name;
    int32_t left, top, width, height, tab_index;
    const char *text;
    int32_t color;
    int multiline, bold;
  } kLabels[] = {
      {Window1Design::kDriver, "Driver", 160, 9, 414, 27, 1, "Driver: ", 0x333333, 1, 1},
      {Window1Design::kMetaldriver, "Metaldriver", 160, 48, 414, 27, 2, "Metal Driver: ", 0x333333,
       1, 1},
      {Window1Design::kVRAM, "VRAM", 160, 87, 139, 27, 3, "VRAM: ", 0x191919, 0, 1},
      {Window1Design::kVRAM_free, "VRAM_free", 360, 87, 188, 27, 4, "VRAM free: ", 0x191919, 0, 1},
      {Window1Design::kGPUload, "GPUload", 160, 126, 188, 27, 5, "GPU load %: ", 0x191919, 0, 1},
      {Window1Design::kLabel1, "Label1", 61, 165, 64, 9, 6, "by tovan", 0x000000, 0, 0},
  };
  for (const auto &c : kLabels) {
    // Each label list is applied to its own new Label. Every check names the label, so a failure
    // points to the right list.
    Object label(Applied("Label", c.design));
    EXPECT_EQ(c.name, program_test::TextProperty(label.get(), "Name"));
    EXPECT_EQ(c.text, LabelText(label.get())) << c.name;
    EXPECT_EQ(INT32_MIN, program_test::IntOf(label.get(), "Index")) << c.name;
    EXPECT_EQ(c.left, program_test::IntOf(label.get(), "Left")) << c.name;
    EXPECT_EQ(c.top, program_test::IntOf(label.get(), "Top")) << c.name;
    EXPECT_EQ(c.width, program_test::IntOf(label.get(), "Width")) << c.name;
    EXPECT_EQ(c.height, program_test::IntOf(label.get(), "Height")) << c.name;
    EXPECT_EQ(c.tab_index, program_test::IntOf(label.get(), "TabIndex")) << c.name;
    // The grey level repeated three times gives the colour: 0x19 reads as 0x191919, and 0x00 reads
    // as 0.
    EXPECT_EQ(c.color, program_test::IntOf(label.get(), "TextColor")) << c.name;
    EXPECT_EQ(c.multiline, BoolOf(label.get(), "MultiLine")) << c.name;
    EXPECT_EQ(c.bold, BoolOf(label.get(), "Bold")) << c.name;
    EXPECT_EQ("System", program_test::TextProperty(label.get(), "TextFont")) << c.name;
    EXPECT_EQ(1, BoolOf(label.get(), "LockTop")) << c.name;
    EXPECT_EQ(0, BoolOf(label.get(), "LockRight")) << c.name;
  }
}

TEST_F(PropertyListsTest, CanvasAndTimerListsSetTheirControls) {
  Object canvas(Applied("Canvas", Window1Design::kCanvas1));
  EXPECT_EQ("Canvas1", program_test::TextProperty(canvas.get(), "Name"));
  EXPECT_EQ(INT32_MIN, program_test::IntOf(canvas.get(), "Index"));
  EXPECT_EQ(137, program_test::IntOf(canvas.get(), "Width"));
  EXPECT_EQ(134, program_test::IntOf(canvas.get(), "Height"));
  // EraseBackground and Transparent are on, and DoubleBuffer is off, as Canvas1List sets them.
  EXPECT_EQ(1, BoolOf(canvas.get(), "EraseBackground"));
  EXPECT_EQ(0, BoolOf(canvas.get(), "DoubleBuffer"));
  EXPECT_EQ(1, BoolOf(canvas.get(), "Transparent"));

  // A Timer takes only Mode and Period, because its list has no control head.
  Object timer(Applied("Timer", Window1Design::kTimer1));
  EXPECT_EQ(2, program_test::IntOf(timer.get(), "Mode"));
  EXPECT_EQ(700, program_test::IntOf(timer.get(), "Period"));
}

}  // namespace
}  // namespace tamsel_test
