// The status window's design data, composed at compile time into static
// string records: per entry the name, a space and the value encoded by the
// property's declared type.
#include "app/property_lists.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "app/references.h"

namespace {

template <size_t... N>
constexpr std::array<char, (N + ...)> Concat(const std::array<char, N> &...parts) {
  // The result is as long as all the parts together. The fold copies each part at the running
  // offset `at`, in argument order. For example, Chars("Mode"), Chars(" ") and a four-byte value
  // give 4 + 1 + 4 = 9 bytes.
  std::array<char, (N + ...)> out{};
  size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
  return out;
}

// A literal's characters without its NUL.
template <size_t N>
constexpr std::array<char, N - 1> Chars(const char (&text)[N]) {
  std::array<char, N - 1> out{};
  // Copies N - 1 characters, dropping the literal's trailing NUL, so joined parts have no NULs
  // between them.
  std::copy(text, text + N - 1, out.begin());
  return out;
}

constexpr std::array<char, 4> BigEndian(uint32_t v) {
  // Puts the most significant byte first. Each cast keeps the low eight bits of its shift, so 700
  // (0x000002BC) becomes 00 00 02 BC.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// One entry per declared type: "i4", "b", "c" (three equal components for
// the greys the design uses) and "s".
template <size_t N>
constexpr auto I4(const char (&name)[N], int32_t value) {
  // The name, a blank, then four bytes. Negative values go through uint32_t as two's complement,
  // so INT32_MIN is stored as 80 00 00 00. "Width" with its value takes 5 + 1 + 4 = 10 bytes.
  return Concat(Chars(name), Chars(" "), BigEndian(static_cast<uint32_t>(value)));
}
template <size_t N>
constexpr auto B(const char (&name)[N], bool value) {
  // A Boolean is a single byte: 1 for true, 0 for false.
  return Concat(Chars(name), Chars(" "), std::array<char, 1>{value ? '\1' : '\0'});
}
template <size_t N>
constexpr auto Grey(const char (&name)[N], uint8_t level) {
  const char c = static_cast<char>(level);
  // Writes the level three times, so 0x33 becomes 33 33 33, which reads back as the colour
  // 0x333333.
  return Concat(Chars(name), Chars(" "), std::array<char, 3>{c, c, c});
}
template <size_t N, size_t M>
constexpr auto S(const char (&name)[N], const char (&text)[M]) {
  // A four-byte big-endian count of M - 1, then the text without its NUL. The reader relies on
  // that count because the text has no terminator. S("HelpTag", "") is 7 + 1 + 4 = 12 bytes with
  // no text.
  return Concat(Chars(name), Chars(" "), BigEndian(M - 1), Chars(text));
}

constexpr auto WindowList() {
  // Twenty-two entries, all joined at compile time into one array. Its size becomes the record's
  // length (291 bytes).
  return Concat(I4("Placement", 0), I4("Width", 594), I4("Height", 181), I4("MinWidth", 64),
                I4("MinHeight", 64), I4("MaxWidth", 32000), I4("MaxHeight", 32000), I4("Frame", 0),
                B("Composite", false), B("HasBackColor", false), Grey("BackColor", 0xFF),
                S("Title", "Tamsel"), B("Visible", true), B("FullScreen", false),
                B("MenuBarVisible", true), B("CloseButton", true), B("Resizeable", true),
                B("LiveResize", true), B("MaximizeButton", false), B("MinimizeButton", true),
                B("FullScreenButton", false), I4("MacProcID", 0));
}

// The twelve entries every control list but the timer's begins with.
struct Place {
  // Position and size in the window, and the control's place in the tab order.
  int32_t left, top, width, height, tab_index;
};

template <size_t N>
constexpr auto ControlHead(const char (&name)[N], Place p) {
  // Every control head sets Index to INT32_MIN and locks the control to the top-left corner.
  return Concat(S("Name", name), I4("Index", INT32_MIN), I4("Left", p.left), I4("Top", p.top),
                I4("Width", p.width), I4("Height", p.height), B("LockLeft", true),
                B("LockTop", true), B("LockRight", false), B("LockBottom", false),
                I4("TabPanelIndex", 0), I4("TabIndex", p.tab_index));
}

constexpr auto Canvas1List() {
  // The control head, followed by the canvas's own entries, with tab index 0.
  return Concat(ControlHead("Canvas1", {11, 27, 137, 134, 0}), B("TabStop", true),
                B("Visible", true), S("HelpTag", ""), B("AutoDeactivate", true), B("Enabled", true),
                B("UseFocusRing", true), B("AcceptFocus", false), B("AcceptTabs", false),
                B("DoubleBuffer", false), B("EraseBackground", true), B("Transparent", true),
                S("InitialParent", ""));
}

struct LabelLook {
  // The grey level for TextColor, and whether the label wraps and is bold.
  uint8_t grey;
  bool multiline, bold;
};

template <size_t N, size_t M>
constexpr auto LabelList(const char (&name)[N], Place p, const char (&text)[M], LabelLook look) {
  // The control head, followed by the label entries in a fixed order. Only the name, place, text,
  // grey, Multiline and Bold change between labels.
  return Concat(ControlHead(name, p), S("Text", text), I4("TextAlign", 0),
                Grey("TextColor", look.grey), B("Multiline", look.multiline), B("Enabled", true),
                B("Visible", true), B("Selectable", false), B("Transparent", false),
                S("HelpTag", ""), B("AutoDeactivate", true), S("TextFont", "System"),
                B("Bold", look.bold), B("Italic", false), B("Underline", false),
                S("DataSource", ""), S("DataField", ""), S("InitialParent", ""));
}

// The timer has no control head, only two entries: "Mode " plus 4 bytes and "Period " plus 4
// bytes, 20 bytes in all.
constexpr auto Timer1List() { return Concat(I4("Mode", 2), I4("Period", 700)); }

// The constructor deduces each record's size from the array. Records longer than 255 bytes store
// 255 in the length byte but keep their full length in the record.
constinit StringConstant g_window(WindowList());
constinit StringConstant g_canvas1(Canvas1List());
// Driver and Metaldriver use a wrapping bold 0x33 grey. The VRAM and GPU labels use a single-line
// bold 0x19. Label1 is plain black. Tab indexes 1 to 6 follow the enum order.
constinit StringConstant g_driver(LabelList("Driver", {160, 9, 414, 27, 1},
                                            "Driver: ", {0x33, true, true}));
constinit StringConstant g_metaldriver(LabelList("Metaldriver", {160, 48, 414, 27, 2},
                                                 "Metal Driver: ", {0x33, true, true}));
constinit StringConstant g_vram(LabelList("VRAM", {160, 87, 139, 27, 3},
                                          "VRAM: ", {0x19, false, true}));
constinit StringConstant g_vram_free(LabelList("VRAM_free", {360, 87, 188, 27, 4},
                                               "VRAM free: ", {0x19, false, true}));
constinit StringConstant g_gpuload(LabelList("GPUload", {160, 126, 188, 27, 5},
                                             "GPU load %: ", {0x19, false, true}));
constinit StringConstant g_timer1(Timer1List());
constinit StringConstant g_label1(LabelList("Label1", {61, 165, 64, 9, 6}, "by tovan",
                                            {0x00, false, false}));

}  // namespace

DornString Window1PropertyList(Window1Design design) {
  // In the order of Window1Design.
  static const DornString kLists[] = {g_window.get(),      g_canvas1.get(), g_driver.get(),
                                      g_metaldriver.get(), g_vram.get(),    g_vram_free.get(),
                                      g_gpuload.get(),     g_timer1.get(),  g_label1.get()};
  // Reads the table by the enum's value, 0 to 8. Each enumerator needs an entry at the same
  // position. The caller gets the static record without a new lock.
  return kLists[static_cast<int>(design)];
}
