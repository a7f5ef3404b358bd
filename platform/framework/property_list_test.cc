// RuntimeMassPropertySetter with the status window's own lists, held as a
// program holds them, and with lists that are broken in every way a list can be.
#include <cstring>

#include "framework/program_test_classes.h"
#include "framework/program_test_fixture.h"

namespace {

using program_test::BoolEntry;
using program_test::ColorEntry;
using program_test::IntEntry;
using program_test::IntOf;
using program_test::Object;
using program_test::RaisedBy;
using program_test::StaticString;
using program_test::TextEntry;
using program_test::TextProperty;

// Adds nothing to ProgramTest, so every test below runs with the fixture's own setup and teardown
// unchanged.
class PropertyListTest : public program_test::ProgramTest {};

// Builds the status window's list in the order a program stores it. At 291 bytes it is the one
// list here longer than 255, which WindowListOf291Bytes relies on.
std::string WindowList() {
  return IntEntry("Placement", 0) + IntEntry("Width", 594) + IntEntry("Height", 181) +
         IntEntry("MinWidth", 64) + IntEntry("MinHeight", 64) + IntEntry("MaxWidth", 32000) +
         IntEntry("MaxHeight", 32000) + IntEntry("Frame", 0) + BoolEntry("Composite", false) +
         BoolEntry("HasBackColor", false) + ColorEntry("BackColor", 0xFF, 0xFF, 0xFF) +
         TextEntry("Title", "Tamsel") + BoolEntry("Visible", true) +
         BoolEntry("FullScreen", false) + BoolEntry("MenuBarVisible", true) +
         BoolEntry("CloseButton", true) + BoolEntry("Resizeable", true) +
         BoolEntry("LiveResize", true) + BoolEntry("MaximizeButton", false) +
         BoolEntry("MinimizeButton", true) + BoolEntry("FullScreenButton", false) +
         IntEntry("MacProcID", 0);
}

// The entries every control list opens with. Index is always INT32_MIN and only the left and top
// edges are locked, so only the name, place, size and tab order differ between controls.
std::string ControlHead(const std::string &name, int32_t left, int32_t top, int32_t width,
                        int32_t height, int32_t tab_index) {
  return TextEntry("Name", name) + IntEntry("Index", INT32_MIN) + IntEntry("Left", left) +
         IntEntry("Top", top) + IntEntry("Width", width) + IntEntry("Height", height) +
         BoolEntry("LockLeft", true) + BoolEntry("LockTop", true) + BoolEntry("LockRight", false) +
         BoolEntry("LockBottom", false) + IntEntry("TabPanelIndex", 0) +
         IntEntry("TabIndex", tab_index);
}

// Comes to 293 bytes, which ControlListsParseToTheirLengths checks before applying it to a Canvas.
std::string CanvasList() {
  return ControlHead("Canvas1", 11, 27, 137, 134, 0) + BoolEntry("TabStop", true) +
         BoolEntry("Visible", true) + TextEntry("HelpTag", "") + BoolEntry("AutoDeactivate", true) +
         BoolEntry("Enabled", true) + BoolEntry("UseFocusRing", true) +
         BoolEntry("AcceptFocus", false) + BoolEntry("AcceptTabs", false) +
         BoolEntry("DoubleBuffer", false) + BoolEntry("EraseBackground", true) +
         BoolEntry("Transparent", true) + TextEntry("InitialParent", "");
}

// Height is fixed at 27 for every label, and TextColor gets the same grey in all three channels,
// so a grey of 0x33 reads back as 0x333333.
std::string LabelList(const std::string &name, int32_t left, int32_t top, int32_t width,
                      int32_t tab_index, const std::string &text, uint8_t grey, bool multiline,
                      bool bold) {
  return ControlHead(name, left, top, width, 27, tab_index) + TextEntry("Text", text) +
         IntEntry("TextAlign", 0) + ColorEntry("TextColor", grey, grey, grey) +
         BoolEntry("Multiline", multiline) + BoolEntry("Enabled", true) +
         BoolEntry("Visible", true) + BoolEntry("Selectable", false) +
         BoolEntry("Transparent", false) + TextEntry("HelpTag", "") +
         BoolEntry("AutoDeactivate", true) + TextEntry("TextFont", "System") +
         BoolEntry("Bold", bold) + BoolEntry("Italic", false) + BoolEntry("Underline", false) +
         TextEntry("DataSource", "") + TextEntry("DataField", "") + TextEntry("InitialParent", "");
}

// Checks the entry encoding against bytes written out by hand, then shows that a list sets only
// the properties it names and leaves the rest at their defaults.
TEST_F(PropertyListTest, TimerListOfTwentyBytes) {
  const char kBytes[] =
      "\x4D\x6F\x64\x65\x20\x00\x00\x00\x02\x50\x65\x72\x69\x6F\x64\x20\x00\x00"
      "\x02\xBC";
  // The length is passed explicitly because the bytes hold zeros; building the string from the
  // array alone would stop at the first of them.
  const std::string bytes(kBytes, 20);
  // Compares IntEntry's output with fixed bytes, so a change in the helper's encoding fails here
  // instead of passing against itself.
  ASSERT_EQ(IntEntry("Mode", 2) + IntEntry("Period", 700), bytes);
  StaticString list(bytes);
  Object timer(RuntimeNewObject(program_test::TestTimerClass()));
  RuntimeMassPropertySetter(timer.get(), list.get());
  EXPECT_EQ(2, IntOf(timer.get(), "Mode"));
  EXPECT_EQ(700, IntOf(timer.get(), "Period"));
  int enabled = 0;
  ASSERT_TRUE(RuntimeGetPropertyBoolean(timer.get(), "Enabled", &enabled));
  EXPECT_TRUE(enabled);  // the list leaves the framework's default
}

TEST_F(PropertyListTest, WindowListOf291Bytes) {
  StaticString list(WindowList());
  ASSERT_EQ(291, list.get()->length);
  EXPECT_EQ('\xFF', list.get()->buffer[0]);  // longer than 255: the length byte says 255
  Object window(RuntimeNewObject(program_test::TestWindowClass()));
  RuntimeMassPropertySetter(window.get(), list.get());
  // The table spells MacProcId while the list writes MacProcID, so this check passes only if
  // property lookup ignores case in names. Placement, Frame and FullScreen are not checked, and
  // Title is checked on its own as text.
  static const struct {
    const char *name;
    int32_t expected;
  } kExpected[] = {
      {"Width", 594},        {"Height", 181},       {"MinWidth", 64},
      {"MinHeight", 64},     {"MaxWidth", 32000},   {"MaxHeight", 32000},
      {"Resizeable", 1},     {"LiveResize", 1},     {"CloseButton", 1},
      {"MinimizeButton", 1}, {"MaximizeButton", 0}, {"FullScreenButton", 0},
      {"Composite", 0},      {"HasBackColor", 0},   {"BackColor", 0xFFFFFF},
      {"Visible", 1},        {"MenuBarVisible", 1}, {"MacProcId", 0},
  };
  // Streaming e.name puts the failing property's name into the failure message, since all entries
  // share one assertion.
  for (const auto &e : kExpected) EXPECT_EQ(e.expected, IntOf(window.get(), e.name)) << e.name;
  EXPECT_EQ("Tamsel", TextProperty(window.get(), "Title"));
}

TEST_F(PropertyListTest, ControlListsParseToTheirLengths) {
  static const struct {
    const char *name;
    int32_t left, top, width, tab_index;
    const char *text;
    uint8_t grey;
    bool multiline, bold;
    // The expected byte count. Integers and Booleans take the same room whatever their value, so
    // labels differ only by name and text: "Metaldriver" adds 5 and "Metal Driver: " adds 6 to
    // Driver's 353, giving 364.
    int32_t bytes;
  } kLabels[] = {
      {"Driver", 160, 9, 414, 1, "Driver: ", 0x33, true, true, 353},
      {"Metaldriver", 160, 48, 414, 2, "Metal Driver: ", 0x33, true, true, 364},
      {"VRAM", 160, 87, 139, 3, "VRAM: ", 0x19, false, true, 349},
      {"VRAM_free", 360, 87, 188, 4, "VRAM free: ", 0x19, false, true, 359},
      {"GPUload", 160, 126, 188, 5, "GPU load %: ", 0x19, false, true, 358},
  };
  for (const auto &c : kLabels) {
    // Tags any failure inside the loop with the label's name, since every label shares the same
    // assertions.
    SCOPED_TRACE(c.name);
    StaticString list(LabelList(c.name, c.left, c.top, c.width, c.tab_index, c.text, c.grey,
                                c.multiline, c.bold));
    EXPECT_EQ(c.bytes, list.get()->length);
    // Each case gets a new label, so no value left by an earlier case can make a check pass.
    Object label(RuntimeNewObject(RuntimeFindClass("Label")));
    RuntimeMassPropertySetter(label.get(), list.get());
    EXPECT_EQ(c.name, TextProperty(label.get(), "Name"));
    EXPECT_EQ(c.text, TextProperty(label.get(), "Text"));
    EXPECT_EQ("System", TextProperty(label.get(), "TextFont"));
    EXPECT_EQ(INT32_MIN, IntOf(label.get(), "Index"));
    EXPECT_EQ(c.left, IntOf(label.get(), "Left"));
    EXPECT_EQ(c.width, IntOf(label.get(), "Width"));
    EXPECT_EQ(c.tab_index, IntOf(label.get(), "TabIndex"));
    // The product spreads one grey byte into all three channels, matching what LabelList passes to
    // ColorEntry.
    EXPECT_EQ(c.grey * 0x010101, IntOf(label.get(), "TextColor"));
    // Reads MultiLine, which the list wrote as Multiline; the read relies on names matching
    // without regard to case.
    EXPECT_EQ(c.multiline, IntOf(label.get(), "MultiLine"));
    EXPECT_EQ(c.bold, IntOf(label.get(), "Bold"));
  }

  StaticString canvas_list(CanvasList());
  EXPECT_EQ(293, canvas_list.get()->length);
  Object canvas(RuntimeNewObject(RuntimeFindClass("Canvas")));
  RuntimeMassPropertySetter(canvas.get(), canvas_list.get());
  EXPECT_EQ(134, IntOf(canvas.get(), "Height"));
  EXPECT_EQ(1, IntOf(canvas.get(), "Transparent"));
  EXPECT_EQ("Canvas1", TextProperty(canvas.get(), "Name"));
}

// One broken-list case: a label for the trace, the list's bytes, and the exact exception text
// RuntimeMassPropertySetter must raise.
struct BrokenList {
  const char *what;
  std::string list;
  const char *expected;
};

TEST_F(PropertyListTest, BrokenListsStopWithAClearErrorAndApplyNothingFurther) {
  // The first entry, Mode, takes nine bytes, so every message names entry 2 at byte 9. Mode
  // already set to 1 shows that entries are applied one by one as they are read.
  static const BrokenList kCases[] = {
      {"name the class does not declare",
       IntEntry("Mode", 1) + IntEntry("Colour", 5) + IntEntry("Period", 9),
       "UnsupportedFormatException: Property list for TestWindow._wrapper_Ticker, entry 2 at "
       "byte 9: TestWindow._wrapper_Ticker has no property \"Colour\"."},
      {"ends inside a name", IntEntry("Mode", 1) + "Peri",
       "UnsupportedFormatException: Property list for TestWindow._wrapper_Ticker, entry 2 at "
       "byte 9: the list ends inside the entry's name."},
      {"ends inside an integer", IntEntry("Mode", 1) + std::string("Period \0\0", 9),
       "UnsupportedFormatException: Property list for TestWindow._wrapper_Ticker, entry 2 at "
       "byte 9: the list ends inside the entry."},
      {"ends inside a Boolean", IntEntry("Mode", 1) + "Enabled ",
       "UnsupportedFormatException: Property list for TestWindow._wrapper_Ticker, entry 2 at "
       "byte 9: the list ends inside the entry."},
      {"entry without a name", IntEntry("Mode", 1) + IntEntry("", 700),
       "UnsupportedFormatException: Property list for TestWindow._wrapper_Ticker, entry 2 at "
       "byte 9: the entry has no name."},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    StaticString list(c.list);
    Object timer(RuntimeNewObject(program_test::TestTimerClass()));
    // RaisedBy runs the call and returns the text of what it raised, compared whole, including the
    // entry number and byte offset.
    EXPECT_EQ(c.expected, RaisedBy([&] { RuntimeMassPropertySetter(timer.get(), list.get()); }));
    EXPECT_EQ(1, IntOf(timer.get(), "Mode")) << "the entry before the error applies";
    // 1000 is the Period a new timer has, so any other value would mean an entry after the faulty
    // one was applied.
    EXPECT_EQ(1000, IntOf(timer.get(), "Period")) << "nothing after the error applies";
  }
}

TEST_F(PropertyListTest, BrokenStringsAndTypesAListCannotCarry) {
  // TextEntry("Text", "ok") takes eleven bytes, so each fault is reported as entry 2 at byte 11,
  // after Text has already been set.
  static const BrokenList kCases[] = {
      {"string shorter than its length",
       TextEntry("Text", "ok") + "Name " + std::string("\0\0\0\x09", 4) + "Driv",
       "UnsupportedFormatException: Property list for Label, entry 2 at byte 11: the list ends "
       "inside the entry."},
      {"ends inside a string's length", TextEntry("Text", "ok") + std::string("Name \0\0", 7),
       "UnsupportedFormatException: Property list for Label, entry 2 at byte 11: the list ends "
       "inside the entry."},
      {"colour cut short", TextEntry("Text", "ok") + "TextColor \x33\x33",
       "UnsupportedFormatException: Property list for Label, entry 2 at byte 11: the list ends "
       "inside the entry."},
      {"a single-precision size", TextEntry("Text", "ok") + "TextSize \x41\x60\0\0",
       "UnsupportedFormatException: Property list for Label, entry 2 at byte 11: the property "
       "\"TextSize\" has the type \"single\", which a property list cannot carry."},
  };
  // In each case the Label's Text must read "ok" and its Name must stay empty, because the faulty
  // Name or later entry is never applied.
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    StaticString list(c.list);
    Object label(RuntimeNewObject(RuntimeFindClass("Label")));
    EXPECT_EQ(c.expected, RaisedBy([&] { RuntimeMassPropertySetter(label.get(), list.get()); }));
    EXPECT_EQ("ok", TextProperty(label.get(), "Text"));
    EXPECT_EQ("", TextProperty(label.get(), "Name"));
  }
  // An empty list has no entries and raises nothing. A null list is also passed in with no
  // exception expected; only a null object is expected to raise NilObjectException.
  StaticString empty("");
  Object label(RuntimeNewObject(RuntimeFindClass("Label")));
  RuntimeMassPropertySetter(label.get(), empty.get());  // nothing to apply
  RuntimeMassPropertySetter(label.get(), nullptr);
  EXPECT_EQ("NilObjectException",
            RaisedBy([&] { RuntimeMassPropertySetter(nullptr, empty.get()); }));
}

}  // namespace
